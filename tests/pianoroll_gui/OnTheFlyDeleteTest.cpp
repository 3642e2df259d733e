/*
 * Plays a looped piano-roll zone through an offline graph and checks that holding D deletes the
 * notes the play position passes. The fixture keeps one song position, at, which each rendered
 * block moves on; the editor window reads the playback from its timer callback and does the
 * deleting there. A test therefore adds notes, presses D through the X server, renders a stretch
 * and lets the window tick before it looks at the list, the mute state and the undo history. The
 * last test leaves the ticks to the window's own timer while a second thread renders.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "misc/UIDGenerator.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/XTestInput.h"

#include <X11/keysym.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using testsupport::XTestInput;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr double bpm = 120.0;
// 480 samples at 120 BPM and 48 kHz: 0.02 quarter notes.
const Timestamp blockLength = Timestamp::fromTicks (12000);

/** The D key held on the X server's keyboard: the server delivers it to the window with
    the input focus, and the framework records it as down. Released when it goes. */
class HeldD
{
public:
    explicit HeldD (juce::Component& window) : window (window)
    {
        // The fake event takes a key code, not a symbol, so the code is looked up in the server's
        // current keyboard map.
        code = XKeysymToKeycode (XTestInput::display(), XK_d);
        XTestFakeKeyEvent (XTestInput::display(), code, True, CurrentTime);
        // Xlib buffers requests; without the flush the press could still sit in the client while
        // the wait below runs.
        XFlush (XTestInput::display());
        XTestInput::runUntil (window, [] { return juce::KeyPress::isKeyCurrentlyDown ('d'); }, 5000);
    }

    ~HeldD()
    {
        XTestFakeKeyEvent (XTestInput::display(), code, False, CurrentTime);
        XFlush (XTestInput::display());
        // Waits for the release to be recorded, so that a tick straight after this scope already
        // sees D as up.
        XTestInput::runUntil (window, [] { return ! juce::KeyPress::isKeyCurrentlyDown ('d'); }, 5000);
    }

private:
    // Used again by the destructor, so the window must outlive this object.
    juce::Component& window;
    KeyCode code = 0;
};

/** A piano-roll module playing its first zone (loop 0..4) in a graph rendered offline on
    a second thread, with its editor open on the desktop and the keyboard focus in the
    piano-roll window. The preview starts at bar 2 (beat 8), so list time t plays at
    beat 8 + t. */
class OnTheFlyDelete : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        // A skip in the base class only leaves the base SetUp(), so it has to be tested for here.
        if (IsSkipped())
            return;

        if (! XTestInput::isAvailable())
            GTEST_SKIP() << "needs the X test extension";

        top.playHead.tempo = bpm;
        top.playHead.sampleRate = sampleRate;
        top.playHead.blockSize = blockSize;
        // 120 / 60 / 48000 is 1/24000 quarter note per sample; times 480 samples this gives the
        // 0.02 of blockLength, and the two must agree.
        top.playHead.quarterNotesPerSample = bpm / 60.0 / sampleRate;
        top.playHead.blockLength = blockLength;
        top.playHead.playing = true;

        module = top.add (new PianoRollModule());
        module->setPianoRollEventsUIDGenerator (&ids, true);
        module->setUndoManagerAndApplicationCommandManager (&undoManager, nullptr);
        list().setLoopEnd (Timestamp (4.0));

        bool resizable = false;
        editor = module->createEditor (resizable);
        editor->setTopLeftPosition (300, 100);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        frame = module->getEditor()->getPianoRollComponent();
        // The tests add notes through list(), so the window must show that very list.
        ASSERT_EQ (frame->getPianoRollEventList(), &list());

        focusIn (*frame);
        module->setLastEditedZone (0);
        module->playPause (true, false);

        // The first block on this thread brings the render plans up to date.
        top.playHead.blockStart = at;
        top.render();
        // Moves from 7.9 to 7.92, still short of beat 8, so no note of the list has been passed
        // yet.
        at += blockLength;
    }

    void TearDown() override
    {
        // Still null when SetUp() skipped before making the editor, since TearDown() runs then
        // too.
        if (editor != nullptr)
            module->destroyEditor (editor);

        RendererTest::TearDown();
    }

    PianoRollEventList& list()      { return *module->getZone (0)->eventList; }

    void add (double start, int pitch, double length = 0.05)
    {
        PianoRollEvent note;
        note.timestamp = Timestamp (start);
        note.length = Timestamp (length);
        note.pitch = (int16_t) pitch;
        note.onVelocity = 0.8f;
        // Leaves no undo step, so whatever the history holds later comes from the deleting.
        list().addEvent (note, true);
    }

    std::vector<int> pitches()
    {
        std::vector<int> result;

        for (int i = 0; i < list().getNumEvents(); ++i)
            result.push_back (list().getEvent (i)->pitch);

        return result;
    }

    void focusIn (juce::Component& target)
    {
        target.getTopLevelComponent()->toFront (true);
        // Asks for the focus again on each poll, because the window system may grant it only some
        // time after the window comes to the front.
        XTestInput::runUntil (target, [&]
        {
            target.grabKeyboardFocus();
            return target.hasKeyboardFocus (true);
        }, 5000);
        ASSERT_TRUE (target.hasKeyboardFocus (true));
    }

    /** Renders blocks on another thread until the list time reaches t, then lets the
        window take one tick. */
    void playTo (double listTime)
    {
        std::thread audio ([&]
        {
            // Goes on from where the last call stopped: after SetUp() at is 7.92, so playTo (0.2)
            // renders block starts up to about 8.18.
            for (; at < Timestamp (8.0 + listTime); at += blockLength)
            {
                top.playHead.blockStart = at;
                top.render();
            }
        });

        // Joining first means the tick sees the whole stretch as one step, and at is never used by
        // two threads at once.
        audio.join();
        frame->timerCallback();
    }

    bool playerMuted()
    {
        auto* player = frame->getPianoRollEventListPlayerToTrack();
        return player != nullptr && player->isMuted();
    }

    // Counts by undoing, so the deleted notes are back afterwards; stops at the first step with
    // another description.
    int numSteps()
    {
        int steps = 0;

        while (undoManager.canUndo() && undoManager.getUndoDescription() == "On-the-fly delete notes")
        {
            undoManager.undo();
            ++steps;
        }

        return steps;
    }

    // Declared first, so the framework is up before the members below and goes after them.
    juce::ScopedJuceInitialiser_GUI gui;
    UIDGenerator ids;
    UndoManagerEx undoManager { 100000, 30 };
    testkit::TopLevelGraph top { sampleRate, blockSize };
    PianoRollModule* module = nullptr;
    juce::Component* editor = nullptr;
    PianoRollComponentEx* frame = nullptr;
    Timestamp at { 7.9 };
};

//==============================================================================
TEST_F (OnTheFlyDelete, HoldingDDeletesTheNotesTheLocatorPassesOneStepPerTick)
{
    add (0.05, 60);
    add (0.5, 61);
    add (1.5, 62);
    add (2.5, 63);
    add (3.95, 64);

    playTo (0.2);
    // The locator may lag by a block of 0.02, which the tolerance of 0.03 covers.
    EXPECT_NEAR (frame->getLocatorPosition(), 0.2, 0.03);
    EXPECT_FALSE (playerMuted());

    {
        HeldD d (*frame);
        playTo (1.0);
        EXPECT_TRUE (playerMuted()) << "muted while held";
        EXPECT_TRUE (frame->getGrid().isOnTheFlyDeleteActive());
        // Only 61 at 0.5 lies between 0.2 and 1.0; 60 at 0.05 was passed before D went down.
        EXPECT_EQ (pitches(), (std::vector<int> { 60, 62, 63, 64 }));
        EXPECT_EQ (undoManager.getUndoDescription(), "On-the-fly delete notes");

        playTo (2.0);
        EXPECT_EQ (pitches(), (std::vector<int> { 60, 63, 64 }));
    }

    // The window notices the release on a tick, so one is given before the checks.
    frame->timerCallback();
    EXPECT_FALSE (playerMuted()) << "released";
    EXPECT_FALSE (frame->getGrid().isOnTheFlyDeleteActive());
    playTo (3.0);
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 63, 64 })) << "passed without D";

    {
        HeldD d (*frame);
        playTo (3.9);
        // No note starts between 3.0 and 3.9, so this tick adds no undo step.
        EXPECT_EQ (pitches(), (std::vector<int> { 60, 63, 64 }));

        // Round the loop: [3.9, 4) and [0, 0.1) in one step.
        playTo (4.1);
        EXPECT_NEAR (frame->getLocatorPosition(), 0.1, 0.03);
        EXPECT_EQ (pitches(), (std::vector<int> { 63 }));
    }

    // One step each for the ticks at 1.0, 2.0 and 4.1.
    EXPECT_EQ (numSteps(), 3);
    EXPECT_EQ (pitches(), (std::vector<int> { 60, 61, 62, 63, 64 }));
}

TEST_F (OnTheFlyDelete, DHeldWhileAnotherWindowHasTheFocusDoesNothing)
{
    add (0.5, 61);

    juce::Component other;
    other.setWantsKeyboardFocus (true);
    other.setBounds (100, 700, 200, 100);
    other.addToDesktop (0);
    other.setVisible (true);
    focusIn (other);

    {
        HeldD d (other);
        // The key counts as down for the whole application here, so only the focus can keep the
        // window from deleting.
        playTo (1.0);
        EXPECT_FALSE (playerMuted());
        EXPECT_EQ (pitches(), (std::vector<int> { 61 }));
    }

    EXPECT_FALSE (undoManager.canUndo());
}

/** The window deletes while the module keeps rendering on its own thread. */
TEST_F (OnTheFlyDelete, DeletesWhileTheModuleRendersOnAnotherThread)
{
    // Starts run from 0 to 3.9 in tenths, filling the loop, so the deletes spread over many ticks.
    for (int i = 0; i < 40; ++i)
        add (0.1 * i, 48 + i % 24);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        // Until the join, only this thread touches at and the play head.
        while (running)
        {
            top.playHead.blockStart = at;
            top.render();
            at += blockLength;
            // A round of the loop is 4 / 0.02 = 200 blocks, so with this pause it takes at least
            // 0.2 seconds.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    {
        HeldD d (*frame);
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return list().getNumEvents() == 0; }, 20000));
        EXPECT_TRUE (playerMuted());
    }

    // Rendering goes on here, so the mute must end through the release of D and not through a
    // stop.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! playerMuted(); }, 5000));
    running = false;
    audio.join();
    EXPECT_GT (numSteps(), 1);
    EXPECT_EQ (list().getNumEvents(), 40);
}

} // namespace
