#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{

/** Mouse events handed to the peer of the component's window, as the window system's
    events reach the framework: the framework then finds the component under the
    mouse, tracks the button and sends enters, moves, drags and the wheel as it does
    for a user. Positions are in the component's own coordinates; the component must
    be on the desktop. */
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& target) : component (target) {}

    void move (juce::Point<int> position)   { send (position, {}); }
    void down (juce::Point<int> position, juce::ModifierKeys::Flags buttons = juce::ModifierKeys::leftButtonModifier)
                                            { send (position, buttons); }
    void drag (juce::Point<int> position)   { send (position, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<int> position)     { send (position, {}); }

    void wheel (juce::Point<int> position, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;

        if (auto* peer = component.getPeer())
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, positionInPeer (*peer, position),
                                    juce::Time::currentTimeMillis(), details);
    }

private:
    void send (juce::Point<int> position, juce::ModifierKeys::Flags buttons)
    {
        auto* peer = component.getPeer();

        if (peer == nullptr)
            return;

        // The window system's own path keeps the global modifiers up to date as well.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers
                                                   .withoutMouseButtons().withFlags (buttons);

        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, positionInPeer (*peer, position),
                                juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    juce::Point<float> positionInPeer (juce::ComponentPeer& peer, juce::Point<int> position) const
    {
        return peer.getComponent().getLocalPoint (&component, position.toFloat());
    }

    juce::Component& component;
};

} // namespace testsupport
