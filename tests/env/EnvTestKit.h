#pragma once

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/support/RendererGuiTest.h"

#include "Source/Resources.h"
#include "audio/env/gui/EnvEditor.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "misc/UndoManagerEx.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedUser.h"

#include <functional>
#include <initializer_list>
#include <memory>

namespace envtest
{

/** One point as the tests write them: duration, level, mode, tension. */
struct Point
{
    double duration;
    float level;
    int mode = EnvPointMode::singleCurve;
    float tension = 0.0f;
};

inline void setPoints (Env& env, std::initializer_list<Point> points)
{
    env.setNumPoints ((int) points.size());

    if (auto* data = env.getData())
    {
        for (const auto& p : points)
        {
            EnvPoint point;
            point.duration = p.duration;
            point.level = p.level;
            point.mode = (juce::uint8) p.mode;
            point.tension = p.tension;
            point.marker = 0;
            point.secondMark = 0;
            *data++ = point;
        }
    }

    env.Update();
}

/** The envelope's state as its files hold it. */
inline juce::MemoryBlock bytesOf (const Env& env)
{
    juce::MemoryOutputStream out;
    env.writeToStream (&out);
    return out.getMemoryBlock();
}

inline std::vector<double> durationsOf (const Env& env)
{
    std::vector<double> result;

    for (int i = 0; i < env.getNumPoints(); ++i)
        result.push_back (env.getData()[i].duration);

    return result;
}

/** Mouse events handed to the peer of the component's window as the window system's
    would be, with the real X pointer moved along on moves, so that what the framework
    asks of the real pointer agrees with the events. Modifier keys are held through
    the framework's current modifiers, as the key events would leave them. */
class Pointer
{
public:
    explicit Pointer (juce::Component& target) : component (target) {}

    /** Moves the real pointer too, and lets its motion reach the framework before the
        event: the window system's view of the buttons (none held) must not arrive in
        the middle of a drag, so the pointer is only moved with no button held. */
    void move (juce::Point<int> p)
    {
        const auto screen = component.localPointToGlobal (p);

        if (movesRealPointer && juce::Desktop::getMousePosition() != screen)
        {
            juce::Desktop::setMousePosition (screen);

            // Let the framework take every event of the warp (an enter, then the motion)
            // now, rather than in the middle of a drag, where a motion with the window
            // system's own button state (none) would end it.
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            testsupport::runMessageLoopUntil ([&] { return source.getScreenPosition().roundToInt() == screen; }, 500);
            drainWindowSystemEvents();
        }

        send (p, 0);
    }

    void down (juce::Point<int> p, int buttons = juce::ModifierKeys::leftButtonModifier)
                                                        { send (p, buttons); held = buttons; }
    void drag (juce::Point<int> p)                      { send (p, held); }
    void up (juce::Point<int> p)                        { send (p, 0); held = 0; }

    void click (juce::Point<int> p)                     { move (p); down (p); up (p); }
    void doubleClick (juce::Point<int> p)               { move (p); down (p); up (p); down (p); up (p); }

    /** Leaves the real pointer where it is: for gestures that run on timers while a
        button is held, during which no event of the window system may come in. */
    void keepRealPointer()                              { movesRealPointer = false; }

    /** Keys held for the following events (shift, command...). */
    void holdKeys (int keyFlags)                        { keys = keyFlags; }

    void wheel (juce::Point<int> p, float deltaY)
    {
        auto* peer = component.getPeer();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (keys);
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer (*peer, p),
                                juce::Time::currentTimeMillis(), details);
    }

    /** Runs the message loop until the X server has nothing more queued for us. */
    static void drainWindowSystemEvents()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        auto* x11 = juce::X11Symbols::getInstance();

        for (int rounds = 0; rounds < 20 && display != nullptr; ++rounds)
        {
            x11->xSync (display, False);

            if (x11->xPending (display) == 0)
                break;

            testsupport::runMessageLoopUntil ([] { return false; }, 5);
        }
    }

private:
    void send (juce::Point<int> p, int buttons)
    {
        auto* peer = component.getPeer();
        ASSERT_NE (peer, nullptr);

        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (keys | buttons);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (*peer, p),
                                juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    juce::Point<float> inPeer (juce::ComponentPeer& peer, juce::Point<int> p) const
    {
        return peer.getComponent().getLocalPoint (&component, p.toFloat());
    }

    juce::Component& component;
    int held = 0, keys = 0;
    bool movesRealPointer = true;
};

using testsupport::dismissAlerts;
using testsupport::findAlertWindow;
using testsupport::findButton;
using testsupport::findChild;

/** Calls the function on the message thread every few milliseconds until it answers
    true: a way to act inside a modal loop that a call under test runs. */
using ModalDriver = testsupport::ScriptedUser;

//==============================================================================
/** Tests that draw envelope views through the system's renderer; alerts they leave
    open, the view's cursors and the resource archive go with each test. */
class RendererTest : public testsupport::RendererGuiTest
{
protected:
    void TearDown() override
    {
        dismissAlerts();
        RendererGuiTest::TearDown();

        // The view's cursors are X resources: freed while X errors are still ignored.
        delete OxMouseCursors::getInstanceWithoutCreating();
        closeResourceArchiveForTests();
    }

    /** The view painted into an RGB32 image through the renderer. */
    static juce::Image paintThroughRenderer (EnvComponent& view)
    {
        juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true, OxImageType());
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }
};

/** Where the windows of these tests go: the lower right of the 1600 x 1000 screen the
    test scripts give Xvfb. */
inline const juce::Rectangle<int> windowArea { 1000, 500, 600, 500 };

/** An envelope editor on the desktop, with the undo history the view edits through. */
class EditorWindowTest : public RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        if (IsSkipped())
            return;

        if (! juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.contains (windowArea))
            GTEST_SKIP() << "needs a screen of 1600 x 1000 pixels";
    }

    void TearDown() override
    {
        closeEditor();
        RendererTest::TearDown();
    }

    /** An editor window showing the envelope, by default without bars, button or
        automatic range, 412 x 412 with border 6: 100 pixels a beat over 0..4 and 400
        pixels for levels 0..1, so x = 6 + 100 t and y = 406 - 400 v. */
    EnvEditor& openEditor (bool bars = false, bool automatic = false, int width = 412, int height = 412)
    {
        editor = std::make_unique<EnvEditor> (&undoManager, bars, bars, bars, 6, automatic);
        editor->addEnv (&env);
        editor->setEnvToEdit (0, false, automatic);

        editor->setBounds (windowArea.getX(), windowArea.getY(), width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);

        if (! automatic)
            editor->setHorizontalViewRange (0.0, 4.0);

        testsupport::runMessageLoopUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); });

        // Popup menus close at once in a program that has no focus.
        editor->toFront (true);
        testsupport::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
        return *editor;
    }

    void closeEditor()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
    }

    EnvComponent& view()                                    { return *editor->getView(); }

    static juce::Point<int> at (double t, double v)
    {
        return { juce::roundToInt (6 + 100.0 * t), juce::roundToInt (406 - 400.0 * v) };
    }

    /** Lets the framework's timers and posted messages run for a moment. */
    static void settle (int milliseconds = 60)
    {
        testsupport::runMessageLoopUntil ([] { return false; }, milliseconds);
    }

    juce::CriticalSection lock;
    Env env { &lock };
    UndoManagerEx undoManager { 30000, 30 };
    std::unique_ptr<EnvEditor> editor;
};

} // namespace envtest
