/*
 * Tests the bar that names a chain of nested graphs in the graph editor, using a real window,
 * mouse events sent to its peer and pictures of the screen. The fixture builds a chain three
 * graphs deep and puts an editor and a text box into one desktop window. Each test calls setGraph,
 * which fills the bar with one entry per level, then acts on the bar and reads back the entries'
 * bounds, names or pixels. Many effects arrive by message or timer, so the message loop has to run
 * between an action and its check.
 */
#include "tests/graph_editor/GraphEditorFormsTestKit.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphView.h"
#include "audio/audiograph/GraphLevelComponent.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"

namespace
{
using Entry = GraphLevelComponent::NameComponent;
using namespace testkit;

/** A mouse event of any buttons handed to the peer of the component's window. A move
    takes the real pointer along, so that the window system's view of the pointer agrees. */
void sendMouse (juce::Component& target, juce::Point<int> position, juce::ModifierKeys::Flags buttons)
{
    // A component has a peer only while it sits in a window on the desktop. The assertion returns
    // from this helper alone, so a test that calls it records the failure and carries on.
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);

    // The release after a click also comes with no buttons, so it takes this path too and puts the
    // pointer where the press was.
    if (buttons == 0)
    {
        const auto screen = target.localPointToGlobal (position);
        juce::Desktop::setMousePosition (screen);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The pointer's new position comes back through the message loop. After 500 ms the event
        // is sent whether or not it has arrived.
        testsupport::runMessageLoopUntil ([&] { return source.getScreenPosition().roundToInt() == screen; }, 500);
    }

    // Only the mouse button flags are replaced; held keyboard modifiers stay. JUCE tells press
    // from release by the change in these flags, so a call without buttons after one with a button
    // is the release.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->getComponent().getLocalPoint (&target, position.toFloat()),
                            juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

juce::String describeFocus()
{
    // Dereferencing makes typeid give the component's actual class instead of juce::Component. The
    // name is the compiler's own spelling, good enough for a failure message.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused == nullptr ? juce::String ("nothing") : juce::String (typeid (*focused).name());
}

/** The brightest grey level in the area of the picture. */
int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // An empty area yields 0.
    int brightest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The grey level is the whole-number mean of the channels: 0x2e3133 is (46 + 49 + 51)
            // / 3 = 48.
            brightest = juce::jmax (brightest, (c.getRed() + c.getGreen() + c.getBlue()) / 3);
        }

    return brightest;
}

/** The top-level window the bar sits in. */
struct HostWindow : public juce::Component
{
    // An opaque component promises to cover every pixel itself, which the fill in paint does.
    HostWindow()                                    { setOpaque (true); }
    void paint (juce::Graphics& g) override         { g.fillAll (juce::Colours::darkgrey); }
};

/**
    A graph editor on the desktop over the chain "Song" > "Drums" > "" (a sub-graph of
    a sub-graph, the innermost without a name), with a text box below it to take the
    keyboard focus away. Its bar of nested graphs is the one under test.
*/
class GraphLevelBar : public testkit::SlateGuiTest
{
public:
    void SetUp() override
    {
        SlateGuiTest::SetUp();

        // A skip in the base class does not end this function, so it has to leave by itself before
        // touching the window system.
        if (IsSkipped())
            return;

        root->setName ("Song");
        drums->setName ("Drums");
        inner->setName ({});
        root->addModule (drums);
        drums->addModule (inner);

        editor = std::make_unique<AudioGraphComponent> (undoManager, commandManager, eventIds);
        window.addAndMakeVisible (*editor);
        window.addAndMakeVisible (elsewhere);
        // The editor ends at y = 60 and the text box starts at 80, so they don't overlap within
        // the 120 pixels of the window.
        editor->setBounds (0, 0, 600, 60);
        elsewhere.setBounds (0, 80, 200, 24);
        window.setBounds (testkit::windowArea.withSize (600, 120));
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (true);
        // The window system's own focus events come first, so that none arrives in the
        // middle of a test and moves the focus.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return window.isShowing() && window.getPeer()->isFocused(); }));
        // The condition is never true, so this runs the message loop for the full 100 ms.
        testsupport::runMessageLoopUntil ([] { return false; }, 100);
    }

    void TearDown() override
    {
        // The editor goes first, while the window, the graphs and the managers it was given
        // references to still exist.
        editor.reset();
        window.removeFromDesktop();
        SlateGuiTest::TearDown();
    }

    GraphLevelComponent& bar()          { return editor->getGraphLevelComponent(); }
    // Looked up afresh on each call, because showing another graph rebuilds the entries. The index
    // must be below getNumEntries().
    Entry& entry (int i)                { return *bar().getEntry (i); }
    // In the bar's coordinates, so it goes together with sendMouse (bar(), ...).
    juce::Point<int> centreOf (int i)   { return entry (i).getBounds().getCentre(); }

    /** The entries' left edges and widths, left to right. */
    std::vector<juce::Range<int>> placesOfEntries()
    {
        std::vector<juce::Range<int>> places;

        for (int i = 0; i < bar().getNumEntries(); ++i)
            places.push_back (juce::Range<int>::withStartAndLength (entry (i).getX(), entry (i).getWidth()));

        return places;
    }

    // An entry is its text in the default font plus 20 pixels for the triangle on its left, so an
    // empty name gives 20.
    static int textWidth (const juce::String& text)     { return juce::Font().getStringWidth (text) + 20; }

    bool waitForEntryText (int i, const juce::String& text, int timeoutMs = 2000)
    {
        return testsupport::runMessageLoopUntil ([&] { return entry (i).getShownName() == text; }, timeoutMs);
    }

    // Members are destroyed in reverse order, so what the editor refers to is declared before it.
    std::unique_ptr<VOXE::Graph, Releaser> root = retained (new VOXE::Graph());
    VOXE::Graph* drums = new VOXE::Graph();
    VOXE::Graph* inner = new VOXE::Graph();

    UndoManagerEx undoManager { 30000, 30 };
    juce::ApplicationCommandManager commandManager;
    UIDGenerator eventIds;
    HostWindow window;
    std::unique_ptr<AudioGraphComponent> editor;
    juce::TextEditor elsewhere;
};

TEST_F (GraphLevelBar, EachLevelOfTheChainIsAnEntryPlacedAfterTheOneBefore)
{
    // Entries run from the outermost graph inwards: index 0 is the root and the last one is the
    // graph shown.
    editor->setGraph (inner);

    ASSERT_EQ (bar().getNumEntries(), 3);
    EXPECT_EQ (entry (0).getGraph(), root.get());
    EXPECT_EQ (entry (1).getGraph(), drums);
    EXPECT_EQ (entry (2).getGraph(), inner);

    // Ranges are a start and an end, each starting where the one before ends. If "Song" came to 50
    // pixels and "Drums" to 55, they would be 0 to 50, 50 to 105 and 105 to 125.
    const auto songWidth = textWidth ("Song"), drumsWidth = textWidth ("Drums");
    EXPECT_EQ (placesOfEntries(), (std::vector<juce::Range<int>> {
        { 0, songWidth }, { songWidth, songWidth + drumsWidth }, { songWidth + drumsWidth, songWidth + drumsWidth + 20 } }))
        << "an empty name leaves the 20 pixels of the triangle";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (entry (i).getHeight(), 18);

    // Going back to the root has to remove the two inner entries, not just add missing ones.
    editor->setGraph (root.get());
    ASSERT_EQ (bar().getNumEntries(), 1);
    EXPECT_EQ (entry (0).getShownName(), "Song");
    EXPECT_EQ (entry (0).getMouseCursor(), oxGetCursor (OxMouseCursors::handPoint));
}

TEST_F (GraphLevelBar, AClickOnAnEntryShowsItsGraphInTheEditor)
{
    editor->setGraph (inner);

    // The current graph again, then each level up: the bar is rebuilt for the graph
    // shown, deleting the entry that was clicked.
    for (int i : { 2, 1, 0 })
    {
        SCOPED_TRACE (i);
        // The graph and the position are read before the click, as the entry is gone after it.
        // Going from the innermost level outwards keeps index i valid: the clicks leave 3, 2 and 1
        // entries.
        auto* graph = entry (i).getGraph();
        const auto at = centreOf (i);
        sendMouse (bar(), at, juce::ModifierKeys::leftButtonModifier);
        sendMouse (bar(), at, {});
        EXPECT_EQ (editor->getAudioGraph(), graph);
        EXPECT_EQ (bar().getNumEntries(), i + 1);
        EXPECT_EQ (editor->getGraphView().getAudioGraph(), graph);
    }

    EXPECT_FALSE (undoManager.canUndo()) << "not an undoable step";
}

TEST_F (GraphLevelBar, ANameChangedElsewhereShowsWithinATickAndMovesTheEntriesAfterIt)
{
    editor->setGraph (inner);
    // More than two of the 50 ms ticks, so that work left over from setGraph is done before the
    // timing starts.
    testsupport::runMessageLoopUntil ([] { return false; }, 120);

    const auto renamedAt = juce::Time::getMillisecondCounterHiRes();
    drums->setName ("Drums and Percussion");
    ASSERT_TRUE (waitForEntryText (1, "Drums and Percussion"));
    const auto delay = juce::Time::getMillisecondCounterHiRes() - renamedAt;
    std::cout << "a rename reached the bar after " << delay << " ms" << std::endl;
    EXPECT_LT (delay, 250.0) << "one 50 ms tick, with room for a loaded machine";

    const auto songWidth = textWidth ("Song"), longWidth = textWidth ("Drums and Percussion");
    // The renamed entry keeps its left edge and grows to the right; the one after it shifts by the
    // difference in width.
    EXPECT_EQ (placesOfEntries(), (std::vector<juce::Range<int>> {
        { 0, songWidth }, { songWidth, songWidth + longWidth }, { songWidth + longWidth, songWidth + longWidth + 20 } }));
}

TEST_F (GraphLevelBar, TheEntrysMenuRenamesInPlaceAndEveryWayOfEndingTheEditKeepsTheText)
{
    // One way to end an edit. startsWith is the text the name editor opens with, and typed
    // replaces it as a whole: "Beats" over "Drums" gives "Beats", not "DrumsBeats". Empty typed
    // text leaves the opening text to be stored.
    struct Case
    {
        const char* name;
        int entryIndex;
        const char* startsWith;
        const char* typed;
        std::function<void (GraphLevelBar&)> end;
        const char* newName;
    };

    // Each row renames a different level, so the names set in SetUp are still there when their
    // turn comes. The unnamed graph opens with a suggested name, which Return alone is enough to
    // store.
    const Case cases[] =
    {
        { "Return, from an empty name", 2, "Untitled Graph", "", [] (GraphLevelBar& t) { graphforms::press (t.bar(), juce::KeyPress::returnKey); }, "Untitled Graph" },
        { "Escape", 1, "Drums", "Beats", [] (GraphLevelBar& t) { graphforms::press (t.bar(), juce::KeyPress::escapeKey); }, "Beats" },
        { "focus elsewhere", 0, "Song", "Set", [] (GraphLevelBar& t) { t.elsewhere.grabKeyboardFocus(); }, "Set" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setGraph (inner);
        const auto before = placesOfEntries();
        const int i = c.entryIndex;

        // A popup-menu click, then "Rename" picked with the menu's own keys.
        bool picked = false;
        // Set up before the click, because picked is checked right after the mouse events: the
        // menu has to be answered while they are being handled.
        testsupport::ScriptedUser user ([&]
        {
            auto* menu = juce::Component::getCurrentlyModalComponent();

            // False means not yet: the menu may not be open, or not on screen, when the script is
            // asked.
            if (menu == nullptr || ! menu->isShowing() || menu == &window)
                return false;

            // Down goes to the first item that can be chosen and Return picks it, so this relies
            // on "Rename" being that item.
            graphforms::press (*menu, juce::KeyPress::downKey);
            graphforms::press (*menu, juce::KeyPress::returnKey);
            picked = true;
            return true;
        });

        sendMouse (bar(), centreOf (i), juce::ModifierKeys::rightButtonModifier);
        sendMouse (bar(), centreOf (i), {});
        ASSERT_TRUE (picked);

        ASSERT_TRUE (entry (i).isRenaming());
        auto& nameEditor = entry (i).getNameEditor();
        // The focus arrives by message. Without it the keys would not reach the editor, and there
        // would be no focus to lose in the last case.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return nameEditor.hasKeyboardFocus (false); }));
        EXPECT_EQ (nameEditor.getText(), c.startsWith);
        // The 200 pixels are the triangle's 20 and the editor's 180.
        EXPECT_EQ (entry (i).getWidth(), 200) << "widened for the editor";
        EXPECT_EQ (nameEditor.getBounds(), juce::Rectangle<int> (20, 0, 180, entry (i).getHeight()));

        // The innermost entry has none after it, as in the first case.
        if (i + 1 < bar().getNumEntries())
        {
            EXPECT_EQ (entry (i + 1).getX(), entry (i).getX() + 200) << "the entries after it make room";
        }

        // Keys come from the window system after what the editor posted when it opened
        // (its text's change, which sets the text again).
        testsupport::runMessageLoopUntil ([] { return false; }, 100);
        graphforms::type (bar(), c.typed);
        c.end (*this);
        // The editor tells of Return and Escape in a message of its own.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! entry (i).isRenaming(); }, 3000))
            << "focus on " << describeFocus();

        EXPECT_FALSE (entry (i).isRenaming());
        // The graph has its new name as soon as the edit ends, but the entry's text may follow
        // later, hence the wait before its width is measured.
        EXPECT_EQ (entry (i).getGraph()->getName(), c.newName);
        EXPECT_FALSE (undoManager.canUndo()) << "not an undoable step";

        ASSERT_TRUE (waitForEntryText (i, c.newName));
        EXPECT_EQ (entry (i).getWidth(), textWidth (c.newName));

        // The entry shrinks from 200 pixels to its text, and those after it must close up without
        // a gap.
        for (int next = 1; next < bar().getNumEntries(); ++next)
            EXPECT_EQ (entry (next).getX(), entry (next - 1).getRight());

        EXPECT_EQ (placesOfEntries().front().getStart(), before.front().getStart());
    }
}

TEST_F (GraphLevelBar, TheBarAndItsEntriesArePaintedInTheirColours)
{
    editor->setGraph (inner);
    // The picture is read from the screen, so the repaint needs time to get there.
    const auto grab = [this]
    {
        bar().repaint();
        testsupport::runMessageLoopUntil ([] { return false; }, 150);
        return testsupport::captureScreenArea (bar().getScreenBounds());
    };

    // Parks the pointer at the bar's right end, past the entries, so that none is drawn as
    // hovered.
    sendMouse (bar(), { 590, 9 }, {});
    const auto plain = grab();
    ASSERT_TRUE (plain.isValid());
    testsupport::keepScreenshot (plain, "graph_level_bar");

    // The mask drops the alpha byte, so 0xff2e3133 compares equal to 0x2e3133.
    const auto rgb = [] (const juce::Image& im, int x, int y) { return im.getPixelAt (x, y).getARGB() & 0xffffffu; };
    // Column 590 shows the bare bar: its top row, the line below it, the middle and the last of
    // its 18 rows.
    EXPECT_EQ (rgb (plain, 590, 0), 0x2e3133u);
    EXPECT_EQ (rgb (plain, 590, 1), 0x5a5a5au);
    EXPECT_EQ (rgb (plain, 590, 9), 0x4d4e4fu);
    EXPECT_EQ (rgb (plain, 590, 17), 0x4b4e4eu);

    // One pixel of the exact colour within an 8 by 8 square will do, so the test does not depend
    // on the triangle's outline.
    bool triangle = false;

    for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x)
            triangle = triangle || rgb (plain, x, y) == 0xf0f0f0u;

    EXPECT_TRUE (triangle) << "the light triangle in the first entry";

    // Starts right of the triangle, whose 0xf0 would otherwise count as the brightest text, and
    // leaves out the rows at the bar's edges.
    const auto songText = juce::Rectangle<int> (20, 2, entry (0).getWidth() - 20, 14);
    EXPECT_GT (brightestIn (plain, songText), 0x80) << "the name is drawn";
    EXPECT_LE (brightestIn (plain, songText), 0xb8) << "in grey while the mouse is elsewhere";

    sendMouse (bar(), centreOf (0), {});
    const auto hovered = grab();
    EXPECT_GE (brightestIn (hovered, songText), 0xf0) << "in white under the mouse";
}

} // namespace
