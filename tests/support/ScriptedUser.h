#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// What a test needs to act as a user on windows, dialogs and alerts: finding them,
// clicking and typing through their windows' peers, and acting while a modal loop
// that the code under test runs is in progress.

namespace testsupport
{

/** Depth-first search of a component's children for one of a type that passes the test. */
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            if (matches == nullptr || matches (*typed))
                return typed;

        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }

    return nullptr;
}

/** The button of that text inside the component. */
inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
}

/** The showing window on the desktop of that type that passes the test, the newest first. */
template <typename Type>
Type* findOnDesktop (const std::function<bool (Type&)>& matches = nullptr)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* typed = dynamic_cast<Type*> (desktop.getComponent (i)))
            if (typed->isShowing() && (matches == nullptr || matches (*typed)))
                return typed;

    return nullptr;
}

/** The alert box showing now (a warning, the overwrite question), if any. */
inline juce::AlertWindow* findAlertWindow()
{
    return findOnDesktop<juce::AlertWindow>();
}

/** Closes every alert box showing. */
inline void dismissAlerts()
{
    // Alert boxes delete themselves in a message after they are dismissed.
    for (int attempts = 0; attempts < 100; ++attempts)
    {
        auto* alert = findAlertWindow();

        if (alert == nullptr)
            return;

        alert->exitModalState (0);
        runMessageLoopUntil ([] { return false; }, 30);
    }
}

/** A click in the middle of the component through its window's peer. */
inline void click (juce::Component& target)
{
    PeerMouse mouse (target);
    const auto centre = target.getLocalBounds().getCentre();
    mouse.move (centre);
    mouse.down (centre);
    mouse.up (centre);
}

/** Clicks the text box, selects what it holds and types the text over it, key by key
    through its window's peer. */
inline void typeInto (juce::TextEditor& box, const juce::String& text)
{
    click (box);
    auto* peer = box.getPeer();

    if (peer == nullptr)
        return;

    peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

    for (auto c : text)
        peer->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

/**
    What a user does while a modal loop runs (a dialog's, an alert's): steps run from
    the message loop, each tried every 20 ms until it answers true, then the next. The
    code under test may then block in its own loop as it would for a real user.
*/
class ScriptedUser : private juce::Timer
{
public:
    ScriptedUser() = default;
    explicit ScriptedUser (std::function<bool()> firstStep)     { then (std::move (firstStep)); }
    ~ScriptedUser() override                                    { stopTimer(); }

    ScriptedUser& then (std::function<bool()> step)
    {
        steps.push_back (std::move (step));
        startTimer (20);
        return *this;
    }

    bool isDone() const noexcept    { return next >= steps.size(); }

private:
    void timerCallback() override
    {
        // A step may run a loop of its own, which would tick this timer again.
        if (running)
            return;

        const juce::ScopedValueSetter<bool> guard (running, true);

        if (next < steps.size() && steps[next]())
            ++next;

        if (isDone())
            stopTimer();
    }

    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    bool running = false;
};

} // namespace testsupport
