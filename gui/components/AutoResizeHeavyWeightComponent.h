#pragma once

#include "gui/components/HeavyWeightComponent.h"

/**
    The heavyweight window that holds a plugin's editor in the main window's plugin
    views. When the editor changes its own size, the window takes that size and
    tells its owner (with itself as the child), so the owner can lay out again.

    While it is there, the window it is glued onto presents in software: an OpenGL
    presentation of that window goes stale around a plugin's native window once the
    window changes size (as module windows holding editors, it must not cover them).
    Its previous presentation comes back when the holder goes.
*/
class AutoResizeHeavyWeightComponent : public HeavyWeightComponent
{
public:
    AutoResizeHeavyWeightComponent (juce::Component* parentWindowComponent, juce::Component* owner);
    ~AutoResizeHeavyWeightComponent() override;

    void childBoundsChanged (juce::Component* child) override;

private:
    juce::Component* owner;
    juce::Component::SafePointer<juce::Component> softwarePresentedWindow;

    JUCE_DECLARE_NON_COPYABLE (AutoResizeHeavyWeightComponent)
};
