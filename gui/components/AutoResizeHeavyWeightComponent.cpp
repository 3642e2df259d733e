#include "gui/components/AutoResizeHeavyWeightComponent.h"

AutoResizeHeavyWeightComponent::AutoResizeHeavyWeightComponent (juce::Component* parentWindowComponent,
                                                                juce::Component* ownerComponent)
    : HeavyWeightComponent (parentWindowComponent, ownerComponent),
      owner (ownerComponent)
{
}

void AutoResizeHeavyWeightComponent::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || (child->getWidth() == getWidth() && child->getHeight() == getHeight()))
        return;

    setSize (child->getWidth(), child->getHeight());

    if (owner != nullptr)
        owner->childBoundsChanged (this);
}
