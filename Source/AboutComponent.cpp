#include "Source/AboutComponent.h"

#include "Source/Resources.h"

AboutComponent::AboutComponent()
    : picture (loadImage ("about_box.png"))
{
    setSize (picture.getWidth(), picture.getHeight());
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::paint (juce::Graphics& g)
{
    g.drawImageAt (picture, 0, 0);

    g.setColour (juce::Colours::white);
    g.drawText (juce::String (versionText) + architectureText, getVersionArea(), juce::Justification::centred, false);

    // The top edge lies above the box, so the frame shows on three sides: the
    // dialog's title bar closes it at the top.
    g.setColour (juce::Colour (frameColour));
    g.drawRect (0, -1, getWidth(), getHeight() + 1, 1);
}
