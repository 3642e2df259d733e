/*
 * Paints two strips beside the note grid, a beat ruler and a framed divider bar. The ruler keeps
 * no time range of its own: each paint asks the grid for its visible beats and lets it draw the
 * play locator, so whoever scrolls the grid must repaint the ruler too. The grid is a plain
 * pointer that is not owned here, to be set to null before the grid goes. The bar paints from
 * cached colours, worked out again when the look-and-feel changes.
 */
#include "audio/pianoroll/gui/PianoRollMeter.h"

#include "audio/pianoroll/gui/PianoRollView.h"
#include "gui/look_and_feel/VOLookAndFeel.h"

const juce::Colour PianoRollMeter::backgroundColour { 32, 32, 32 };
const juce::Colour PianoRollMeter::textColour { 192, 192, 192 };

//==============================================================================
PianoRollMeter::PianoRollMeter (PianoRollView* gridToFollow) : grid (gridToFollow)
{
    setOpaque (true);
}

PianoRollMeter::~PianoRollMeter() = default;

void PianoRollMeter::setPianoRollView (PianoRollView* gridToFollow)
{
    grid = gridToFollow;
    repaint();
}

void PianoRollMeter::paint (juce::Graphics& g)
{
    // The component is declared opaque, so its whole area is filled even when there is no grid.
    g.fillAll (backgroundColour);

    if (grid == nullptr)
        return;

    g.setColour (textColour);
    VOLookAndFeel::drawMeter (g, grid->getViewStartBeat(), grid->getViewEndBeat(), getWidth(), getHeight(), 4);
    grid->drawLocator (g, getHeight());
}

//==============================================================================
void FramedPanelColours::initFrom (const juce::Component& panel)
{
    fill = PianoRollView::findGrey (panel, 3);
    outerBorder = juce::Colours::black;
    innerBorder = juce::Colours::white.withAlpha (0.15f);
}

void FramedPanelColours::update (const juce::Component& panel)
{
    // Starting from the defaults lets a colour the panel no longer sets fall back.
    initFrom (panel);

    const std::pair<int, juce::Colour*> ids[] =
        { { fillColourId, &fill }, { outerBorderColourId, &outerBorder }, { innerBorderColourId, &innerBorder } };

    for (const auto& [id, colour] : ids)
        if (panel.isColourSpecified (id))
            *colour = panel.findColour (id);
}

void FramedPanelColours::paint (juce::Graphics& g, int width, int height) const
{
    g.fillAll (fill);
    g.setColour (outerBorder);
    g.drawRect (0, 0, width, height, 1);
    g.setColour (innerBorder);
    g.drawRect (1, 1, width - 2, height - 2, 1);
}

//==============================================================================
PianoRollResizer::PianoRollResizer()
{
    setRepaintsOnMouseActivity (true);
    colours.initFrom (*this);
}

PianoRollResizer::~PianoRollResizer() = default;

void PianoRollResizer::lookAndFeelChanged()
{
    colours.update (*this);
    repaint();
}

void PianoRollResizer::paint (juce::Graphics& g)
{
    colours.paint (g, getWidth(), getHeight());
}
