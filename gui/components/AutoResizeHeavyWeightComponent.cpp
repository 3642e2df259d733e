/*
 * Keeps a heavyweight window at its child's size and, while it exists, turns off OpenGL blitting
 * in the window it sits on. The constructor remembers a window it switched, so the destructor
 * turns blitting back on just there.
 */
#include "gui/components/AutoResizeHeavyWeightComponent.h"

#include "gui/opengl/OpenGLPresentation.h"

AutoResizeHeavyWeightComponent::AutoResizeHeavyWeightComponent (juce::Component* parentWindowComponent,
                                                                juce::Component* ownerComponent)
    : HeavyWeightComponent (parentWindowComponent, ownerComponent),
      owner (ownerComponent)
{
    if (parentWindowComponent == nullptr)
        return;

    auto* window = parentWindowComponent->getTopLevelComponent();

    if (window->getPeer() != nullptr && isUsingOpenGLBlitting (*window))
    {
        setUseOpenGLBlitting (*window, false);
        softwarePresentedWindow = window;
    }
}

AutoResizeHeavyWeightComponent::~AutoResizeHeavyWeightComponent()
{
    if (softwarePresentedWindow != nullptr && softwarePresentedWindow->getPeer() != nullptr)
        setUseOpenGLBlitting (*softwarePresentedWindow, true);
}

void AutoResizeHeavyWeightComponent::childBoundsChanged (juce::Component* child)
{
    // A child that only moved ends here, so the owner is not told.
    if (child == nullptr || (child->getWidth() == getWidth() && child->getHeight() == getHeight()))
        return;

    // Resized first, so the owner reads the new size when it is told.
    setSize (child->getWidth(), child->getHeight());

    if (owner != nullptr)
        owner->childBoundsChanged (this);
}
