#pragma once

#include "gui/components/HeavyWeightComponent.h"

/**
    The native window that holds a plugin's editor inside the main window. When the
    editor changes its own size the window takes that size and tells its owner, which
    may then lay itself out again.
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
