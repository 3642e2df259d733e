#pragma once

#include "gui/components/HeavyWeightComponent.h"

/**
    The heavyweight window that holds a plugin's editor in the main window's plugin
    views. When the editor changes its own size, the window takes that size and
    tells its owner (with itself as the child), so the owner can lay out again.
*/
class AutoResizeHeavyWeightComponent : public HeavyWeightComponent
{
public:
    AutoResizeHeavyWeightComponent (juce::Component* parentWindowComponent, juce::Component* owner);

    void childBoundsChanged (juce::Component* child) override;

private:
    juce::Component* owner;

    JUCE_DECLARE_NON_COPYABLE (AutoResizeHeavyWeightComponent)
};
