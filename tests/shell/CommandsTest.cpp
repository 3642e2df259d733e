// The application's commands as a user reaches them: through the main window's menu bar
// and keys, delivered to the window's peer as the window system delivers them.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/support/GuiTest.h"
#include "tests/support/XScreenshot.h"

#include "tests/shell/ShownMainWindow.h"

#include "Source/AboutComponent.h"
#include "Source/MainAppWindow.h"
#include "Source/PreferencesComponent.h"
#include "Source/RackmereApplication.h"
#include "Source/Resources.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "gui/components/HeavyWeightComponent.h"
#include "gui/components/OxMidiKeyboardComponent.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/InertProcessor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/XTestInput.h"

#include <X11/keysym.h>

#include <set>

namespace
{
    using testsupport::runMessageLoopUntil;

    /** A plugin whose editor is a fixed 400 x 300 orange panel. */
    class FixedEditorPlugin : public InertProcessor<juce::AudioPluginInstance>
    {
    public:
        void fillInPluginDescription (juce::PluginDescription& d) const override    { d.name = getName(); }
        const juce::String getName() const override                                 { return "Fixed"; }
        bool hasEditor() const override                                             { return true; }

        juce::AudioProcessorEditor* createEditor() override
        {
            struct Editor : public juce::AudioProcessorEditor
            {
                explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)  { setSize (400, 300); }
                void paint (juce::Graphics& g) override                                   { g.fillAll (juce::Colours::orange); }
            };

            return new Editor (*this);
        }
    };

    /** A transaction's one action: adds to a counter, and takes it away again. */
    struct AddToCounter : public juce::UndoableAction
    {
        AddToCounter (int& c, int n) : counter (c), amount (n) {}
        bool perform() override     { counter += amount; return true; }
        bool undo() override        { counter -= amount; return true; }

        int& counter;
        int amount;
    };

    /** One row of a menu as the shown menu window has it; "-" is a separator. */
    struct Row
    {
        juce::String text;
        bool enabled = true;

        bool operator== (const Row& other) const   { return text == other.text && enabled == other.enabled; }
    };

    void PrintTo (const Row& row, std::ostream* out)
    {
        *out << "\"" << row.text << "\"" << (row.enabled ? "" : " (disabled)");
    }

    Row separator()                              { return { "-", false }; }
    Row disabled (const juce::String& text)      { return { text, false }; }

    class Commands : public shelltest::ShownMainWindow
    {
    protected:
        void SetUp() override
        {
            ShownMainWindow::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;

            // As the application starts it without plugins.
            window->loadPlugins ({});
            main().grabKeyboardFocus();
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            runMessageLoopUntil ([] { return false; }, 50);
            ShownMainWindow::TearDown();
        }

        static void click (juce::Component& target, juce::Point<int> at)
        {
            testsupport::PeerMouse mouse (target);
            mouse.move (at);
            mouse.down (at);
            mouse.up (at);
        }

        /** The menu window on top (a submenu over its parent), once it shows. */
        static juce::Component* shownMenu (int minimumRows = 1)
        {
            juce::Component* menu = nullptr;
            runMessageLoopUntil ([&]
            {
                menu = juce::Component::getCurrentlyModalComponent();
                return menu != nullptr && menu->isShowing() && menu->getNumChildComponents() >= minimumRows;
            }, 3000);
            return menu != nullptr && menu->isShowing() ? menu : nullptr;
        }

        /** Clicks the menu bar's title and answers the rows of the menu it opens. */
        std::vector<Row> openMenu (const juce::String& title)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 3000);
            // The bar learns that its menu closed from a message of its own.
            runMessageLoopUntil ([] { return false; }, 100);

            auto* bar = window->getMenuBarComponent();
            const auto index = main().getMenuBarNames().indexOf (title);

            if (bar == nullptr || index < 0 || index >= bar->getNumChildComponents())
                return {};

            click (*bar, bar->getChildComponent (index)->getBounds().getCentre());
            auto* menu = shownMenu();
            return menu != nullptr ? rowsOf (*menu) : std::vector<Row>();
        }

        static std::vector<Row> rowsOf (juce::Component& menu)
        {
            std::vector<Row> rows;

            for (auto* item : menu.getChildren())
            {
                auto* handler = item->getAccessibilityHandler();
                const auto text = handler != nullptr ? handler->getTitle() : juce::String();

                // Only items that can be triggered offer a press; separators have no text.
                if (text.isEmpty())
                    rows.push_back (separator());
                else
                    rows.push_back ({ text, handler->getActions().contains (juce::AccessibilityActionType::press) });
            }

            return rows;
        }

        static juce::Component* findItem (juce::Component& menu, const juce::String& text)
        {
            for (auto* item : menu.getChildren())
                if (auto* handler = item->getAccessibilityHandler())
                    if (handler->getTitle() == text)
                        return item;
            return nullptr;
        }

        /** Rests the pointer on the item, as a user does before clicking: the menu takes
            no click in its first moments and highlights at its own pace. */
        static void pointAt (juce::Component& menu, juce::Component& item)
        {
            // A menu follows the pointer itself (it asks the X server where it is), so
            // the server's pointer moves as well as the events the peer gets.
            testsupport::PeerMouse mouse (menu);
            const auto centre = item.getBounds().getCentre();
            const auto onScreen = menu.localPointToGlobal (centre);
            testsupport::XTestInput::moveTo (onScreen - juce::Point<int> (0, 3));
            mouse.move (centre - juce::Point<int> (0, 3));
            runMessageLoopUntil ([] { return false; }, 350);
            testsupport::XTestInput::moveTo (onScreen);
            mouse.move (centre);
            runMessageLoopUntil ([] { return false; }, 150);
        }

        static void pick (juce::Component& menu, juce::Component& item)
        {
            pointAt (menu, item);
            testsupport::PeerMouse mouse (menu);
            const auto centre = item.getBounds().getCentre();
            mouse.down (centre);
            runMessageLoopUntil ([] { return false; }, 100);
            mouse.up (centre);
            runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 3000);
        }

        bool pickFromMenu (const juce::String& title, const juce::String& itemText)
        {
            openMenu (title);
            auto* menu = shownMenu();
            auto* item = menu != nullptr ? findItem (*menu, itemText) : nullptr;

            if (item == nullptr)
                return false;

            pick (*menu, *item);
            return true;
        }

        template <typename WindowType>
        static WindowType* findOnDesktop (const juce::String& name = {})
        {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* w = dynamic_cast<WindowType*> (juce::Desktop::getInstance().getComponent (i)))
                    if (w->isShowing() && (name.isEmpty() || w->getName() == name))
                        return w;
            return nullptr;
        }

        juce::Image screenshot (const juce::String& name)
        {
            window->repaint();
            if (auto* holder = main().getPluginHolder())
                holder->repaint();
            runMessageLoopUntil ([] { return false; }, 1000);
            auto shot = testsupport::captureScreenArea (window->getScreenBounds());
            keepScreenshot (shot, name);
            return shot;
        }

        static int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
        {
            int count = 0;
            area = area.getIntersection (image.getBounds());

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (matches (image.getPixelAt (x, y)))
                        ++count;

            return count;
        }

        /** A plugin module with the fixed 400 x 300 editor, first in the root graph. */
        VOXE::JUCEAudioPluginModule* addFixedEditorPlugin()
        {
            auto* module = new VOXE::JUCEAudioPluginModule (new FixedEditorPlugin());
            main().getRootGraph().addModule (module);
            return module;
        }

    };

    juce::Array<juce::KeyPress> keysOf (const juce::String& description)
    {
        if (description.isEmpty())
            return {};
        return { juce::KeyPress::createFromDescription (description) };
    }
}

TEST_F (Commands, TheTableOfCommandsWithTheirKeysIsRegisteredInOrder)
{
    juce::Array<juce::CommandID> ids;
    main().getAllCommands (ids);
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({ 2, 20, 21, 22, 1, 3, 4, 25, 26, 27, 28, 29, 30 }));

    struct Expected { int id; const char* name; const char* description; const char* category; const char* key; };
    const Expected table[] =
    {
        { 1,  "Preferences",                          "Show Preferences",                    "File", "" },
        { 2,  "Quit",                                 "Quit",                                "File", "ctrl + Q" },
        { 3,  "Undo ",                                "Undo",                                "Edit", "ctrl + Z" },
        { 4,  "Redo ",                                "Redo",                                "Edit", "ctrl + shift + Z" },
        { 20, "View Plugin Only",                     "View Plugin Only",                    "View", "1" },
        { 21, "View Plugin And Midi Keyboard",        "View Plugin And Midi Keyboard",       "View", "2" },
        { 22, "View Modular View And Midi Keyboard",  "View Modular View And Midi Keyboard", "View", "3" },
        { 23, "View Plugins Rack",                    "View Plugins Rack",                   "View", "4" },
        { 25, "New",                                  "New",                                 "File", "" },
        { 26, "Open Graph",                           "Open Graph",                          "File", "" },
        { 27, "Save Graph",                           "Save Graph",                          "File", "ctrl + S" },
        { 28, "Save Graph As",                        "Save Graph As",                       "File", "" },
        { 29, "Save Sub-Graph As",                    "Save Sub-Graph As",                   "File", "" },
        { 30, "About",                                "About",                               "Help", "" },
        // The graph editor's, registered while the modular view shows.
        { 200, "Delete",          "Delete selected object(s)", "Edit", "backspace" },
        { 201, "Select All",      "Select All",                "Edit", "ctrl + A" },
        { 202, "Create Snapshot", "Create snapshot",           "View", "S" },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.id);
        juce::ApplicationCommandInfo info (row.id);
        auto* target = row.id >= 200 ? static_cast<juce::ApplicationCommandTarget*> (main().getAudioGraphComponent())
                                     : static_cast<juce::ApplicationCommandTarget*> (&main());
        ASSERT_NE (target, nullptr);
        target->getCommandInfo (row.id, info);
        EXPECT_EQ (info.shortName, row.name);
        EXPECT_EQ (info.description, row.description);
        EXPECT_EQ (info.categoryName, row.category);
        EXPECT_EQ (info.flags & ~juce::ApplicationCommandInfo::isDisabled, 0);

        auto expectedKeys = keysOf (row.key);
        if (row.id == 200)
            expectedKeys.add (juce::KeyPress (juce::KeyPress::deleteKey));
        EXPECT_EQ (info.defaultKeypresses, expectedKeys);

        // What the window's key mappings hold: the plugins rack is described but never registered.
        EXPECT_EQ (main().getKeyMappings()->getKeyPressesAssignedToCommand (row.id), row.id == 23 ? juce::Array<juce::KeyPress>() : expectedKeys);
        EXPECT_EQ (main().getCommandForID (row.id) != nullptr, row.id != 23);
    }

    // Only a direct call reaches the plugins rack: it takes the view down and builds nothing.
    EXPECT_TRUE (main().perform (juce::ApplicationCommandTarget::InvocationInfo (23)));
    EXPECT_EQ (main().getViewMode(), MainComponent::PluginsRack);
    EXPECT_EQ (main().getAudioGraphComponent()->getParentComponent(), nullptr);
    EXPECT_FALSE (main().perform (juce::ApplicationCommandTarget::InvocationInfo (24)));

    // An id without a row leaves the info as it was.
    juce::ApplicationCommandInfo untouched (24);
    untouched.shortName = "kept";
    main().getCommandInfo (24, untouched);
    EXPECT_EQ (untouched.shortName, "kept");
}

TEST_F (Commands, TheMenuBarShowsTheCommandsInTheirOrderAndStates)
{
    EXPECT_EQ (main().getViewMode(), MainComponent::ModularViewAndMidiKeyboard);

    EXPECT_EQ (openMenu ("File"), std::vector<Row> ({ { "New" }, separator(), { "Open Graph" }, { "Save Graph As" },
                                                      { "Save Graph" }, disabled ("Save Sub-Graph As"), separator(),
                                                      { "Preferences" }, separator(), { "Quit" } }));
    EXPECT_EQ (openMenu ("Edit"), std::vector<Row> ({ disabled ("Undo "), disabled ("Redo ") }));
    EXPECT_EQ (openMenu ("View"), std::vector<Row> ({ { "View Plugin Only" }, { "View Plugin And Midi Keyboard" },
                                                      { "View Modular View And Midi Keyboard" }, separator(),
                                                      disabled ("Create Snapshot") }));
    EXPECT_EQ (openMenu ("Help"), std::vector<Row> ({ { "About" } }));

    // Help > About: the about box in a dialog of its own; Escape closes it.
    ASSERT_TRUE (pickFromMenu ("Help", "About"));
    juce::DialogWindow* about = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (about = findOnDesktop<juce::DialogWindow> ("About")) != nullptr; }, 3000));
    EXPECT_NE (dynamic_cast<AboutComponent*> (about->getContentComponent()), nullptr);
    about->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return findOnDesktop<juce::DialogWindow> ("About") == nullptr; }, 3000));

    // File > Preferences shows the preferences; closing the dialog writes prefs.xml.
    settings.file ("prefs.xml").deleteFile();
    ASSERT_TRUE (pickFromMenu ("File", "Preferences"));
    juce::DialogWindow* prefs = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (prefs = findOnDesktop<juce::DialogWindow> ("Preferences")) != nullptr; }, 3000));
    EXPECT_EQ (prefs->getContentComponent(), static_cast<juce::Component*> (main().getPreferences()));
    prefs->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return settings.file ("prefs.xml").existsAsFile(); }, 3000));
    EXPECT_NE (main().getPreferences(), nullptr);

    // Quit, from the menu or by its key, quits without asking.
    int quits = 0;
    main().onQuitRequested = [&quits] { ++quits; };
    ASSERT_TRUE (pickFromMenu ("File", "Quit"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return quits == 1; }, 3000));
    press (juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (quits, 2);
    EXPECT_EQ (findOnDesktop<QuitConfirmationBox>(), nullptr);
}

TEST_F (Commands, DigitKeysSwitchTheViewsAndFourDoesNothing)
{
    struct Step { juce::juce_wchar key; MainComponent::ViewMode mode; bool keyboardShown; bool snapshotInViewMenu; };
    const Step steps[] =
    {
        { '1', MainComponent::PluginOnly,                 false, false },
        { '4', MainComponent::PluginOnly,                 false, false },
        { '2', MainComponent::PluginAndMidiKeyboard,      true,  false },
        { '4', MainComponent::PluginAndMidiKeyboard,      true,  false },
        { '3', MainComponent::ModularViewAndMidiKeyboard, true,  true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String::charToString (step.key).toStdString());
        press (juce::KeyPress (step.key));
        EXPECT_EQ (main().getViewMode(), step.mode);
        EXPECT_EQ (main().getKeyboardComponent().getParentComponent() == &main(), step.keyboardShown);
        EXPECT_EQ (main().getAudioGraphComponent()->getParentComponent() == &main(), step.mode == MainComponent::ModularViewAndMidiKeyboard);

        const auto view = openMenu ("View");
        // Shown while the graph editor's commands are registered; it is enabled only where
        // the graph editor has the focus.
        EXPECT_EQ (std::find (view.begin(), view.end(), disabled ("Create Snapshot")) != view.end(), step.snapshotInViewMenu);
        EXPECT_EQ (std::find (view.begin(), view.end(), Row { "View Plugins Rack" }), view.end());
        juce::PopupMenu::dismissAllActiveMenus();
    }

    // A plugin view without a module with an editor: an empty plain holder.
    press (juce::KeyPress ('1'));
    ASSERT_NE (main().getPluginHolder(), nullptr);
    EXPECT_EQ (main().getPluginHolder()->getParentComponent(), &main());
    EXPECT_EQ (main().getPluginEditor(), nullptr);
}

TEST_F (Commands, TheEditMenuFollowsTheFocusedTargetAndFileCommandsStillReachTheMainComponent)
{
    auto& graph = main().getRootGraph();
    auto* first = new VOXE::Graph();
    auto* second = new VOXE::Graph();
    graph.addModule (first);
    graph.addModule (second);

    // Clicking into the graph editor gives it the focus: its commands join the Edit menu.
    auto* editor = main().getAudioGraphComponent();
    auto* view = editor->getViewport().getViewedComponent();
    click (*view, { 300, 200 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view->hasKeyboardFocus (false); }, 3000));
    EXPECT_EQ (openMenu ("Edit"), std::vector<Row> ({ disabled ("Undo "), disabled ("Redo "), separator(),
                                                      { "Delete" }, { "Select All" } }));
    const auto viewMenu = openMenu ("View");
    EXPECT_EQ (viewMenu.back(), Row { "Create Snapshot" });
    juce::PopupMenu::dismissAllActiveMenus();

    // Its keys reach it through its viewport: command+A selects every module.
    press (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE (first->isSelected() && second->isSelected());

    // A File command it does not handle goes on to the main component: command+S
    // asks where to save, as nothing was opened or saved yet.
    press (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    juce::FileChooserDialogBox* chooser = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (chooser = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 3000));
    EXPECT_EQ (chooser->getName(), "Save Project As");
    chooser->exitModalState (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 3000));

    // The focus back on the main component: the Edit menu has only undo and redo.
    main().grabKeyboardFocus();
    EXPECT_EQ (openMenu ("Edit"), std::vector<Row> ({ disabled ("Undo "), disabled ("Redo ") }));
}

TEST_F (Commands, AShownSubGraphDisablesBothSaveItemsAndCommandS)
{
    auto* subGraph = new VOXE::Graph();
    main().getRootGraph().addModule (subGraph);
    main().getAudioGraphComponent()->setGraph (subGraph);

    const auto file = openMenu ("File");
    ASSERT_GE (file.size(), 6u);
    EXPECT_EQ (std::vector<Row> (file.begin() + 2, file.begin() + 6),
               std::vector<Row> ({ { "Open Graph" }, disabled ("Save Graph As"), disabled ("Save Graph"), { "Save Sub-Graph As" } }));
    juce::PopupMenu::dismissAllActiveMenus();

    press (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (findOnDesktop<juce::FileChooserDialogBox>(), nullptr);

    // "Save Sub-Graph As" asks where to put the shown graph.
    ASSERT_TRUE (pickFromMenu ("File", "Save Sub-Graph As"));
    juce::FileChooserDialogBox* chooser = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (chooser = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 3000));
    EXPECT_EQ (chooser->getName(), "Save Graph As");
    chooser->exitModalState (0);
    runMessageLoopUntil ([&] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 3000);

    // Back at the top level (and the focus back in the window), command+S saves the project again.
    main().getAudioGraphComponent()->setGraph (&main().getRootGraph());
    main().grabKeyboardFocus();
    press (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (chooser = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 3000));
    EXPECT_EQ (chooser->getName(), "Save Project As");
    chooser->exitModalState (0);
    runMessageLoopUntil ([&] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 3000);
}

TEST_F (Commands, PluginOnlyFitsTheWindowToAFixedEditor)
{
    addFixedEditorPlugin();
    window->setSize (560, 360);

    press (juce::KeyPress ('1'));
    ASSERT_EQ (main().getViewMode(), MainComponent::PluginOnly);

    // The editor sits in a window of its own over the main window.
    auto* holder = dynamic_cast<HeavyWeightComponent*> (main().getPluginHolder());
    ASSERT_NE (holder, nullptr);
    ASSERT_NE (main().getPluginEditor(), nullptr);
    EXPECT_EQ (main().getPluginEditor()->getParentComponent(), holder);
    EXPECT_EQ (main().getPluginEditor()->getBounds(), juce::Rectangle<int> (0, 0, 400, 300));

    auto* constrainer = window->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 562);
    EXPECT_EQ (constrainer->getMinimumHeight(), 380);
    EXPECT_GE (main().getWidth(), 556);
    EXPECT_GE (main().getHeight(), 350);
}

TEST_F (Commands, RecentFilesListFullPathsAndOpenTheChosenEntry)
{
    // Two projects, told apart by the sub-graph each holds.
    juce::Array<juce::File> projects;

    for (auto name : { "first", "second" })
    {
        VOXE::Graph project;
        auto* marker = new VOXE::Graph();
        marker->setName (juce::String ("marker ") + name);
        project.addModule (marker);

        const auto file = settings.configFolder().getChildFile (juce::String (name) + " project.gra");
        ASSERT_TRUE (VOXE::writeGraphToFile (&project, file));
        projects.add (file);
    }

    main().getRecentFiles().addFile (projects[0], true);
    main().getRecentFiles().addFile (projects[1], true);

    const auto file = openMenu ("File");
    ASSERT_GE (file.size(), 3u);
    EXPECT_EQ (file[file.size() - 3], Row { "Recent files" });

    // The submenu opens where the pointer rests: full paths, newest first.
    auto* menu = shownMenu();
    ASSERT_NE (menu, nullptr);
    pointAt (*menu, *findItem (*menu, "Recent files"));
    juce::Component* submenu = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        submenu = juce::Component::getCurrentlyModalComponent();
        return submenu != nullptr && submenu != menu && submenu->isShowing();
    }, 3000));
    EXPECT_EQ (rowsOf (*submenu), std::vector<Row> ({ { projects[1].getFullPathName() }, { projects[0].getFullPathName() } }));

    // Their item ids count from 100000, in list order.
    std::vector<int> ids;
    const auto fileMenu = main().getMenuForIndex (0, "File");
    for (juce::PopupMenu::MenuItemIterator it (fileMenu); it.next();)
        if (it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                ids.push_back (sub.getItem().itemID);
    EXPECT_EQ (ids, std::vector<int> ({ 100000, 100001 }));

    // Picking the second entry opens the older project and moves it to the front.
    pick (*submenu, *findItem (*submenu, projects[0].getFullPathName()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main().getRootGraph().getNumModules() == 1; }, 3000));
    EXPECT_EQ (main().getRootGraph().getModule (0)->getName(), "marker first");
    EXPECT_EQ (main().getRecentFiles().getMostRecentFile (0), projects[0]);
    EXPECT_EQ (main().getRecentFiles().size(), 2);
}

TEST_F (Commands, CommandZUndoesTheTransactionTheEditMenuNames)
{
    int counter = 0;
    main().beginNewTransaction ("Add One");
    main().perform (new AddToCounter (counter, 1));
    main().beginNewTransaction ("Add Ten");
    main().perform (new AddToCounter (counter, 10));
    ASSERT_EQ (counter, 11);

    EXPECT_EQ (openMenu ("Edit"), std::vector<Row> ({ { "Undo Add Ten" }, disabled ("Redo ") }));
    juce::PopupMenu::dismissAllActiveMenus();

    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (counter, 1);
    EXPECT_EQ (openMenu ("Edit"), std::vector<Row> ({ { "Undo Add One" }, { "Redo Add Ten" } }));

    // Undo and redo go to the main component also from inside the graph editor.
    juce::PopupMenu::dismissAllActiveMenus();
    click (*main().getAudioGraphComponent()->getViewport().getViewedComponent(), { 300, 200 });
    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (counter, 11);

    // Picked from the menu, the same.
    ASSERT_TRUE (pickFromMenu ("Edit", "Undo Add Ten"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return counter == 1; }, 3000));
}

TEST_F (Commands, ScreenshotsOfTheThreeViewModes)
{
    addFixedEditorPlugin();
    window->setSize (870, 700);

    auto isOrange = [] (juce::Colour c)   { return c.getRed() > 240 && c.getGreen() > 150 && c.getGreen() < 180 && c.getBlue() < 20; };
    auto isWhite = [] (juce::Colour c)    { return c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235; };

    struct Shot { juce::juce_wchar key; const char* name; bool editor; bool keyboard; };
    const Shot shots[] =
    {
        { '1', "view_plugin_only",                    true,  false },
        { '2', "view_plugin_and_midi_keyboard",       true,  true },
        { '3', "view_modular_view_and_midi_keyboard", false, true },
    };

    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        press (juce::KeyPress (s.key));
        const auto shot = screenshot (s.name);
        ASSERT_TRUE (shot.isValid());

        const auto content = main().getBounds() + window->getLocalPoint (&main(), juce::Point<int>()) - main().getPosition();
        const auto keyboardStrip = content.withTop (content.getBottom() - MainComponent::keyboardHeight);
        const auto above = content.withBottom (keyboardStrip.getY());

        // The editor is a 400 x 300 orange panel; the keyboard's white keys fill much of its strip.
        EXPECT_EQ (countPixels (shot, above, isOrange) > 100000, s.editor);
        EXPECT_EQ (countPixels (shot, keyboardStrip, isWhite) > keyboardStrip.getWidth() * 30, s.keyboard);
    }
}

TEST_F (Commands, TheKeyboardStripScrollsWhenNarrowerThanItsKeysAndIsCentredOtherwise)
{
    auto* keyboard = &main().getKeyboardComponent();
    ASSERT_EQ (keyboard->getKeyWidth(), 16.0f);

    // The keyboard shows only the buttons that can scroll from where it stands.
    auto scrollButtonsShown = [keyboard]
    {
        for (auto* child : keyboard->getChildren())
            if (child->isVisible())
                return true;
        return false;
    };

    struct Case { int width; juce::Rectangle<int> bounds; bool buttonsShown; };
    const Case cases[] =
    {
        { 1000, { 0, 500, 1000, 100 },  true },
        { 1300, { 50, 500, 1200, 100 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        main().setSize (c.width, 600);
        EXPECT_EQ (keyboard->getBounds(), c.bounds);
        EXPECT_EQ (scrollButtonsShown(), c.buttonsShown);
    }
}

// A closed dialog leaves the X input focus with nobody when no window manager hands it
// on: the window takes it back itself, so the user's next key works without a click.
TEST_F (Commands, AfterADialogClosesTheKeysReachTheWindowAgainWithoutAClick)
{
    ASSERT_TRUE (testsupport::XTestInput::isAvailable());

    // Typed with the pointer away from the window: only the focus can take the key there.
    auto typeAwayFromTheWindow = [this] (unsigned long keySym, MainComponent::ViewMode expected)
    {
        testsupport::XTestInput::moveTo ({ 2, 2 });
        testsupport::XTestInput::typeKey (keySym);
        return testsupport::XTestInput::runUntil (*window, [&] { return main().getViewMode() == expected; }, 3000);
    };

    // File > Preferences, closed by its close button.
    ASSERT_TRUE (pickFromMenu ("File", "Preferences"));
    juce::DialogWindow* prefs = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (prefs = findOnDesktop<juce::DialogWindow> ("Preferences")) != nullptr; }, 3000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return prefs->hasKeyboardFocus (true); }, 3000));
    ASSERT_NE (prefs->getCloseButton(), nullptr);
    ShownMainWindow::click (*prefs->getCloseButton());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main().getPreferencesWindow() == nullptr; }, 3000));

    EXPECT_TRUE (main().hasKeyboardFocus (false));
    EXPECT_TRUE (typeAwayFromTheWindow (XK_1, MainComponent::PluginOnly));

    // Help > About from inside the graph editor, closed by the escape key: the focus goes
    // back to the editor.
    press (juce::KeyPress ('3'));
    auto* view = main().getAudioGraphComponent()->getViewport().getViewedComponent();
    click (*view, { 300, 200 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view->hasKeyboardFocus (false); }, 3000));

    ASSERT_TRUE (pickFromMenu ("Help", "About"));
    juce::DialogWindow* about = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (about = findOnDesktop<juce::DialogWindow> ("About")) != nullptr; }, 3000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return about->hasKeyboardFocus (true); }, 3000));
    testsupport::XTestInput::typeKey (XK_Escape);
    ASSERT_TRUE (testsupport::XTestInput::runUntil (*window, [&] { return main().getAboutWindow() == nullptr; }, 3000));

    // The focus comes back through the message loop once the dialog has gone.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view->hasKeyboardFocus (false); }, 3000));
    EXPECT_TRUE (typeAwayFromTheWindow (XK_1, MainComponent::PluginOnly));
}
