/*
 * Opens real windows on an X display and checks how long they live, where they stand and which
 * keys they pass on. A counting test module makes and destroys its own editors, so the tests can
 * tell whether opening, closing, leaving a graph or restoring a saved one keeps windows, saved
 * places and sleeping in step. Further tests cover the box shown for a missing plugin and a native
 * child window that has to stay on its owner. Window changes arrive as events, so tests let the
 * message loop run before they look at positions. The list of active windows is shared, so tests
 * count per module or against an earlier total.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/plugins/AudioProcessorEditorEx.h"
#include "gui/components/HeavyWeightComponent.h"
#include "misc/Chunk.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/GeometryPrinting.h"
#include "tests/support/MessageLoop.h"

#include <memory>
#include <ostream>
#include <vector>

using testkit::retained;

namespace
{

//==============================================================================
/** What kind of editor a test module makes. */
enum class EditorKind
{
    none,           // createEditor answers null
    plain,          // a fixed-size juce::Component
    resizable,      // a juce::Component the window may resize
    processor       // a juce::AudioProcessorEditor
};

/** An editor of the system's own making. */
class EditorOfAProcessor : public AudioProcessorEditorEx
{
public:
    explicit EditorOfAProcessor (juce::AudioProcessor& processorToEdit)
        : AudioProcessorEditorEx (processorToEdit)
    {
    }
};

/**
    A module whose editor is a plain component (or an editor of an audio processor),
    counting the editors it makes and destroys. Its saved form is its class name
    followed by the module part, so graphs bring it back through its factory.
*/
class EditorModule : public VOXE::JUCEModule
{
public:
    static constexpr const char* className = "ModuleWindowTestModule";
    static constexpr uint32_t chunkId = 30103;

    // The kind is fixed here and read each time an editor is made. The factory uses the defaults,
    // so a restored module has a plain editor and gets its saved name from the module part of its
    // chunk.
    explicit EditorModule (EditorKind kindOfEditor = EditorKind::plain, const juce::String& name = "editor module")
        : VOXE::JUCEModule (name), kind (kindOfEditor)
    {
    }

    // Closing must happen in this destructor, not in a base class: it ends in destroyEditor, and
    // once the EditorModule part is gone a virtual call no longer reaches the override here. It
    // also comes before the members go, so a processor editor never outlives its processor.
    ~EditorModule() override
    {
        // Normally closed by the test or by leaving a graph; a failed test must not
        // leave a window behind that points at a dead module.
        closeEditor();
    }

    juce::Component* createEditor (bool& resizable) override
    {
        // Counted before the kind is looked at, so a request that is answered with null counts
        // too. The test of a module without editor relies on that.
        ++editorsMade;

        if (kind == EditorKind::none)
            return nullptr;

        // Set for the kinds that give an editor; for EditorKind::none the caller's value stays as
        // it was.
        resizable = kind == EditorKind::resizable;

        juce::Component* editor = nullptr;

        if (kind == EditorKind::processor)
        {
            // Made at the first request and kept for later ones. The editor holds a reference to
            // this processor, so the module owns it and must keep it longer than the editor.
            if (processor == nullptr)
                processor = std::make_unique<juce::AudioProcessorGraph>();

            editor = new EditorOfAProcessor (*processor);
        }
        else
        {
            editor = new juce::Component ("editor");
        }

        editor->setSize (editorWidth, editorHeight);
        return editor;
    }

    void destroyEditor (juce::Component* editor) override
    {
        // Together with editorsMade this shows who disposed of an editor and how often. If the
        // window deleted the editor itself, this count would stay behind.
        ++editorsDestroyed;
        delete editor;
    }

    void getMinimumSize (int& width, int& height) override
    {
        // The arguments carry a size in and the minimum out, so the incoming values have to be
        // recorded before they are overwritten.
        sizeGivenToGetMinimumSize = { width, height };
        width = minimumWidth;
        height = minimumHeight;
    }

    void process (int numSamples) override
    {
        processOutputConnections (numSamples);
        clearPins (VOXE::In, numSamples);
    }

    Chunk* createChunk() override
    {
        // The caller owns the chunk. The order is class name, then module part, and
        // restoreFromChunk reads by position in that same order, so a new entry has to be added in
        // both places. The module part carries the name, the place of the editor and whether it is
        // open.
        auto* chunk = new Chunk (chunkId, "EditorModule");
        chunk->addString ("class", className);
        chunk->addChunk ("Module", VOXE::Module::createChunk());
        return chunk;
    }

    bool restoreFromChunk (Chunk& chunk) override
    {
        // Reading starts from the top again, since one saved project is restored several times
        // from the same chunk. The class name is read merely to step over it; the factory has used
        // it already.
        chunk.top();
        chunk.getString();

        // Without a module part the base state stays as it is, and the result then depends on
        // whether the chunk reports a read error.
        if (Chunk* modulePart = chunk.getChunk (true))
            VOXE::Module::restoreFromChunk (*modulePart);

        return ! chunk.hasReadError();
    }

    static constexpr int editorWidth = 320, editorHeight = 240;

    EditorKind kind;
    int minimumWidth = 200, minimumHeight = 100;
    juce::Point<int> sizeGivenToGetMinimumSize;
    int editorsMade = 0, editorsDestroyed = 0;

private:
    std::unique_ptr<juce::AudioProcessorGraph> processor;
};

/** Brings back EditorModules from saved graphs while it exists. */
class EditorModuleFactory : public VOXE::ModuleFactory
{
public:
    VOXE::Module* createModuleForName (const juce::String& name) override
    {
        // The base class asks by saved class name. Null for any other name leaves that module to
        // somebody else, and a module made here is a new object for the caller to keep.
        return name == EditorModule::className ? new EditorModule() : nullptr;
    }
};

//==============================================================================
int numWindowsOf (const VOXE::JUCEModule& module)
{
    // All windows are counted instead of stopping at the first, so a second window for the same
    // module shows up as 2.
    int count = 0;

    for (auto* window : VOXE::JUCEModuleWindow::getActiveWindows())
        count += window->getModule() == &module ? 1 : 0;

    return count;
}

VOXE::JUCEModuleWindow* windowOf (const VOXE::JUCEModule& module)
{
    // Gives the first match, or null when the module has no window. It looks without creating
    // anything, unlike getWindowFor, which can make the module produce an editor.
    for (auto* window : VOXE::JUCEModuleWindow::getActiveWindows())
        if (window->getModule() == &module)
            return window;

    return nullptr;
}

std::unique_ptr<Chunk> savedAndReadBack (VOXE::Graph& graph)
{
    // The graph goes through real bytes, so the tests restore what a file would hold and not the
    // chunk objects that createChunk built.
    std::unique_ptr<Chunk> saved (graph.createChunk());
    juce::MemoryOutputStream out;
    EXPECT_TRUE (saved->write (out));

    // The stream reads straight from the buffer of `out` without copying it, so `out` must stay
    // alive and unchanged until the reading is done.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    auto readBack = std::make_unique<Chunk> (0, "");
    EXPECT_TRUE (readBack->read (in));
    return readBack;
}

/** Lets the window system and the framework deliver what the last steps caused. */
void letEventsArrive()
{
    // Runs the message loop for 50 milliseconds and then returns. Without it a position set by a
    // test may not have reached the window's listeners, and the checks would see the old state.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

/** Windows on an X display. */
using WindowTest = testsupport::GuiTest;

using ModuleWindow = WindowTest;
using HeavyWeight = WindowTest;
using MissingPluginWarning = WindowTest;

//==============================================================================
TEST_F (ModuleWindow, OpeningTwiceGivesOneWindowAndReopeningMakesANewOne)
{
    auto module = retained (new EditorModule (EditorKind::plain, "Phaser"));

    auto* first = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (module->openEditor(), first);
    EXPECT_EQ (numWindowsOf (*module), 1);
    EXPECT_EQ (module->editorsMade, 1);

    EXPECT_TRUE (module->isEditorOpen());
    EXPECT_TRUE (first->isOnDesktop());
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_TRUE (first->isUsingNativeTitleBar());
    EXPECT_EQ (first->getName(), "Phaser");
    EXPECT_EQ (first->getModule(), module.get());
    ASSERT_NE (first->getAudioProcessorEditor(), nullptr);
    EXPECT_EQ (first->getContentComponent(), first->getAudioProcessorEditor());
    EXPECT_EQ (first->getAudioProcessorEditor()->getBounds().getWidth(), EditorModule::editorWidth);

    // The window is deleted by closeEditor, after which `first` dangles. A SafePointer turns null
    // when its component is deleted, so it can still be asked.
    juce::Component::SafePointer<juce::Component> firstWindow (first);
    module->closeEditor();

    EXPECT_EQ (firstWindow, nullptr);
    EXPECT_FALSE (module->isEditorOpen());
    EXPECT_EQ (numWindowsOf (*module), 0);
    EXPECT_EQ (module->editorsDestroyed, 1);   // by the module, not by the window

    // The new window may get the address of the deleted one, so comparing pointers would prove
    // nothing. The count of editors made shows that this one is new.
    auto* second = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (numWindowsOf (*module), 1);
    EXPECT_EQ (module->editorsMade, 2);
    EXPECT_EQ (module->editorsDestroyed, 1);

    module->closeEditor();
    EXPECT_EQ (module->editorsDestroyed, 2);
}

TEST_F (ModuleWindow, EachModuleHasAWindowOfItsOwn)
{
    auto first = retained (new EditorModule());
    auto second = retained (new EditorModule());

    auto* firstWindow = first->openEditor();
    auto* secondWindow = second->openEditor();

    ASSERT_NE (firstWindow, nullptr);
    ASSERT_NE (secondWindow, nullptr);
    EXPECT_NE (firstWindow, secondWindow);
    EXPECT_EQ (VOXE::JUCEModuleWindow::getWindowFor (first.get()), firstWindow);
    EXPECT_EQ (VOXE::JUCEModuleWindow::getWindowFor (second.get()), secondWindow);

    // Closing one window must leave the other in the list with the same address, which shows that
    // windows are looked up by module.
    first->closeEditor();
    EXPECT_EQ (numWindowsOf (*first), 0);
    EXPECT_EQ (windowOf (*second), secondWindow);

    second->closeEditor();
}

TEST_F (ModuleWindow, OpensAtItsSavedPlaceWhenThatIsOnTheMainDisplay)
{
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    struct Case
    {
        const char* what;
        juce::Point<int> saved, expected;
    };

    // A place that won't do is replaced as a whole: { -40, 300 } becomes { 100, 100 } and not {
    // 100, 300 }. The margin case shows that lying inside the user area is not enough, as 3 pixels
    // from its left edge is still refused.
    const Case cases[] = {
        { "never placed",                      { -1, -1 },                                   { 100, 100 } },
        { "left of the display",               { -40, 300 },                                 { 100, 100 } },
        { "above the display",                 { 300, -5 },                                  { 100, 100 } },
        { "past the right edge",               { userArea.getRight() + 20, 100 },            { 100, 100 } },
        { "in the margin along the edge",      { userArea.getX() + 3, userArea.getY() + 300 }, { 100, 100 } },
        { "well inside",                       { userArea.getX() + 300, userArea.getY() + 200 },
                                               { userArea.getX() + 300, userArea.getY() + 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        auto module = retained (new EditorModule());
        module->editorX = c.saved.x;
        module->editorY = c.saved.y;

        auto* window = module->openEditor();
        ASSERT_NE (window, nullptr);
        letEventsArrive();

        EXPECT_EQ (window->getPosition(), c.expected);
        // The place actually used is also written back to the module, so a refused one doesn't
        // come up again at the next opening or get saved.
        EXPECT_EQ (juce::Point<int> (module->editorX, module->editorY), c.expected);

        module->closeEditor();
    }
}

TEST_F (ModuleWindow, MovingTheWindowMovesTheModulesSavedPlace)
{
    auto module = retained (new EditorModule());
    auto* window = module->openEditor();
    ASSERT_NE (window, nullptr);

    // The module isn't told directly. Its editorX and editorY follow from the window's move, which
    // is why events are let through before they are compared.
    window->setTopLeftPosition (420, 260);
    letEventsArrive();
    EXPECT_EQ (module->editorX, 420);
    EXPECT_EQ (module->editorY, 260);

    // A reopened editor comes back where it was left.
    module->closeEditor();
    // Closing must not reset the place, since the next opening reads it from these fields.
    EXPECT_EQ (module->editorX, 420);

    window = module->openEditor();
    ASSERT_NE (window, nullptr);
    letEventsArrive();
    EXPECT_EQ (window->getPosition(), juce::Point<int> (420, 260));

    module->closeEditor();
}

TEST_F (ModuleWindow, AResizableEditorIsLimitedByItsMinimumSize)
{
    struct Case
    {
        const char* what;
        EditorKind kind;
        int minimumWidth, minimumHeight;
    };

    // The second case has a minimum above the editor's 320 x 240. The limits become 504 x 404, yet
    // the content must still be 320 x 240, so setting the limits may not stretch a window that is
    // already open.
    const Case cases[] = {
        { "200 x 100",                  EditorKind::resizable, 200, 100 },
        { "bigger than the editor",     EditorKind::resizable, 500, 400 },
        { "tiny",                       EditorKind::resizable, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        auto module = retained (new EditorModule (c.kind));
        module->minimumWidth = c.minimumWidth;
        module->minimumHeight = c.minimumHeight;

        auto* window = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
        ASSERT_NE (window, nullptr);

        EXPECT_TRUE (window->isResizable());

        // The editor's minimum plus the window's 2-pixel border on every side.
        auto* constrainer = window->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), c.minimumWidth + 4);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minimumHeight + 4);
        EXPECT_EQ (constrainer->getMaximumWidth(), 3000);
        EXPECT_EQ (constrainer->getMaximumHeight(), 3000);

        // The module was asked with the size the window had, which the window keeps.
        EXPECT_EQ (module->sizeGivenToGetMinimumSize, juce::Point<int> (window->getWidth(), window->getHeight()));
        // The content keeps the editor's own size in all three cases, whatever minimum was
        // answered.
        EXPECT_EQ (window->getContentComponent()->getWidth(), EditorModule::editorWidth);
        EXPECT_EQ (window->getContentComponent()->getHeight(), EditorModule::editorHeight);

        module->closeEditor();
    }
}

TEST_F (ModuleWindow, AFixedSizeEditorGetsAWindowThatCannotBeResized)
{
    auto module = retained (new EditorModule (EditorKind::plain));
    auto* window = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
    ASSERT_NE (window, nullptr);

    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getContentComponent()->getWidth(), EditorModule::editorWidth);
    EXPECT_EQ (window->getContentComponent()->getHeight(), EditorModule::editorHeight);

    module->closeEditor();
}

TEST_F (ModuleWindow, OnlyProcessorEditorsAreMarkedToWantKeys)
{
    // The resizable case shows that the mark depends on the type of the editor and not on whether
    // it can be resized.
    const std::pair<EditorKind, bool> cases[] = {
        { EditorKind::plain,     false },
        { EditorKind::resizable, false },
        { EditorKind::processor, true },
    };

    for (const auto& [kind, marked] : cases)
    {
        SCOPED_TRACE ((int) kind);

        auto module = retained (new EditorModule (kind));
        auto* window = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
        ASSERT_NE (window, nullptr);

        const auto& properties = window->getAudioProcessorEditor()->getProperties();
        EXPECT_EQ (properties.contains (VOXE::JUCEModuleWindow::forceWantKeysProperty), marked);

        // Presence and value are checked apart, because a property that is there but false would
        // pass the first check.
        if (marked)
        {
            EXPECT_TRUE ((bool) properties[VOXE::JUCEModuleWindow::forceWantKeysProperty]);
        }

        module->closeEditor();
        EXPECT_EQ (module->editorsDestroyed, 1);
    }
}

TEST_F (ModuleWindow, TheCloseButtonClosesTheEditor)
{
    auto module = retained (new EditorModule());
    auto* window = dynamic_cast<VOXE::JUCEModuleWindow*> (module->openEditor());
    ASSERT_NE (window, nullptr);

    // closeButtonPressed deletes the window it is called on, so `window` must not be used after
    // it. The SafePointer and the module's counters are what is left to ask.
    juce::Component::SafePointer<juce::Component> watched (window);
    window->closeButtonPressed();

    EXPECT_EQ (watched, nullptr);
    EXPECT_FALSE (module->isEditorOpen());
    EXPECT_EQ (numWindowsOf (*module), 0);
    EXPECT_EQ (module->editorsDestroyed, 1);
    EXPECT_TRUE (module->isSleepingEnabled());
}

TEST_F (ModuleWindow, LeavingTheGraphClosesTheWindow)
{
    struct Case
    {
        const char* what;
        // The graph is passed as a reference to its smart pointer, so the last case can release
        // it. After that `graph` is null and the end of the loop has nothing more to release.
        void (*leave) (std::unique_ptr<VOXE::Graph, testkit::Releaser>& graph, EditorModule& module);
    };

    const Case cases[] = {
        { "removed with notification",    [] (auto& graph, auto& module) { graph->removeModule (&module, true); } },
        { "removed quietly",              [] (auto& graph, auto& module) { graph->removeModule (&module, false); } },
        { "graph emptied",                [] (auto& graph, auto&)        { graph->removeAllModules (true); } },
        { "graph released",               [] (auto& graph, auto&)        { graph.reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The test holds a reference of its own to the module. Without it, leaving the graph could
        // destroy the module and the checks on its counters would read freed memory.
        auto graph = retained (new VOXE::Graph());
        auto module = retained (new EditorModule());   // outlives its place in the graph
        graph->addModule (module.get());

        ASSERT_NE (module->openEditor(), nullptr);
        ASSERT_EQ (numWindowsOf (*module), 1);

        c.leave (graph, *module);

        EXPECT_EQ (numWindowsOf (*module), 0);
        EXPECT_FALSE (module->isEditorOpen());
        EXPECT_EQ (module->editorsDestroyed, 1);
        EXPECT_TRUE (module->isSleepingEnabled());
    }
}

TEST_F (ModuleWindow, AnOpenWindowKeepsTheModuleAwake)
{
    auto module = retained (new EditorModule());
    ASSERT_TRUE (module->isSleepingEnabled());

    // An open window counts as one reason to stay awake: open gives 1, opening again stays at 1,
    // close gives 0. The extra close further down must leave it at 0. Were it to go to -1, the
    // next opening would bring it back to 0 and the module could sleep with its window open.
    ASSERT_NE (module->openEditor(), nullptr);
    EXPECT_FALSE (module->isSleepingEnabled());

    ASSERT_NE (module->openEditor(), nullptr);    // the same window: still one reason to stay awake
    module->closeEditor();
    EXPECT_TRUE (module->isSleepingEnabled());

    module->closeEditor();                         // nothing left to close
    ASSERT_NE (module->openEditor(), nullptr);
    EXPECT_FALSE (module->isSleepingEnabled());

    module->closeEditor();
    EXPECT_TRUE (module->isSleepingEnabled());
}

TEST_F (ModuleWindow, ARestoredOpenEditorBalancesSleepingToo)
{
    // A module restored as "open" has no window yet; whether it is first opened or
    // first closed, sleeping must end up counted right.
    struct Case
    {
        const char* what;
        bool closedBeforeOpening;
    };

    const Case cases[] = { { "opened", false }, { "closed, then opened", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        auto original = retained (new EditorModule());
        // The flag is set by hand to get a chunk that says "open" although no window was made. It
        // is taken back after saving, so that `original` goes away without a window it never had.
        original->editorOpen = true;
        std::unique_ptr<Chunk> chunk (original->createChunk());
        original->editorOpen = false;

        auto module = retained (new EditorModule());
        ASSERT_TRUE (module->restoreFromChunk (*chunk));
        ASSERT_TRUE (module->isEditorOpen());
        ASSERT_EQ (numWindowsOf (*module), 0);
        // The restored flag alone doesn't keep the module awake; that starts when the window is
        // really opened.
        EXPECT_TRUE (module->isSleepingEnabled());

        if (c.closedBeforeOpening)
        {
            // Here closing has a flag to clear but no window and no sleep count to give back.
            // Giving one back anyway would leave the later opening unable to keep the module
            // awake.
            module->closeEditor();
            EXPECT_FALSE (module->isEditorOpen());
            EXPECT_TRUE (module->isSleepingEnabled());
        }

        ASSERT_NE (module->openEditor(), nullptr);
        EXPECT_FALSE (module->isSleepingEnabled());

        module->closeEditor();
        EXPECT_TRUE (module->isSleepingEnabled());
        EXPECT_EQ (numWindowsOf (*module), 0);
    }
}

TEST_F (ModuleWindow, AModuleWithoutEditorOpensNothing)
{
    auto module = retained (new EditorModule (EditorKind::none));
    const int windowsBefore = VOXE::JUCEModuleWindow::getActiveWindows().size();

    // openEditor and getWindowFor for this module each ask for an editor, which makes the two
    // requests counted below. The null module has nobody to ask and gives null.
    EXPECT_EQ (module->openEditor(), nullptr);
    EXPECT_EQ (VOXE::JUCEModuleWindow::getWindowFor (module.get()), nullptr);
    EXPECT_EQ (VOXE::JUCEModuleWindow::getWindowFor (nullptr), nullptr);
    EXPECT_EQ (module->editorsMade, 2);            // asked each time, answered null each time
    EXPECT_FALSE (module->isEditorOpen());
    EXPECT_TRUE (module->isSleepingEnabled());
    EXPECT_EQ (VOXE::JUCEModuleWindow::getActiveWindows().size(), windowsBefore);

    // Also when a saved graph says its editor was open.
    auto graph = retained (new VOXE::Graph());
    graph->addModule (module.get());
    // The flag is forced because a module that answers null never gets it by being opened.
    // openAllEditorsForGraph then meets a module marked open that can't open, and it must leave
    // neither a window nor a sleep count behind.
    module->editorOpen = true;
    VOXE::openAllEditorsForGraph (graph.get(), true);

    EXPECT_EQ (VOXE::JUCEModuleWindow::getActiveWindows().size(), windowsBefore);
    EXPECT_TRUE (module->isSleepingEnabled());
}

//==============================================================================
/**
    A saved project: in the root graph, editor A open and editor B closed (each moved
    first), and inside a sub-graph editor C open.
*/
struct SavedProject
{
    SavedProject()
    {
        auto graph = retained (new VOXE::Graph());
        auto* a = new EditorModule (EditorKind::plain, "A");
        auto* b = new EditorModule (EditorKind::plain, "B");
        auto* sub = new VOXE::Graph();
        auto* c = new EditorModule (EditorKind::plain, "C");

        // None of the new modules is held by retained(), so they belong to the graphs they are
        // added to. The plain pointers are good until `graph` goes at the end of the constructor.
        graph->addModule (a);
        graph->addModule (b);
        graph->addModule (sub);
        sub->addModule (c);

        const std::pair<EditorModule*, juce::Point<int>> placed[] = { { a, placeOfA }, { b, placeOfB }, { c, placeOfC } };

        for (auto& [module, place] : placed)
        {
            auto* window = module->openEditor();
            EXPECT_NE (window, nullptr);

            if (window != nullptr)
                window->setTopLeftPosition (place.x, place.y);
        }

        // The moves have to reach the modules before B is closed and the graph is saved, or the
        // chunk would hold the old places. B is closed after its move, so it is saved as closed
        // but with its place.
        letEventsArrive();
        b->closeEditor();

        chunk = savedAndReadBack (*graph);
        // Releasing the graph closes the windows of A and C.
    }

    static inline const juce::Point<int> placeOfA { 300, 200 }, placeOfB { 640, 120 }, placeOfC { 500, 400 };

    std::unique_ptr<Chunk> chunk;
};

EditorModule* editorModuleNamed (VOXE::Graph& graph, const juce::String& name)
{
    // Searches in index order and goes into a sub-graph when it reaches one, so the first match
    // wins where names repeat. Null means that the name is neither here nor further down.
    for (unsigned i = 0; i < graph.getNumModules(); ++i)
    {
        if (auto* module = dynamic_cast<EditorModule*> (graph.getModule (i)); module != nullptr && module->getName() == name)
            return module;

        if (graph.getModule (i)->isGraph())
            if (auto* inside = editorModuleNamed (*static_cast<VOXE::Graph*> (graph.getModule (i)), name))
                return inside;
    }

    return nullptr;
}

TEST_F (ModuleWindow, RestoredGraphsReopenTheEditorsThatWereOpenWhereTheyWere)
{
    // The factory has to exist before the project is restored, because the class names in the
    // chunk are turned into modules through it.
    const EditorModuleFactory factory;
    const int windowsBefore = VOXE::JUCEModuleWindow::getActiveWindows().size();
    const SavedProject project;
    ASSERT_NE (project.chunk, nullptr);
    // The constructor of SavedProject opened windows of its own. They must be gone by now, or the
    // counts below would include them.
    ASSERT_EQ (VOXE::JUCEModuleWindow::getActiveWindows().size(), windowsBefore);

    for (const bool recurse : { true, false })
    {
        SCOPED_TRACE (recurse ? "into sub-graphs" : "root graph only");

        auto graph = retained (new VOXE::Graph());
        ASSERT_TRUE (graph->restoreFromChunk (*project.chunk));

        auto* a = editorModuleNamed (*graph, "A");
        auto* b = editorModuleNamed (*graph, "B");
        auto* c = editorModuleNamed (*graph, "C");
        ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
        // C must lie in the sub-graph, otherwise the round without recursion would prove nothing.
        ASSERT_NE (c->getParentGraph(), graph.get());

        // Restoring brings back the state, not the windows.
        EXPECT_TRUE (a->isEditorOpen());
        EXPECT_FALSE (b->isEditorOpen());
        EXPECT_TRUE (c->isEditorOpen());
        EXPECT_EQ (VOXE::JUCEModuleWindow::getActiveWindows().size(), windowsBefore);

        VOXE::openAllEditorsForGraph (graph.get(), recurse);
        letEventsArrive();

        ASSERT_EQ (numWindowsOf (*a), 1);
        EXPECT_EQ (windowOf (*a)->getPosition(), SavedProject::placeOfA);
        EXPECT_FALSE (a->isSleepingEnabled());

        EXPECT_EQ (numWindowsOf (*b), 0);
        EXPECT_EQ (juce::Point<int> (b->editorX, b->editorY), SavedProject::placeOfB);

        // Without recursion C stays marked as open but has no window, so it may still sleep. With
        // it C gets its window and is kept awake.
        EXPECT_EQ (numWindowsOf (*c), recurse ? 1 : 0);
        EXPECT_EQ (c->isSleepingEnabled(), ! recurse);

        if (recurse && windowOf (*c) != nullptr)
        {
            EXPECT_EQ (windowOf (*c)->getPosition(), SavedProject::placeOfC);
        }

        // Reopening what is already open changes nothing.
        auto* windowOfA = windowOf (*a);
        VOXE::openAllEditorsForGraph (graph.get(), recurse);
        EXPECT_EQ (windowOf (*a), windowOfA);
        EXPECT_EQ (numWindowsOf (*a), 1);

        // Releasing the graph closes the windows of this round, so the next one starts from the
        // same total.
        graph.reset();
        EXPECT_EQ (VOXE::JUCEModuleWindow::getActiveWindows().size(), windowsBefore);
    }
}

//==============================================================================
/** A component that records the keys it is given and answers as told. */
class KeyRecordingComponent : public juce::Component
{
public:
    bool keyPressed (const juce::KeyPress& key) override
    {
        // The key is stored before the answer is given, so a key the owner declines is recorded as
        // well.
        keys.push_back (key);
        return answer;
    }

    bool answer = true;
    std::vector<juce::KeyPress> keys;
};

/** A window on the desktop holding the owner component, and a heavyweight window on it. */
struct HeavyWeightSetup
{
    HeavyWeightSetup()
    {
        // The main window goes onto the desktop before the heavyweight one is made, because a
        // child window needs the native handle of its parent to exist.
        window.setBounds (windowBounds);
        owner.setBounds (ownerBounds);
        window.addAndMakeVisible (owner);
        window.addToDesktop (0);
        window.setVisible (true);
        letEventsArrive();

        heavyWeight = std::make_unique<HeavyWeightComponent> (&window, &owner);
        letEventsArrive();
    }

    ~HeavyWeightSetup()
    {
        heavyWeight.reset();   // before the window it is a child window of
    }

    /** Where the window system really shows this component's top-left corner. */
    static juce::Point<int> nativeScreenPosition (juce::Component& component)
    {
        // Asks the X server to translate the corner (0, 0) of the native window into root window
        // coordinates. JUCE's own idea of the position could be right while the window is shown
        // elsewhere. The component needs a native window of its own for this.
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        // The lock is held until the function returns, as JUCE may use the same display connection
        // from another thread.
        const juce::XWindowSystemUtilities::ScopedXLock xLock;

        int x = 0, y = 0;
        ::Window child = 0;
        x11->xTranslateCoordinates (display, (::Window) (juce::pointer_sized_uint) component.getWindowHandle(),
                                    x11->xDefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    /** Where the window system shows the owner: inside the window, where the window is shown. */
    juce::Point<int> nativeScreenPositionOfOwner()
    {
        // The owner is drawn inside the main window and has no native window to ask about. Its
        // place is therefore the window's native corner plus its offset within the window, at
        // first (50, 40).
        return nativeScreenPosition (window) + window.getLocalPoint (&owner, juce::Point<int>());
    }

    static ::Window nativeParentOf (juce::Component& component)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;
        x11->xQueryTree (display, (::Window) (juce::pointer_sized_uint) component.getWindowHandle(),
                         &root, &parent, &children, &numChildren);

        // XQueryTree allocates the list of children, which the caller has to free with XFree. It
        // stays null for a window without children.
        if (children != nullptr)
            x11->xFree (children);

        return parent;
    }

    // The owner's bounds are relative to the window, so its corner starts at (150, 120) on the
    // screen.
    const juce::Rectangle<int> windowBounds { 100, 80, 700, 500 }, ownerBounds { 50, 40, 300, 200 };

    juce::Component window { "main window" };
    KeyRecordingComponent owner;
    std::unique_ptr<HeavyWeightComponent> heavyWeight;
};

TEST_F (MissingPluginWarning, IsShownWithoutRunningTheMessageLoopInTheMiddleOfTheLoad)
{
    VOXE::JUCEAudioPluginModule::setMissingPluginWarningHandler (nullptr); // the program's own box

    PluginDescriptionEx gone;
    gone.name = "Gone";
    gone.pluginFormatName = "VST";
    gone.fileOrIdentifier = "/nonexistent/Gone.so";

    // sizeof counts the closing NUL, so 12 bytes are stored as the plugin's state.
    const char state[] = "saved state";
    Chunk chunk (VOXE::JUCEAudioPluginModule::chunkId, "JUCEAudioPluginModule");
    chunk.addString ("class", "JUCEAudioPluginModule");
    chunk.addInt16 ("revision", (int16_t) VOXE::JUCEAudioPluginModule::chunkRevision);
    chunk.addString ("pluginDescription", gone.toXmlDocumentText().toRawUTF8());
    chunk.addBinary ("pluginState", state, sizeof (state), true);

    // Posted before the load: it runs inside the load only if the load runs the message
    // loop (where timers would meet a half-restored graph). Then it ends the loop.
    bool loading = true, ran = false, ranDuringLoad = false;

    // The callback refers to locals of this test, so the test must not end before it has run; the
    // wait for `ran` further down sees to that. If the load does open a modal loop, the callback
    // dismisses the box, so the test fails instead of hanging.
    juce::MessageManager::callAsync ([&]
    {
        ran = true;
        ranDuringLoad = loading;

        if (loading)
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
    });

    auto module = retained (new VOXE::JUCEAudioPluginModule (nullptr));
    EXPECT_TRUE (module->restoreFromChunk (chunk));
    // Cleared straight after the load, so a callback that runs later sees false and leaves the box
    // alone.
    loading = false;

    EXPECT_TRUE (module->hasMissingPluginState());
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return ran; }));
    EXPECT_FALSE (ranDuringLoad);

    // The box is up after the load, until the user dismisses it.
    juce::Component::SafePointer<juce::AlertWindow> box (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()));
    ASSERT_NE (box.getComponent(), nullptr);
    EXPECT_TRUE (box->getDescription().contains ("Couldn't load plugin 'Gone'! Please go to Preferences")) << box->getDescription();

    // The box goes away through the message loop and not within this call. Waiting until it is
    // deleted keeps it from staying modal over the tests that follow.
    box->exitModalState (0);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return box == nullptr; }));
}

TEST_F (HeavyWeight, IsAChildWindowOfItsParentsWindow)
{
    HeavyWeightSetup setup;
    auto& heavyWeight = *setup.heavyWeight;

    ASSERT_TRUE (heavyWeight.isOnDesktop());
    EXPECT_TRUE (heavyWeight.isVisible());
    EXPECT_EQ (heavyWeight.getName(), "myWindow");
    EXPECT_EQ (HeavyWeightSetup::nativeParentOf (heavyWeight),
               (::Window) (juce::pointer_sized_uint) setup.window.getWindowHandle());
}

TEST_F (HeavyWeight, IsShownOverItsOwnerAtItsRelativeBounds)
{
    HeavyWeightSetup setup;
    auto& heavyWeight = *setup.heavyWeight;
    // Checks the starting point, (100 + 50, 80 + 40) = (150, 120), so a later mismatch is about
    // the heavyweight window and not about the owner.
    ASSERT_EQ (setup.owner.getScreenPosition(), setup.windowBounds.getPosition() + setup.ownerBounds.getPosition());

    // Judged by where the window system shows it: that is what has to sit on the owner.
    const auto expectShownAt = [&] (juce::Point<int> offset)
    {
        // The native position is compared with that of the owner plus the offset, both asked for
        // afresh, so where the window system really put the main window doesn't matter.
        SCOPED_TRACE ("at " + offset.toString().toStdString());
        letEventsArrive();
        EXPECT_EQ (setup.nativeScreenPosition (heavyWeight), setup.nativeScreenPositionOfOwner() + offset);
    };

    // Placed from the start, with the relative bounds it starts with.
    EXPECT_EQ (heavyWeight.getWidth(), 1);
    expectShownAt ({ 0, 0 });

    heavyWeight.setRelativeBounds ({ 10, 20, 200, 100 });
    EXPECT_EQ (heavyWeight.getWidth(), 200);
    EXPECT_EQ (heavyWeight.getHeight(), 100);
    expectShownAt ({ 10, 20 });

    // Placing it goes through its own setBounds as long as it is known for what it is.
    HeavyWeightComponent* asItself = &heavyWeight;
    // Component::setBounds is not virtual, so the type of the pointer decides which one runs.
    // Through this type (5, 6) is meant relative to the owner and lands at (155, 126) on the
    // screen.
    asItself->setBounds (5, 6, 70, 80);
    EXPECT_EQ (heavyWeight.getWidth(), 70);
    EXPECT_EQ (heavyWeight.getHeight(), 80);
    expectShownAt ({ 5, 6 });

    asItself->setTopLeftPosition (30, 40);
    EXPECT_EQ (heavyWeight.getWidth(), 70);
    expectShownAt ({ 30, 40 });

    // Placing it directly leaves the stored relative bounds as they were.
    heavyWeight.updateBounds();
    // updateBounds goes back to the last bounds given to setRelativeBounds, { 10, 20, 200, 100 },
    // and drops the 70 x 80 and (30, 40) set since.
    EXPECT_EQ (heavyWeight.getWidth(), 200);
    expectShownAt ({ 10, 20 });
}

TEST_F (HeavyWeight, FollowsItsOwnerWhenTheOwnerMoves)
{
    struct Case
    {
        const char* what;
        void (*move) (HeavyWeightSetup&);
    };

    // In the first two cases the owner moves within its window, so the heavyweight window has to
    // be moved after it. In the last one the owner keeps its offset and both move along with the
    // main window.
    const Case cases[] = {
        { "owner moved inside its window",   [] (HeavyWeightSetup& s) { s.owner.setTopLeftPosition (120, 90); } },
        { "owner resized and moved",         [] (HeavyWeightSetup& s) { s.owner.setBounds (10, 15, 400, 300); } },
        { "the window moved",                [] (HeavyWeightSetup& s) { s.window.setTopLeftPosition (260, 170); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A new setup for each case keeps the moves from adding up.
        HeavyWeightSetup setup;
        auto& heavyWeight = *setup.heavyWeight;
        heavyWeight.setRelativeBounds ({ 10, 20, 200, 100 });

        c.move (setup);
        letEventsArrive();

        EXPECT_EQ (setup.nativeScreenPosition (heavyWeight), setup.nativeScreenPositionOfOwner() + juce::Point<int> (10, 20));
        // The size is the window's own: an owner grown to 400 x 300 must not stretch it.
        EXPECT_EQ (heavyWeight.getWidth(), 200);
        EXPECT_EQ (heavyWeight.getHeight(), 100);
    }
}

TEST_F (HeavyWeight, KeysPressedInItGoToItsOwner)
{
    HeavyWeightSetup setup;

    for (const bool ownerTakesIt : { true, false })
    {
        SCOPED_TRACE (ownerTakesIt ? "owner takes the key" : "owner leaves the key");

        setup.owner.answer = ownerTakesIt;
        // Cleared for each round, so exactly one key shows that the press was passed on once and
        // not twice.
        setup.owner.keys.clear();

        const juce::KeyPress key ('k', juce::ModifierKeys::commandModifier, 'k');
        // The owner's answer must come back unchanged. If a declined key were reported as taken,
        // nobody else would get the chance to handle it.
        EXPECT_EQ (setup.heavyWeight->keyPressed (key), ownerTakesIt);

        ASSERT_EQ (setup.owner.keys.size(), 1u);
        EXPECT_EQ (setup.owner.keys.front(), key);
    }
}

} // namespace
