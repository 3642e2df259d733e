/*
 * Opens a native window, attaches it to the parent's window and keeps it at an offset from the
 * owner. Every placement made here ends in setBounds, which turns owner-relative coordinates into
 * those of the attached window or, without one, of the screen.
 */
#include "gui/components/HeavyWeightComponent.h"
#include "misc/nativeUtils.h"

HeavyWeightComponent::HeavyWeightComponent (juce::Component* parent, juce::Component* ownerComponent)
    : juce::TopLevelWindow ("myWindow", true),
      juce::ComponentMovementWatcher (ownerComponent),
      owner (ownerComponent)
{
    jassert (parent != nullptr && owner != nullptr);

    setDropShadowEnabled (false);
    setVisible (true);

    if (parent != nullptr && getPeer() != nullptr && parent->getPeer() != nullptr)
    {
        parentWindowHandle = parent->getWindowHandle();
        auto* parentWindow = parent->getTopLevelComponent();

        if (osx_attachOrDetachWindow (parentWindow, this, true))
            attachedTo = parentWindow;

        // Attaching makes a new native window.
        ownWindowHandle = getWindowHandle();
        // Comes after attachedTo is set, because setBounds picks its origin by it.
        updateBounds();
    }
}

HeavyWeightComponent::~HeavyWeightComponent() = default;

void HeavyWeightComponent::setBounds (int x, int y, int width, int height)
{
    // A child window is placed within its parent window; a free one on the screen.
    juce::Point<int> origin;

    if (owner != nullptr)
        origin = attachedTo != nullptr ? attachedTo->getLocalPoint (owner, juce::Point<int>())
                                       : owner->getScreenPosition();

    // The qualified call reaches the base class; unqualified, this method would call itself. With
    // the owner at (30, 40) in the attached window, (5, 6) lands at (35, 46).
    juce::TopLevelWindow::setBounds (origin.x + x, origin.y + y, width, height);
}

void HeavyWeightComponent::setTopLeftPosition (int x, int y)
{
    // The position is not stored: the next updateBounds goes back to relativeBounds.
    setBounds (x, y, getWidth(), getHeight());
}

void HeavyWeightComponent::updateBounds()
{
    setBounds (relativeBounds.getX(), relativeBounds.getY(), relativeBounds.getWidth(), relativeBounds.getHeight());
}

void HeavyWeightComponent::setRelativeBounds (juce::Rectangle<int> bounds)
{
    relativeBounds = bounds;
    updateBounds();
}

bool HeavyWeightComponent::keyPressed (const juce::KeyPress& key)
{
    return owner != nullptr && owner->keyPressed (key);
}

void HeavyWeightComponent::componentMovedOrResized (bool wasMoved, bool)
{
    // The owner's size plays no part in the placement, so a mere resize needs nothing.
    if (wasMoved)
        updateBounds();
}
