#pragma once

#include "tests/support/PeerMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace testsupport
{

/** The first component on the desktop of that type that passes the check, or null. */
template <typename ComponentType, typename Check>
ComponentType* findOnDesktop (Check&& check)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<ComponentType*> (desktop.getComponent (i)))
            if (c->isShowing() && check (*c))
                return c;

    return nullptr;
}

/** The first child of the component, at any depth, of that type that passes the check. */
template <typename ComponentType, typename Check>
ComponentType* findInside (juce::Component& parent, Check&& check)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<ComponentType*> (child); c != nullptr && check (*c))
            return c;

        if (auto* inner = findInside<ComponentType> (*child, check))
            return inner;
    }

    return nullptr;
}

inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    return findInside<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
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
    ~ScriptedUser() override    { stopTimer(); }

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
