#include "audio/env/gui/EnvComponent.h"
#include "misc/ScopedOptionalLock.h"

namespace
{
    const juce::Colour background { 0xff1d1d1d };
    const juce::Colour gridLine { 0xff2e2e2e };
    const juce::Colour barLine { 0xff3c3c3c };
}

//==============================================================================
EnvComponent::EnvComponent (UndoManagerEx* undoManagerToUse)
    : undoManager (undoManagerToUse)
{
    setOpaque (true);
}

EnvComponent::~EnvComponent() = default;

void EnvComponent::setEnvToEdit (Env* newEnv)
{
    env = newEnv;
    pointUnderMouse = -1;
    tensionPointUnderMouse = -1;
    repaint();
}

void EnvComponent::setHorizontalViewRange (double start, double end)
{
    viewStart = start;
    viewEnd = end;
    repaint();
}

void EnvComponent::setVerticalViewRange (double bottom, double top)
{
    viewBottom = bottom;
    viewTop = top;
    repaint();
}

void EnvComponent::repaint()
{
    juce::Component::repaint();
}

//==============================================================================
float EnvComponent::xUnit2Pixel (double beats) const noexcept
{
    const double span = viewEnd - viewStart;
    return span > 0.0 ? (float) ((beats - viewStart) * getWidth() / span) : 0.0f;
}

float EnvComponent::yUnit2Pixel (double level) const noexcept
{
    const double span = viewTop - viewBottom;
    return span > 0.0 ? (float) (getHeight() - (level - viewBottom) * getHeight() / span) : 0.0f;
}

juce::Point<float> EnvComponent::getPointHandlePosition (int index) const noexcept
{
    if (env == nullptr || ! juce::isPositiveAndBelow (index, env->getNumPoints()))
        return {};

    return { xUnit2Pixel (env->Point_GetTime (index)), yUnit2Pixel (env->getData()[index].level) };
}

juce::Point<float> EnvComponent::getTensionHandlePosition (int index) const noexcept
{
    // Segments end at points 1 and later.
    if (env == nullptr || index < 1 || index >= env->getNumPoints())
        return {};

    const double startTime = env->Point_GetTime (index - 1);
    const double endTime = env->Point_GetTime (index);
    const double startLevel = env->getData()[index - 1].level;
    const double endLevel = env->getData()[index].level;
    const double middleLevel = startLevel + env->Point_ProcessCurve (index, 0.5) * (endLevel - startLevel);

    return { xUnit2Pixel ((startTime + endTime) * 0.5), yUnit2Pixel (middleLevel) };
}

void EnvComponent::determinePointUnderMouse()
{
    pointUnderMouse = -1;
    tensionPointUnderMouse = -1;

    if (env == nullptr)
        return;

    const ScopedOptionalLock sl (env->getCriticalSection());
    const int numPoints = env->getNumPoints();

    // Later points are drawn on top, so they win where handles overlap.
    for (int i = numPoints; --i >= 0;)
    {
        if (getPointHandlePosition (i).getDistanceFrom (lastMousePosition) <= handleRadius)
        {
            pointUnderMouse = i;
            return;
        }
    }

    for (int i = numPoints; --i >= 1;)
    {
        if (env->getData()[i].duration > 0.0
             && getTensionHandlePosition (i).getDistanceFrom (lastMousePosition) <= handleRadius)
        {
            tensionPointUnderMouse = i;
            return;
        }
    }
}

//==============================================================================
void EnvComponent::trackMouse (juce::Point<float> position)
{
    const int previousPoint = pointUnderMouse, previousTension = tensionPointUnderMouse;

    lastMousePosition = position;
    determinePointUnderMouse();

    if (previousPoint != pointUnderMouse || previousTension != tensionPointUnderMouse)
        repaint();
}

void EnvComponent::mouseMove (const juce::MouseEvent& event)    { trackMouse (event.position); }
void EnvComponent::mouseDrag (const juce::MouseEvent& event)    { trackMouse (event.position); }
void EnvComponent::mouseExit (const juce::MouseEvent&)          { trackMouse ({ -1.0e6f, -1.0e6f }); }

//==============================================================================
void EnvComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);

    // Beat grid, a stronger line on every bar.
    if (viewEnd > viewStart && (viewEnd - viewStart) * 4.0 < getWidth())
    {
        for (double beat = std::ceil (viewStart); beat <= viewEnd; beat += 1.0)
        {
            g.setColour (std::fmod (beat, 4.0) == 0.0 ? barLine : gridLine);
            g.drawVerticalLine ((int) xUnit2Pixel (beat), 0.0f, (float) getHeight());
        }
    }

    if (env == nullptr)
        return;

    // The shapes are worked out under the envelope's lock, which the audio thread
    // waits for, and drawn after it is released.
    juce::Path curve, fill;
    juce::Array<juce::Point<float>> pointHandles, tensionHandles;
    juce::Array<int> tensionIndexes;

    {
        const ScopedOptionalLock sl (env->getCriticalSection());
        const int numPoints = env->getNumPoints();

        if (numPoints == 0)
            return;

        // The curve, sampled every two pixels within each segment.
        curve.startNewSubPath (getPointHandlePosition (0));

        for (int i = 1; i < numPoints; ++i)
        {
            const auto from = getPointHandlePosition (i - 1), to = getPointHandlePosition (i);
            const int steps = juce::jlimit (1, 512, (int) ((to.x - from.x) / 2.0f));
            const float startLevel = env->getData()[i - 1].level, endLevel = env->getData()[i].level;

            for (int s = 1; s <= steps; ++s)
            {
                const double f = (double) s / steps;
                const double level = startLevel + env->Point_ProcessCurve (i, f) * (endLevel - startLevel);
                curve.lineTo (from.x + (to.x - from.x) * (float) f, yUnit2Pixel (level));
            }
        }

        fill = curve;
        fill.lineTo (getPointHandlePosition (numPoints - 1).x, (float) getHeight());
        fill.lineTo (getPointHandlePosition (0).x, (float) getHeight());
        fill.closeSubPath();

        for (int i = 0; i < numPoints; ++i)
        {
            pointHandles.add (getPointHandlePosition (i));

            if (i >= 1 && env->getData()[i].duration > 0.0)
            {
                tensionHandles.add (getTensionHandlePosition (i));
                tensionIndexes.add (i);
            }
        }
    }

    g.setColour (env->colour.withAlpha (0.2f));
    g.fillPath (fill);
    g.setColour (env->colour);
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    const float r = handleRadius - 1.0f;

    for (int t = 0; t < tensionHandles.size(); ++t)
    {
        const auto centre = tensionHandles.getUnchecked (t);
        g.setColour (tensionIndexes.getUnchecked (t) == tensionPointUnderMouse ? juce::Colours::white
                                                                               : env->colour.withAlpha (0.7f));
        g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.0f);
    }

    for (int i = 0; i < pointHandles.size(); ++i)
    {
        const auto centre = pointHandles.getUnchecked (i);
        g.setColour (i == pointUnderMouse ? juce::Colours::white : env->colour);
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }
}
