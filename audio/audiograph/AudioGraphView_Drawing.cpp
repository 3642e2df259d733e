// What the graph view puts on screen. Until the drawing is in place the view paints
// nothing of its own; pin positions are already what hit-testing works from.

#include "audio/audiograph/AudioGraphView.h"

#include <cmath>

juce::Colour getPinColourForMediaType (VOXE::MediaType type) noexcept
{
    switch (type)
    {
        case VOXE::Audio:   return juce::Colour (0xffffcc20);
        case VOXE::Events:  return juce::Colour (0xff20f0c0);
        default:            return juce::Colour (0xff9f0000);
    }
}

void drawRoundedRect (juce::Graphics&, int, int, int, int, juce::Colour, float) {}
void drawBottomRightShadow (juce::Graphics&, int, int, int, int, int) {}

void AudioGraphView::paint (juce::Graphics&)
{
    forgetObjectsNoLongerShown();
    animationTick = false;
}

void AudioGraphView::paintForSnapshot (juce::Graphics&)             {}
void AudioGraphView::paintBackground (juce::Graphics&)              {}
void AudioGraphView::drawGraph (juce::Graphics&, Agg2D&, VOXE::Graph*) {}
void AudioGraphView::drawConnection (Agg2D&, VOXE::Connection*, VOXE::Connection*) {}
void AudioGraphView::drawModuleConnections (Agg2D&, VOXE::Module*, VOXE::Connection*) {}
void AudioGraphView::drawConnection (Agg2D&, juce::Point<float>, juce::Point<float>, juce::Colour, float,
                                     juce::Colour, float, float, float) {}
void AudioGraphView::drawMultiplierCircle (Agg2D&, float, float, float, float, juce::Colour, juce::Colour) {}
void AudioGraphView::drawGraphPin (juce::Graphics&, VOXE::Pin*) {}
void AudioGraphView::drawModuleImage (juce::Graphics&, VOXE::Module*, bool) {}
void AudioGraphView::drawModulePins (juce::Graphics&, Agg2D&, VOXE::Module*) {}
void AudioGraphView::drawModulePin (juce::Graphics&, Agg2D&, juce::Point<float>, VOXE::MediaType, float) {}
void AudioGraphView::drawSmallLed (juce::Graphics&, int, int) {}
void AudioGraphView::drawModule (juce::Graphics&, VOXE::Module*, int, int, int, int, bool, bool) {}
void AudioGraphView::drawModule (juce::Graphics&, int, int, int, int, int, const juce::String&,
                                 const juce::String&, bool, juce::Colour) {}

void AudioGraphView::createModuleImage (VOXE::Module*) {}
void AudioGraphView::createModuleImagesInGraph (VOXE::Graph*) {}
void AudioGraphView::updateModuleImages (VOXE::Graph*, const juce::PluginDescription&) {}

//==============================================================================
juce::Point<float> AudioGraphView::getPinPosition (const VOXE::Module* module, VOXE::Direction direction, unsigned index) const
{
    float x, y, w, h;
    module->getBounds (x, y, w, h);
    const float pinX = direction == VOXE::In ? x - 8.0f : x + w + 8.0f;
    return { pinX, y + 4.0f + 12.0f * (float) index };
}

juce::Point<float> AudioGraphView::getPinPosition (const VOXE::Pin* pin) const
{
    const auto* module = pin->getParentModule();

    if (module == nullptr)
        return {};

    if (module == audioGraph)
        return getGraphPinCentre (pin);

    const auto direction = pin->getDirection();
    unsigned index = 0;

    for (int type = 0; type < VOXE::numMediaTypes; ++type)
    {
        const auto numPins = module->getNumPins (direction, type);
        auto** pins = module->getPins (direction, (VOXE::MediaType) type);

        for (unsigned i = 0; i < numPins; ++i, ++index)
            if (pins[i] == pin)
                return getPinPosition (module, direction, index);
    }

    return getPinPosition (module, direction, index);
}

juce::Point<float> AudioGraphView::getGraphPinCentre (const VOXE::Pin* pin) const
{
    float x, y, w, h;
    pin->getBounds (x, y, w, h);
    const float centreX = pin->getDirection() == VOXE::In ? x + w - h * 0.5f : x + h * 0.5f;
    return { centreX, y + h * 0.5f };
}

float AudioGraphView::getAngleBetween (float dx, float dy) noexcept
{
    auto angle = (float) (1.5 * juce::MathConstants<double>::pi + std::atan2 ((double) dx, (double) dy));

    if (angle > juce::MathConstants<float>::twoPi)
        angle -= juce::MathConstants<float>::twoPi;

    return angle;
}

float AudioGraphView::safeFrac (float x) noexcept
{
    return x - std::floor (x);
}

void AudioGraphView::getPoints (float x, float y, float angle, float distance, float& outX, float& outY) noexcept
{
    outX = x + std::cos (angle) * distance;
    outY = y - std::sin (angle) * distance;
}
