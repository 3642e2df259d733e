#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A separate native window glued as a child window onto another component's
    window, placed relative to an owner component: the main window embeds a plugin's
    editor in one, the plugins rack one per editor. Keys pressed in it go to the owner.

    JUCE's setBounds is not virtual: this class's own setBounds (which places the window
    relative to the owner) is reached through a HeavyWeightComponent pointer, and the
    window follows its owner when the owner moves.
*/
class HeavyWeightComponent : public juce::TopLevelWindow,
                             private juce::ComponentMovementWatcher
{
public:
    HeavyWeightComponent (juce::Component* parent, juce::Component* owner);
    ~HeavyWeightComponent() override;

    /** Places the window at the owner's screen position plus (x, y), with that size. */
    void setBounds (int x, int y, int width, int height);
    void setTopLeftPosition (int x, int y);

    /** Places the window with the stored relative bounds. */
    void updateBounds();

    /** The relative bounds used by updateBounds (and when the owner moves). */
    void setRelativeBounds (juce::Rectangle<int> bounds);

    void paint (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component* owner;
    juce::Component* attachedTo = nullptr;
    juce::Rectangle<int> relativeBounds { 0, 0, 1, 1 };
    void* ownWindowHandle = nullptr;
    void* parentWindowHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeavyWeightComponent)
};
