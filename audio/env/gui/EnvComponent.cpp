/*
 * Draws envelopes as curves with draggable handles and turns mouse input into undoable edits of
 * the one being edited. Pointer events are stored as pixels and as time and level; a hit test then
 * sets either a point index or a curve handle index, and drags, menu choices and double-clicks act
 * on that index. Most edits copy a point, alter the copy and hand it to an undo action, which
 * changes the envelope under its lock and repaints the view. Zooming by wheel or to full size only
 * asks the listener for a new range. Indices go stale when the envelope changes, so they are
 * checked or found again.
 */
#include "audio/env/gui/EnvComponent.h"

#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/ScopedOptionalLock.h"
#include "misc/utils.h"

#include <cmath>
#include <limits>

//==============================================================================
const juce::Colour EnvComponent::backgroundColour           { (juce::uint8) 89, (juce::uint8) 104, (juce::uint8) 115 };
const juce::Colour EnvComponent::backgroundColourSecondBeat { (juce::uint8) 74, (juce::uint8) 89, (juce::uint8) 99 };
const juce::Colour EnvComponent::gridColourLight            { (juce::uint8) 67, (juce::uint8) 81, (juce::uint8) 91 };
// Equal to gridColourLight, so drawXGrid's quarter lines and whole-unit lines look alike and only
// the bar lines stand out.
const juce::Colour EnvComponent::gridColourDark             { (juce::uint8) 67, (juce::uint8) 81, (juce::uint8) 91 };
const juce::Colour EnvComponent::gridColourBar              { 0x80000000 };
const juce::Colour EnvComponent::envCurveFillColour         { 0x20ffffff };
const juce::Colour EnvComponent::tensionPointColour         { (juce::uint8) 250, (juce::uint8) 181, (juce::uint8) 111 };
const juce::Colour EnvComponent::amplitudePointOuterColour  { 0xff000000 };
const juce::Colour EnvComponent::amplitudePointInnerColour  { (juce::uint8) 255, (juce::uint8) 216, (juce::uint8) 144 };

namespace
{
    const juce::Colour rangeBandColour { 0x20ff00ff };
    const juce::Colour pressedPointLinesColour { 0x28ffffff };

    /** The point menu's modes, in the order the menu lists them. */
    constexpr EnvPointMode::Mode menuModes[] =
    {
        EnvPointMode::hold, EnvPointMode::smooth, EnvPointMode::singleCurve, EnvPointMode::singleCurve2,
        EnvPointMode::singleCurve3, EnvPointMode::doubleCurve, EnvPointMode::doubleCurve2,
        EnvPointMode::doubleCurve3, EnvPointMode::halfSine, EnvPointMode::stairs, EnvPointMode::smoothStairs,
        EnvPointMode::pulse, EnvPointMode::wave
    };

    // These modes run in steps, so drawCurveSegment confines each riser to its own rows and
    // getCurveTensionPointY does not sample the curve for the handle.
    bool isStairLike (int mode) noexcept
    {
        return mode == EnvPointMode::stairs || mode == EnvPointMode::smoothStairs;
    }

    /** Whole pixels of the plotted area are never fewer than one, so that the mappings
        back from pixels never divide by zero on a view squeezed to nothing. */
    double atLeastOnePixel (int pixels) noexcept
    {
        return (double) juce::jmax (1, pixels);
    }
}

//==============================================================================
GraphEnvInfoComponent::GraphEnvInfoComponent()
{
    setSize (50, 30);
    setInterceptsMouseClicks (false, false);
}

// The size is set on each call because setCurve shrinks the same box for its single line. The
// level is shown as a percentage, so 0.5 reads "y: 50.0%".
void GraphEnvInfoComponent::setXY (double time, double level)
{
    setSize (50, 30);
    upperLine = "x: " + juce::String (time, 2);
    lowerLine = "y: " + juce::String (level * 100.0, 1) + "%";
    repaint();
}

void GraphEnvInfoComponent::setCurve (double tension)
{
    setSize (40, 15);
    upperLine = juce::String (tension, 1);
    lowerLine = {};
    repaint();
}

void GraphEnvInfoComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x80000000));
    g.setColour (juce::Colours::yellow);

    const auto upper = getLocalBounds().removeFromTop (getHeight() / 2);
    g.drawText (upperLine, upper, juce::Justification::topLeft, false);

    if (lowerLine.isNotEmpty())
        g.drawText (lowerLine, getLocalBounds().withTrimmedTop (getHeight() / 2), juce::Justification::topLeft, false);
}

//==============================================================================
EnvComponent::EnvComponent (UndoManagerEx* undoManagerToUse)
    : undoManager (undoManagerToUse),
      valueBox (std::make_unique<GraphEnvInfoComponent>())
{
    // Added as a hidden child: placeValueBox decides when it shows.
    addChildComponent (valueBox.get());
    // An opaque component must paint every pixel it covers; the fillAll at the start of
    // drawBackground keeps that promise.
    setOpaque (true);
}

EnvComponent::~EnvComponent()
{
    // Undo actions stay in the history after the view is gone.
    detachFromActions();
    stopTimer();
}

//==============================================================================
void EnvComponent::setBorderSize (int pixels)
{
    border = juce::jmax (0, pixels);
    repaint();
}

// Null means the view stands on its own. The pointer is therefore never null, and the cursor code
// uses it without a check.
void EnvComponent::setEmbeddingComponent (juce::Component* component)
{
    embeddingComponent = component != nullptr ? component : this;
}

void EnvComponent::setMouseCursorInternal (const juce::MouseCursor& cursor)
{
    embeddingComponent->setMouseCursor (cursor);
}

void EnvComponent::addEnv (Env* envToAdd)
{
    envs.add (envToAdd);
    repaint();
}

// Whether the edited envelope is the one going has to be found out before the removal shifts the
// list. Editing then falls to the first one left, or to none when the list is empty, since a JUCE
// array answers null for an index out of range.
void EnvComponent::removeEnv (int index)
{
    if (! juce::isPositiveAndBelow (index, envs.size()))
        return;

    const bool wasEdited = envs.getUnchecked (index) == env;
    envs.remove (index);

    if (wasEdited)
        setEnvToEdit (0, lastPointLocked);
    else
        repaint();
}

// An index outside the list selects no envelope, which the rest of the view accepts as null. The
// hover indices are dropped because they counted points of the previous envelope.
Env* EnvComponent::setEnvToEdit (int index, bool lockLastPoint)
{
    env = envs[index];
    lastPointLocked = lockLastPoint;
    pointUnderMouse = handleUnderMouse = -1;
    zoomFull();
    return env;
}

// The test is written as a negated comparison so that a NaN end fails it as well. A range of 4 to
// 4 becomes 4 to 5.
void EnvComponent::setHorizontalViewRange (double start, double end)
{
    // The mappings divide by the span: a view never shows less than nothing.
    if (! (end > start) || ! std::isfinite (end - start))
        end = start + 1.0;

    viewStart = start;
    viewEnd = end;
    repaint();
}

void EnvComponent::setVerticalViewRange (double bottom, double top)
{
    if (! (top > bottom) || ! std::isfinite (top - bottom))
        top = bottom + 1.0;

    viewBottom = bottom;
    viewTop = top;
    repaint();
}

// The minimum must not exceed the maximum, as limitEnvAmplitude passes both to jlimit, which
// requires that order.
void EnvComponent::setEditableYRange (double minimum, double maximum)
{
    editableMin = minimum;
    editableMax = maximum;
}

// The view range is not changed here: the listener is asked to show time 0 to the last point and
// levels 0 to 1. Without a listener, or with no points, the range stays as it was.
void EnvComponent::zoomFull()
{
    if (getNumPoints() > 0 && listener != nullptr)
        listener->envComponentEnvZoom (this, 0.0, getLastPointTime(), 0.0, 1.0);

    repaint();
}

// A quarter of the span on each side of the centre halves the range: 0 to 8 has centre 4 and half
// 2, giving 2 to 6.
void EnvComponent::zoomMul2()
{
    const double centre = (viewStart + viewEnd) * 0.5, half = (viewEnd - viewStart) * 0.25;
    setHorizontalViewRange (centre - half, centre + half);
}

// A whole span on each side of the centre doubles the range, and the shift moves it right when it
// would begin before 0. From 0 to 4 the centre is 2 and half is 4, so -2 to 6 is shifted by 2 to
// become 0 to 8.
void EnvComponent::zoomDiv2()
{
    const double centre = (viewStart + viewEnd) * 0.5, half = viewEnd - viewStart;
    const double shift = juce::jmax (0.0, half - centre);
    setHorizontalViewRange (centre - half + shift, centre + half + shift);
}

double EnvComponent::getLastPointTime() const noexcept
{
    return getNumPoints() > 0 ? env->Point_GetTime (env->getNumPoints() - 1) : 0.0;
}

EnvPoint* EnvComponent::getEnvData() const noexcept
{
    return env != nullptr ? env->getData() : nullptr;
}

int EnvComponent::getNumPoints() const noexcept
{
    return env != nullptr ? env->getNumPoints() : 0;
}

// Points store only the time since their predecessor, so an absolute time is a running sum.
// Durations 0, 2 and 1.5 put point 2 at 3.5. An index of -1 gives 0 and one past the end gives the
// total time.
double EnvComponent::getPointAbsolutePos (int index) const noexcept
{
    const auto* data = getEnvData();

    if (data == nullptr)
        return 0.0;

    double time = 0.0;

    for (int i = 0; i <= index && i < getNumPoints(); ++i)
        time += data[i].duration;

    return time;
}

juce::CriticalSection* EnvComponent::getEnvCriticalSection() const noexcept
{
    return env != nullptr ? env->getCriticalSection() : nullptr;
}

//==============================================================================
EnvComponent::PlotArea EnvComponent::getPlotArea() const noexcept
{
    return { atLeastOnePixel (getWidth() - 2 * border), atLeastOnePixel (getHeight() - 2 * border) };
}

// The start of the view falls on the border and its end on border plus plot width. With a border
// of 10, a plot 200 wide and a view of 0 to 4, time 1 lands on 60. xPixel2Unit is the exact
// inverse, so the two must change together.
double EnvComponent::xUnit2Pixel (double t) const noexcept
{
    return border + (t - viewStart) * getPlotArea().w / (viewEnd - viewStart);
}

// Rows grow downward while levels grow upward, hence the subtraction from the height. With a
// border of 10, a plot 100 high and a view of 0 to 1, level 0.25 lands on 85.
double EnvComponent::yUnit2Pixel (double v) const noexcept
{
    const auto h = getPlotArea().h;
    return border + h - (v - viewBottom) * h / (viewTop - viewBottom);
}

double EnvComponent::xPixel2Unit (double px) const noexcept
{
    return viewStart + (px - border) * (viewEnd - viewStart) / getPlotArea().w;
}

double EnvComponent::yPixel2Unit (double py) const noexcept
{
    const auto h = getPlotArea().h;
    return viewBottom + (h - (py - border)) * (viewTop - viewBottom) / h;
}

double EnvComponent::xPixel2UnitNoOrigin (double dx) const noexcept
{
    return dx * (viewEnd - viewStart) / getPlotArea().w;
}

// Converts a distance, so neither border nor view origin enters. The sign is not turned either: a
// movement down the screen gives a positive result, although the level under the pointer falls.
double EnvComponent::yPixel2UnitNoOrigin (double dy) const noexcept
{
    return dy * (viewTop - viewBottom) / getPlotArea().h;
}

// Converting a double that does not fit into an int is undefined in C++, so positions are limited
// first. Fractions are cut toward zero. NaN compares false with 0 and so ends at the negative
// limit.
int EnvComponent::toPixel (double position) noexcept
{
    // Far enough out to stay off any screen, near enough that sums of two stay in an int.
    constexpr double limit = 1.0e7;
    return std::isfinite (position) ? (int) juce::jlimit (-limit, limit, position)
                                    : (position > 0.0 ? (int) limit : -(int) limit);
}

//==============================================================================
void EnvComponent::repaint()
{
    if (embeddingComponent == this)
        juce::Component::repaint();
}

// Painting runs from back to front: background, the other envelopes at a third of their opacity
// and without handles, the edited envelope, then the range band and the lines through a pressed
// point.
void EnvComponent::paint (juce::Graphics& g)
{
    drawBackground (g);

    for (auto* other : envs)
        if (other != nullptr && other != env)
            drawEnv (g, other, 0.33f, false, false);

    if (env != nullptr)
        drawEnv (g, env, 1.0f, true, true);

    if (rangeBand)
    {
        const int a = pressAnchor.x, b = toPixel (mouseX);
        g.setColour (rangeBandColour);
        g.fillRect (juce::jmin (a, b), 0, std::abs (b - a), getHeight());
    }

    // The index is checked against the current count because an undo or a load can shorten the
    // envelope while the button is held.
    if (buttonDown && env != nullptr && juce::isPositiveAndBelow (pointUnderMouse, env->getNumPoints()))
    {
        g.setColour (pressedPointLinesColour);
        g.drawVerticalLine (toPixel (xUnit2Pixel (env->Point_GetTime (pointUnderMouse))), 0.0f, (float) getHeight());
        g.drawHorizontalLine (toPixel (yUnit2Pixel (env->Point_GetLevel (pointUnderMouse, 0.0))), 0.0f, (float) getWidth());
    }
}

void EnvComponent::drawBackground (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    const auto area = getPlotArea();
    g.saveState();
    // One pixel more than the plot in each direction, because the end of the view maps to border
    // plus width and its grid line would otherwise be clipped away.
    g.reduceClipRegion (border, border, (int) area.w + 1, (int) area.h + 1);
    fillXGrid (g);
    drawGrid (g);
    g.restoreState();
}

// Shades every second beat, starting with the odd one at or just before the left edge: a view
// starting at 4.5 gives 4.5 + 1 - 0.5 = 5, and one starting at 5.5 gives 5.5 + 1 - 1.5 = 5.
void EnvComponent::fillXGrid (juce::Graphics& g)
{
    g.setColour (backgroundColourSecondBeat);

    // Beats past the right edge are never reached however far the view is zoomed out:
    // the strips are bounded by the pixels they cover.
    for (double b = viewStart + 1.0 - std::fmod (viewStart, 2.0); b < viewEnd; b += 2.0)
    {
        const int x1 = toPixel (xUnit2Pixel (b)), x2 = toPixel (xUnit2Pixel (b + 1.0));

        if (x1 > getWidth())
            break;

        if (x2 > x1)
            g.fillRect (x1, 0, x2 - x1, getHeight());
    }
}

void EnvComponent::drawGrid (juce::Graphics& g)
{
    drawYGrid (g);
    drawXGrid (g);
}

// The last line is drawn at exactly 1.0 even when the step does not divide it: a step of 0.3 gives
// 0, 0.3, 0.6, 0.9 and 1.0. Steps of 0.01 or less draw nothing, which also keeps the loop from
// running forever on a zero step.
void EnvComponent::drawYGrid (juce::Graphics& g)
{
    if (! (yGridStep > 0.01))
        return;

    g.setColour (gridColourLight);

    for (double v = 0.0;; v += yGridStep)
    {
        const bool last = v >= 1.0;
        g.drawHorizontalLine (toPixel (yUnit2Pixel (last ? 1.0 : v)), 0.0f, (float) getWidth());

        if (last)
            break;
    }
}

void EnvComponent::drawXGrid (juce::Graphics& g)
{
    if (! (xGridStep > 0.0))
        return;

    const float step = (float) xGridStep;
    // The first line is the grid position nearest to the view's start, so it may lie just outside,
    // where the clip hides it. Whole units are recognised by exact comparison, which relies on
    // steps such as 0.25 that a float adds up without error.
    float p = (float) snapXPosition (viewStart, xGridStep);
    // A zoomed-out view still draws one line per step; bounded so that an absurd range
    // cannot stall the paint.
    const int n = (int) juce::jmin (200000.0, (viewEnd - viewStart) / xGridStep + 1.0);
    // Lines between whole units need more than 40 pixels per unit: a width of 800 shows them for a
    // range of 16 (50 pixels each) but not for 32 (25 pixels each).
    const bool showsQuarters = getWidth() / (viewEnd - viewStart) > 40.0;

    for (int k = 0; k < n; ++k, p += step)
    {
        const int i = (int) p;
        const bool whole = p == (float) i;

        if (! whole && ! showsQuarters)
            continue;

        // Bars fall on multiples of 4. Taking the remainder twice makes it non-negative for times
        // before 0 too: -3 gives 1, so its bar is at -4 and -3 itself is not one.
        const bool bar = p == (float) (i - (((i % 4) + 4) % 4));
        g.setColour (bar ? gridColourBar : (whole ? gridColourLight : gridColourDark));
        g.drawVerticalLine (toPixel (xUnit2Pixel (p)), 0.0f, (float) getHeight());
    }
}

void EnvComponent::drawEnv (juce::Graphics& g, Env* envToDraw, float alpha, bool drawPoints, bool fill)
{
    if (envToDraw == nullptr)
        return;

    const auto area = getPlotArea();
    g.saveState();
    g.reduceClipRegion (border, border, (int) area.w, (int) area.h);
    drawCurve (g, envToDraw, alpha, fill);
    g.restoreState();

    // Handles are drawn after the clip is restored, so those on the plot's edge reach into the
    // border instead of being cut in half.
    if (drawPoints && envToDraw->getNumPoints() > 0)
        drawEnvPointsAndMarkers (g, envToDraw, alpha);
}

// Walks the points once, drawing the segment that leads to each point with that point's own mode
// and tension. The first point only supplies a start, and points left of the view are only
// remembered as the start of the next segment.
void EnvComponent::drawCurve (juce::Graphics& g, Env* envToDraw, float alpha, bool fill)
{
    const auto* data = envToDraw->getData();
    const int numPoints = envToDraw->getNumPoints();
    const double width = getWidth();

    // Positions stay doubles (made whole like pixels) so that points far outside the
    // view still give the right share of a segment that crosses it.
    double time = 0.0, previousX = 0.0, previousY = 0.0;

    for (int i = 0; i < numPoints; ++i)
    {
        time += data[i].duration;
        double x = std::trunc (xUnit2Pixel (time));
        const double y = yUnit2Pixel (data[i].level);

        // A duration that is not finite spoils the running time for all later points as well, so
        // there is nothing further to draw.
        if (! std::isfinite (x) || ! std::isfinite (y))
            return;

        if (i == 0 || x < 0.0)
        {
            previousX = x;
            previousY = y;
            continue;
        }

        // c and f are the shares of the segment at which its visible part starts and ends. From
        // -100 to 300 in a view 200 wide the full width is 400, so c is 0.25 and f is 0.75, and
        // drawing runs from 0 to 200.
        const double fullWidth = x - previousX;
        double c = 0.0, f = 1.0, x0 = previousX;

        // A segment entering from far left starts at the view's edge, not thousands of
        // columns before it.
        if (x0 < 0.0 && fullWidth > 0.0)
        {
            c = -x0 / fullWidth;
            x0 = 0.0;
        }

        if (x > width && fullWidth > 0.0)
        {
            f = (width - previousX) / fullWidth;
            x = width;
        }

        drawCurveSegment (g, envToDraw, x0, previousY, x, y, i, c, f, fill, alpha);

        if (x >= width)
            return;

        previousX = x;
        previousY = y;
    }
}

// x0d and x1d are the ends of the visible part, while y0d and y1d belong to the whole segment's
// ends. c and d say which part of the curve lies between the two x positions. Passing rows that
// were cut as well would scale the curve twice.
void EnvComponent::drawCurveSegment (juce::Graphics& g, Env* envToDraw, double x0d, double y0d, double x1d, double y1d,
                                     int i, double c, double d, bool fill, float alpha)
{
    auto* renderer = dynamic_cast<OxRenderer*> (&g.getInternalContext());

    if (renderer == nullptr)
    {
        jassertfalse;   // curves are drawn through the system's renderer only
        return;
    }

    renderer->prepare();

    int originX = 0, originY = 0;
    float contextScale = 1.0f;
    renderer->getOriginAndScale (originX, originY, contextScale);

    // The column primitive works in device pixels: a whole scale, as the renderer's.
    const int s = juce::jmax (1, juce::roundToInt (juce::jlimit (1.0f, 64.0f, contextScale)));
    const int x0 = toPixel (x0d) * s, x1 = toPixel (x1d) * s;
    const float y0 = (float) (y0d * s), y1 = (float) (y1d * s);
    const float halfRow = 0.5f * (float) s;
    const float componentBottom = (float) getHeight();
    const auto curveColour = envToDraw->colour.withMultipliedAlpha (alpha);
    const auto fillColour = envCurveFillColour.withMultipliedAlpha (alpha);

    // With equal ends the mode does not matter, because rowAt scales the curve by the difference
    // of the rows. The segment is then a plain strip and needs no work per column.
    if (y0 == y1)
    {
        // Flat: the curve row with a half-alpha row above it. Lines given to the graphics
        // context are in component pixels, one per component column, at every scale.
        const int left = x0 / s, right = x1 / s;
        const int row = (int) y0d;

        if (right > left)
        {
            g.setColour (envToDraw->colour.withAlpha (0.5f * alpha));
            g.fillRect (left, row - 1, right - left, 1);
            g.setColour (curveColour);
            g.fillRect (left, row, right - left, 1);

            if (fill && y0d < componentBottom)
            {
                g.setColour (fillColour);
                renderer->prepare();
                renderer->fillRectFast ((float) left, (float) y0d, (float) (right - left), componentBottom - (float) y0d);
            }
        }

        return;
    }

    const int mode = envToDraw->getData()[i].mode;
    const bool stairLike = isStairLike (mode);
    float lo = juce::jmin (y0, y1), hi = juce::jmax (y0, y1) + 1.0f;
    const float tent = (float) (x1 - x0);
    const double perColumn = x1 > x0 ? (d - c) / (double) (x1 - x0) : 0.0;

    // The curve's share is clamped because the stair case below asks for a position slightly past
    // the segment's end.
    auto rowAt = [&] (double u)
    {
        return (float) (y0 + (y1 - y0) * envToDraw->Point_ProcessCurve (i, juce::jlimit (0.0, 1.0, u)));
    };

    g.setColour (curveColour);
    renderer->prepare();

    const int columns = juce::jmax (0, x1 - x0);
    // Rows are kept from the curve pass so that the fill pass can reuse them without evaluating
    // the curve again.
    columnRows.resize ((size_t) columns);

    // A segment cut at the left starts from the curve's row at the cut. Starting from y0 would
    // draw a false upright from the row of the point outside the view.
    float previousY = c > 0.0 ? rowAt (c) : y0;

    for (int k = 0; k < columns; ++k)
    {
        const int x = x0 + k;
        const double u = c + k * perColumn;
        const float y = rowAt (u);
        float rowTop = lo, rowBottom = hi;

        if (stairLike)
        {
            // A riser stays within its own step: rows are limited to those between this
            // column's level and the next one's.
            const float next = rowAt (u + perColumn + 0.0000001);
            const float low = juce::jmin (previousY, next) - 0.33f, high = juce::jmax (previousY, next) + 1.33f;
            rowTop = juce::jlimit (low, high, lo);
            rowBottom = juce::jlimit (low, high, hi);
        }

        // Each column spans from the previous column's row to its own, with half a row added at
        // both ends, so a steep curve stays connected where neighbouring columns are many rows
        // apart.
        renderer->drawSkewedVerticalLine (x, juce::jmin (previousY, y) - halfRow, juce::jmax (previousY, y) + halfRow,
                                          rowTop, rowBottom, tent);
        columnRows[(size_t) k] = y;
        previousY = y;
    }

    // Rows grow downward, so this is a falling stair. The closing column is limited to begin at
    // the row reached so far, not at the top of the whole segment.
    if (stairLike && y1 > y0)
    {
        if (previousY > lo)
            lo = previousY;
        else if (previousY < hi)
            hi = previousY;
    }

    // The loop stops one column short of x1, so this column joins the curve to the end point's
    // exact row. For a segment cut at the right it falls on the component's width, outside the
    // plot.
    renderer->drawSkewedVerticalLine (x1, juce::jmin (previousY, y1) - halfRow, juce::jmax (previousY, y1) + halfRow,
                                      lo, hi, tent);

    if (fill)
    {
        // Each column's fill after its curve column, as no two columns share pixels.
        g.setColour (fillColour);
        renderer->prepare();

        for (int k = 0; k < columns; ++k)
        {
            const int x = x0 + k;
            const float y = columnRows[(size_t) k] / (float) s;

            // Curve columns are in device pixels, but the fill is drawn once per component column.
            // At scale 2, device column 10 fills component column 5 and column 11 is skipped.
            if (x % s == 0 && y < componentBottom)
                renderer->drawVerticalLine_ (x / s, y, componentBottom);
        }
    }
}

// Returns a level, not a pixel row. The handle sits on the curve halfway through the segment: from
// 0.2 to 0.8 with a curve value of 0.25 it is at 0.35. Stairs, pulse and wave use the plain
// average of both ends instead. The first point's segment counts as starting from level 0.
double EnvComponent::getCurveTensionPointY (Env* envToDraw, int i) const noexcept
{
    if (envToDraw == nullptr || ! juce::isPositiveAndBelow (i, envToDraw->getNumPoints()))
        return 0.0;

    const double a = i > 0 ? envToDraw->Point_GetLevel (i - 1, 0.0) : 0.0;
    const double b = envToDraw->Point_GetLevel (i, 0.0);
    const int mode = envToDraw->getData()[i].mode;

    if (isStairLike (mode) || mode == EnvPointMode::pulse || mode == EnvPointMode::wave)
        return (a + b) * 0.5;

    return a + (b - a) * envToDraw->Point_ProcessCurve (i, 0.5);
}

// Follows the same mapping as drawCurveSegment, one line per component pixel. A path that already
// has content is continued, so consecutive segments join into one line; only an empty path gets a
// starting point.
void EnvComponent::createSegmentPath (juce::Path& path, Env* envToDraw, double x0d, double y0, double x1d, double y1,
                                     int i, double c, double d) const
{
    if (envToDraw == nullptr || ! juce::isPositiveAndBelow (i, envToDraw->getNumPoints()))
        return;

    const int x0 = toPixel (x0d), x1 = toPixel (x1d);
    const double perColumn = x1 > x0 ? (d - c) / (double) (x1 - x0) : 0.0;

    auto rowAt = [&] (double u)
    {
        return (float) (y0 + (y1 - y0) * envToDraw->Point_ProcessCurve (i, juce::jlimit (0.0, 1.0, u)));
    };

    if (path.isEmpty())
        path.startNewSubPath ((float) x0, rowAt (c));

    for (int x = x0; x <= x1; ++x)
        path.lineTo ((float) x, rowAt (c + (x - x0) * perColumn));
}

// Falls with the square of the distance covered from a to c: with a at 0 and c at 10, b at 5 gives
// 0.25 and b at 10 gives 0. Past c it rises again. A result of exactly 1, as when b equals a, is
// replaced by 0.9999.
double EnvComponent::getAlphaByYMid (double a, double b, double c) noexcept
{
    constexpr double nearlyOpaque = 0.9999;

    // With no way from a to c there is nothing to be near to.
    if (c == a)
        return nearlyOpaque;

    const double fromEnd = (b - a) / (c - a) - 1.0;
    const double alpha = fromEnd * fromEnd;
    return alpha == 1.0 ? nearlyOpaque : alpha;
}

// Marker labels come first, then the tension handles, then the points, so a point stays visible
// where it overlaps a handle. That matches the hit test, in which points win over curve handles.
void EnvComponent::drawEnvPointsAndMarkers (juce::Graphics& g, Env* envToDraw, float alpha)
{
    const auto* data = envToDraw->getData();
    const int numPoints = envToDraw->getNumPoints();

    g.saveState();
    g.setOpacity (alpha);

    if (markerLabelsOn)
    {
        double time = 0.0;

        for (int i = 0; i < numPoints; ++i)
        {
            time += data[i].duration;
            juce::String label;

            if (envToDraw->markers.decayPoint == i)    label << "D";
            if (envToDraw->markers.sustainPoint == i)  label << "S";
            if (envToDraw->markers.loopPoint == i)     label << "L";

            // Marker values 1, 2 and 3 pick one character from the string; the range test keeps
            // the index inside it. The letters of several markers on one point are joined, as in
            // "SL".
            if (data[i].marker >= 1 && data[i].marker <= 3)
                label << juce::String::charToString ("<->"[data[i].marker - 1]);

            if (label.isNotEmpty())
                drawMarker (g, toPixel (xUnit2Pixel (time)), label, getHeight());
        }
    }

    const double width = getWidth();
    const double margin = pointSize;

    // Handles whose centre is just outside the view are still drawn, since part of them may reach
    // into it.
    auto isVisible = [&] (double x) { return x > -margin && x < width + margin; };

    double time = 0.0, previousTime = 0.0;

    for (int i = 0; i < numPoints; ++i)
    {
        time += data[i].duration;
        const double x = xUnit2Pixel ((time + previousTime) * 0.5);

        // A segment without duration has no middle to bend, so it gets no tension handle.
        if (time != previousTime && isVisible (x))
            drawTensionPoint (g, x, yUnit2Pixel (getCurveTensionPointY (envToDraw, i)), pointSize - 2);

        previousTime = time;
    }

    time = 0.0;

    for (int i = 0; i < numPoints; ++i)
    {
        time += data[i].duration;
        const double x = xUnit2Pixel (time);

        if (isVisible (x))
            drawAmplitudePoint (g, x, yUnit2Pixel (data[i].level), pointSize);
    }

    g.restoreState();
}

void EnvComponent::drawAmplitudePoint (juce::Graphics& g, double x, double y, int size)
{
    // The handle is rendered once and reused until the size changes. Drawing it centres the image
    // on the position; the added 0.5 turns the cut made by toPixel into rounding.
    if (pointImage.getWidth() != size)
    {
        pointImage = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics ig (pointImage);
        ig.setColour (amplitudePointOuterColour);
        ig.fillEllipse (2.0f, 2.0f, (float) (size - 4), (float) (size - 4));
        ig.setColour (amplitudePointInnerColour);
        ig.fillEllipse (4.0f, 4.0f, (float) (size - 8), (float) (size - 8));
    }

    g.drawImageAt (pointImage, toPixel (0.5 + x - size / 2), toPixel (0.5 + y - size / 2));
}

void EnvComponent::drawTensionPoint (juce::Graphics& g, double x, double y, int size)
{
    if (tensionImage.getWidth() != size)
    {
        tensionImage = juce::Image (juce::Image::ARGB, size, size, true);
        juce::Graphics ig (tensionImage);
        ig.setColour (tensionPointColour);
        ig.drawEllipse (2.0f, 2.0f, (float) (size - 4), (float) (size - 4), 2.0f);
    }

    g.drawImageAt (tensionImage, toPixel (0.5 + x - size / 2), toPixel (0.5 + y - size / 2));
}

void EnvComponent::drawMarker (juce::Graphics& g, int x, const juce::String& label, int height)
{
    g.setColour (juce::Colours::limegreen);
    g.drawVerticalLine (x, 0.0f, (float) height);
    g.fillRect (x, height - 10, 30, 10);
    g.setColour (juce::Colours::black);
    g.drawText (label, x, height - 10, 30, 10, juce::Justification::centred, false);
}

//==============================================================================
int EnvComponent::getPointUnderMouse (int x, int y) const
{
    const auto* data = getEnvData();

    if (data == nullptr)
        return -1;

    // Later points are drawn on top, so they win where handles overlap: the last hit
    // found walking forward (one pass, however long the envelope).
    int hit = -1;
    double time = 0.0;

    for (int i = 0; i < getNumPoints(); ++i)
    {
        time += data[i].duration;
        const double px = xUnit2Pixel (time), py = yUnit2Pixel (data[i].level);

        if (std::abs (px - x) < 8.0 && std::abs (py - y) < 8.0)
            hit = i;
    }

    return hit;
}

// Returns the index of the point that ends the segment, as that point holds the tension. The first
// handle within the radius wins, unlike getPointUnderMouse, where the last hit does.
int EnvComponent::getCurvePointUnderMouse (int x, int y) const
{
    const auto* data = getEnvData();

    if (data == nullptr)
        return -1;

    int previousX = toPixel (xUnit2Pixel (0.0));
    float time = 0.0f;

    for (int i = 0; i < getNumPoints(); ++i)
    {
        if (data[i].duration == -1.0)
            break;

        time += (float) data[i].duration;
        const int pointX = toPixel (xUnit2Pixel (time));
        const double hx = (previousX + pointX) / 2;
        const double hy = yUnit2Pixel (getCurveTensionPointY (env, i));

        if (std::hypot (hx - x, hy - y) < defaultPointSize * 0.5)
            return i;

        previousX = pointX;
    }

    return -1;
}

// Measures straight up and down in every column around x and keeps the smallest distance. With x
// at 50 and a half width of 3 it looks at columns 47 to 52. An empty envelope or a half width of 0
// gives the large "nowhere" value.
int EnvComponent::distanceFromCurve (int x, int y, int halfWidth) const
{
    constexpr int nowhere = 10000000;

    if (getNumPoints() == 0)
        return nowhere;

    int best = nowhere;

    for (int column = x - halfWidth; column < x + halfWidth; ++column)
    {
        const double yc = yUnit2Pixel (env->getLevelForPosition (xPixel2Unit (column)));
        best = juce::jmin (best, (int) juce::jmin ((double) nowhere, std::abs (y - yc)));
    }

    return best;
}

// Works from the last stored pointer position, so it can also run without a mouse event, as after
// an undoable delete. At most one of the two indices is set, and the curve handles are searched
// only when no point was hit.
void EnvComponent::determinePointUnderMouse()
{
    pointUnderMouse = handleUnderMouse = -1;

    if (getEnvData() == nullptr)
        return;

    const int x = toPixel (mouseX), y = toPixel (mouseY);
    pointUnderMouse = getPointUnderMouse (x, y);

    if (pointUnderMouse < 0)
        handleUnderMouse = getCurvePointUnderMouse (x, y);
}

// The answer does not tell whether the index names a point or the curve handle of the segment
// leading to it.
int EnvComponent::getPointUnderMouseExtern() const noexcept
{
    return pointUnderMouse >= 0 ? pointUnderMouse : handleUnderMouse;
}

bool EnvComponent::isLastPointBeingMoved() const
{
    return getNumPoints() > 0 && pointUnderMouse == getNumPoints() - 1 && buttonDown;
}

void EnvComponent::setLastMousePosition (juce::Point<float> position)
{
    storePointerPosition (position.x, position.y);
}

//==============================================================================
double EnvComponent::snapXPosition (double t, double step) noexcept
{
    return step == 0.0 ? t : std::trunc (t * (1.0 / step) + 0.5) * step;
}

// Needs a yGridStep other than 0: there is no pass-through for it as in snapXPosition.
double EnvComponent::snapYPosition (double level) const noexcept
{
    return std::trunc (level * (1.0 / yGridStep) + 0.5) * yGridStep;
}

double EnvComponent::limitEnvAmplitude (double level) const noexcept
{
    return juce::jlimit (editableMin, editableMax, level);
}

// Counts the points at or before the pointer's time, which is also the index of the first point
// after it: the place where a new point is inserted and the end of the segment under the pointer.
// With points at 0, 1 and 3 and the pointer at 2 it returns 2; past the last point it returns the
// point count.
int EnvComponent::locateMouseX() const
{
    const auto* data = getEnvData();
    int count = 0;
    double time = 0.0;

    for (int i = 0; data != nullptr && i < getNumPoints(); ++i)
    {
        time += data[i].duration;

        if (time <= mouseTime)
            ++count;
    }

    return count;
}

// Remembers the values from before the drag, so that each step is worked out from them and
// rounding or limiting in one step never carries into the next. A nextStartDuration of -1 means
// that no point follows.
void EnvComponent::startMovingPoint (int index)
{
    const auto* data = getEnvData();

    if (data == nullptr || ! juce::isPositiveAndBelow (index, getNumPoints()))
        return;

    // The stored level, which is what a move writes back.
    startLevel = data[index].level;
    startDuration = data[index].duration;
    nextStartDuration = index + 1 < getNumPoints() ? data[index + 1].duration : -1.0;
}

// Time and level are worked out with the view range of this moment, so after a change of range
// they hold only once the position has been stored again.
void EnvComponent::storePointerPosition (double x, double y)
{
    mouseX = x;
    mouseY = y;
    mouseTime = xPixel2Unit (x);
    mouseLevel = yPixel2Unit (y);
}

void EnvComponent::recordDragStart()
{
    dragStartTime = mouseTime;
    dragStartLevel = mouseLevel;
    dragStartViewStart = viewStart;
    dragStartViewEnd = viewEnd;
    pressAnchor = { toPixel (mouseX), toPixel (mouseY) };
}

// The index must name a point: there is no check here. Callers change the copy and let an undo
// action write it, so the envelope itself is never altered outside its lock.
EnvPoint EnvComponent::copyOfPoint (int index) const
{
    return getEnvData()[index];
}

// Edits performed from here on belong to one undo step until the next call. A drag calls this
// once, at the press, which is why all its steps are undone together.
void EnvComponent::beginTransaction (const juce::String& name)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (name);
}

// Takes over the action. An action that refuses to run leaves the envelope as it was, and no
// result is passed on to the caller.
void EnvComponent::perform (juce::UndoableAction* action)
{
    if (undoManager != nullptr)
    {
        undoManager->perform (action);
        return;
    }

    // Without a history the edit still happens.
    std::unique_ptr<juce::UndoableAction> owned (action);
    owned->perform();
}

void EnvComponent::placeValueBox()
{
    if (! valueBoxOn || getEnvData() == nullptr)
    {
        valueBox->setVisible (false);
        return;
    }

    if (pointUnderMouse >= 0)
    {
        valueBox->setXY (getPointAbsolutePos (pointUnderMouse), getEnvData()[pointUnderMouse].level);
        valueBox->setTopLeftPosition (toPixel (xUnit2Pixel (getPointAbsolutePos (pointUnderMouse))),
                                      toPixel (yUnit2Pixel (getEnvData()[pointUnderMouse].level)) + 30);
        valueBox->setVisible (true);
    }
    else if (handleUnderMouse >= 0)
    {
        valueBox->setCurve (getEnvData()[handleUnderMouse].tension);
        valueBox->setTopLeftPosition (toPixel (mouseX), toPixel (mouseY) + 30);
        // During a tension drag the box is hidden, as it follows the pointer rather than the
        // handle.
        valueBox->setVisible (! buttonDown);
    }
    else
    {
        valueBox->setVisible (false);
    }
}

//==============================================================================
void EnvComponent::mouseMove (const juce::MouseEvent& e)
{
    if (menuShowing || getEnvData() == nullptr)
        return;

    storePointerPosition (e.position.x, e.position.y);
    determinePointUnderMouse();
    placeValueBox();

    if (pointUnderMouse >= 0)
        setMouseCursorInternal (oxGetCursor (OxMouseCursors::handPoint));
    else if (handleUnderMouse >= 0)
        setMouseCursorInternal (oxGetCursor (OxMouseCursors::upDownResizeLow));
    else if (e.y <= (int) (getHeight() * 0.75))
        setMouseCursorInternal (oxGetCursor (OxMouseCursors::normal));
}

void EnvComponent::mouseDown (const juce::MouseEvent& e)
{
    if (menuShowing)
        return;

    lastEventPosition = e.getPosition();
    buttonDown = true;
    // Stopped in mouseUp. While the button is held, the timer repeats the drag step at the last
    // position, so a key pressed or a view range changed under a resting mouse still takes effect.
    startTimer (repeatIntervalMs);

    if (getNumPoints() == 0)
        return;

    pressPosition = e.getPosition();
    mouseTime = xPixel2Unit (e.position.x);
    mouseLevel = yPixel2Unit (e.position.y);
    recordDragStart();
    determinePointUnderMouse();

    if (e.mods.isMiddleButtonDown())
    {
        // No edit.
    }
    else if (e.mods.isPopupMenu())
    {
        if (pointUnderMouse < 0 && handleUnderMouse >= 0)
        {
            // The tension belongs to the point that ends the segment under the pointer, which is
            // what locateMouseX finds. Past the last point there is no such segment and nothing is
            // reset.
            const int k = locateMouseX();

            if (k < getNumPoints())
            {
                auto point = copyOfPoint (k);
                point.tension = 0.0f;
                beginTransaction ("Envelope: Reset Tension of Point");
                perform (new UndoableAction_Env_Modify_Point (this, env, k, point));

                if (! e.mods.isLeftButtonDown())
                    determinePointUnderMouse();
            }
        }
        else if (pointUnderMouse >= 0)
        {
            juce::Component::SafePointer<EnvComponent> safeThis (this);
            showPointMenu (pointUnderMouse);

            if (safeThis == nullptr)
                return;
        }
    }
    else if (e.mods.isLeftButtonDown())
    {
        if (e.mods.isShiftDown())
        {
            rangeBand = true;
        }
        else if (pointUnderMouse >= 0)
        {
            // The step is opened before the first movement, and startMovingPoint keeps the values
            // that dragStep then measures from.
            beginTransaction ("Envelope: Move Point");
            startMovingPoint (pointUnderMouse);
        }
        else if (handleUnderMouse >= 0)
        {
            beginTransaction ("Envelope: Change Point Tension");
            // Lets the pointer travel past the screen's edge, so that a handle near the top or
            // bottom can still be bent over its full range. mouseUp switches this off again.
            e.source.enableUnboundedMouseMovement (true, false);
            draggingTension = true;
            startTension = getEnvData()[handleUnderMouse].tension;
        }
    }

    repaint();
    sendChangeMessage();
}

// The first point offers neither deletion nor a mode, because a mode shapes the segment leading to
// its point and the first point has none. An invalid index gives an empty menu.
juce::PopupMenu EnvComponent::createPointMenu (int i) const
{
    juce::PopupMenu menu;
    const int n = getNumPoints();

    if (! juce::isPositiveAndBelow (i, n))
        return menu;

    const auto& point = getEnvData()[i];
    menu.addSectionHeader ("Point " + juce::String (i + 1) + "/" + juce::String (n));

    if (! (lastPointLocked && i == n - 1))
        menu.addItem (deletePointItem, "Delete Point", i > 0);

    menu.addSeparator();

    // The item number carries the mode, and handlePointMenuResult subtracts the base to get it
    // back. It accepts numbers up to 99 above the base as modes, so other items must stay out of
    // that range.
    for (auto mode : menuModes)
        menu.addItem (modeItemBase + mode, EnvPointMode::getName (mode), i > 0, point.mode == mode);

    menu.addSeparator();
    menu.addItem (copyValueItem, "Copy Value");

    // A negative copiedLevel means that nothing has been copied yet.
    if (copiedLevel >= 0.0f)
        menu.addItem (pasteValueItem, "Paste Value " + juce::String (copiedLevel * 100.0f, 2) + "%");
    else
        menu.addItem (pasteValueItem, "Paste Value", false);

    return menu;
}

void EnvComponent::showPointMenu (int index)
{
    // The timer started by the press keeps running inside the menu's loop. With the hover index
    // cleared, its drag steps find no point to move; the menu works from the index passed in.
    pointUnderMouse = -1;
    auto menu = createPointMenu (index);

    juce::Component::SafePointer<EnvComponent> safeThis (this);
    // Makes the mouse handlers ignore events that arrive while the menu is open.
    menuShowing = true;
    const int result = menu.show();

    // Closing the editor from inside the menu's loop deletes the view.
    if (safeThis == nullptr)
        return;

    menuShowing = false;

    // The button that opened the menu was let go inside it, so no release comes here.
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
    {
        buttonDown = false;
        stopTimer();
    }

    handlePointMenuResult (index, result);
}

// A menu closed without a choice returns 0 in JUCE and should match none of the items, so an item
// must not be numbered 0.
void EnvComponent::handlePointMenuResult (int i, int result)
{
    // The envelope may have changed while the menu was open.
    if (! juce::isPositiveAndBelow (i, getNumPoints()))
        return;

    if (result == deletePointItem)
    {
        if (i > 0)
        {
            beginTransaction ("Envelope: Delete Point");
            perform (new UndoableAction_Env_Delete_Point (this, env, i));
        }
    }
    else if (result >= modeItemBase && result < modeItemBase + 100)
    {
        const int mode = result - modeItemBase;

        if (i > 0 && mode < EnvPointMode::numModes)
        {
            auto point = copyOfPoint (i);
            point.mode = (juce::uint8) mode;
            beginTransaction ("Envelope: Set Point Mode");
            perform (new UndoableAction_Env_Modify_Point (this, env, i, point));
        }
    }
    else if (result == copyValueItem)
    {
        copiedLevel = getEnvData()[i].level;
    }
    else if (result == pasteValueItem)
    {
        if (copiedLevel >= 0.0f)
        {
            auto point = copyOfPoint (i);
            point.level = copiedLevel;
            beginTransaction ("Envelope: Paste Point Value");
            perform (new UndoableAction_Env_Modify_Point (this, env, i, point));
        }
    }
}

void EnvComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (menuShowing)
        return;

    lastEventPosition = e.getPosition();
    dragStep (e.x, e.y, e.mods.isShiftDown(), e.mods.isMiddleButtonDown());
}

// There is no mouse event to ask here, so the modifier keys are read as they are now and the
// position is the one kept by the last press or drag.
void EnvComponent::timerCallback()
{
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    dragStep (lastEventPosition.x, lastEventPosition.y, mods.isShiftDown(), mods.isMiddleButtonDown());
}

// Shared by mouse drags and the timer. A range band or the middle button edits nothing; otherwise
// the handle found at the press decides between bending a curve and moving a point.
void EnvComponent::dragStep (int x, int y, bool shift, bool middle)
{
    if (getNumPoints() == 0)
        return;

    storePointerPosition (x, y);

    if (rangeBand || middle)
    {
        // Only shown.
    }
    else if (pointUnderMouse < 0 && handleUnderMouse >= 0)
    {
        const int h = handleUnderMouse;

        if (h < getNumPoints())
        {
            double dy = y - pressPosition.y;
            const double previousLevel = h > 0 ? getEnvData()[h - 1].level : 0.0;

            // Up always bends the curve toward its later end.
            if (previousLevel > getEnvData()[h].level)
                dy = -dy;

            auto point = copyOfPoint (h);
            // One pixel changes the tension by 0.01, measured from the press: from 0, moving up 30
            // pixels gives 0.3 on a rising segment and -0.3 on a falling one. The result stays
            // within -1 and 1.
            point.tension = (float) juce::jlimit (-1.0, 1.0, startTension - 0.01 * dy);
            perform (new UndoableAction_Env_Modify_Point (this, env, h, point));
        }
    }
    else if (pointUnderMouse >= 0)
    {
        movePoint (pointUnderMouse, y, shift);
    }

    placeValueBox();
    repaint();
    sendChangeMessage();
}

// The level follows the distance from the press, so a point grabbed off its centre does not jump.
// The time follows the pointer itself and becomes a duration by subtracting the predecessor's
// time. Holding shift turns snapping off.
void EnvComponent::movePoint (int p, int y, bool shift)
{
    const int n = getNumPoints();

    if (! juce::isPositiveAndBelow (p, n))
        return;

    // In a plot 100 pixels high showing levels 0 to 1, moving up 25 pixels adds 0.25 to the level
    // from the press, limited to the editable range.
    double level = limitEnvAmplitude (startLevel - (y - pressPosition.y) * (viewTop - viewBottom) / getPlotArea().h);
    double t = juce::jmax (0.0, mouseTime);

    if (! shift)
    {
        t = snapXPosition (t, snapX);

        if (snapY)
            level = (float) snapYPosition (level);
    }

    if (p > 0)
        t -= getPointAbsolutePos (p - 1);

    // The first point stays where it is, and so does the last one when it is locked, in level as
    // well as in time.
    if (p == 0 || (lastPointLocked && p == n - 1))
        return;

    // Only this point's duration changes, so all later points shift along with it. The last point
    // always takes this way, as there is no follower to give time to or take it from.
    if (slidingPointMove || nextStartDuration < 0.0 || p == n - 1)
    {
        auto point = copyOfPoint (p);
        point.duration = juce::jmax (0.0, t);
        point.level = (float) level;
        perform (new UndoableAction_Env_Modify_Point (this, env, p, point));
        return;
    }

    // The two durations share a fixed total, so the following point and all later ones keep their
    // times. With durations 1 and 2 at the press, a time of 2.5 after the predecessor gives 2.5
    // and 0.5, and a time of 4 is limited to 3 and 0.
    const double total = startDuration + nextStartDuration;
    const double d = juce::jlimit (0.0, juce::jmax (0.0, total), t);

    auto point = copyOfPoint (p);
    point.duration = d;
    point.level = (float) level;

    auto next = copyOfPoint (p + 1);
    next.duration = total - d;

    perform (new UndoableAction_Env_Modify_Two_Points (this, env, p, point, next));
}

// The timer and the button state are reset before the check for points, because mouseDown sets
// them even on an empty envelope.
void EnvComponent::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();
    buttonDown = false;

    if (getNumPoints() == 0)
        return;

    // In a JUCE mouseUp the event's modifiers still include the button that was just released.
    if (e.mods.isLeftButtonDown())
    {
        rangeBand = false;

        if (draggingTension)
        {
            draggingTension = false;
            e.source.enableUnboundedMouseMovement (false);

            if (handleUnderMouse > 0)
                juce::Desktop::setMousePosition (e.getMouseDownScreenPosition());
        }

        pointUnderMouse = handleUnderMouse = -1;
        valueBox->setVisible (false);
    }

    repaint();

    if (listener != nullptr)
        listener->envComponentEnvMouseUp (this);
}

void EnvComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (getNumPoints() == 0 || menuShowing)
        return;

    // The framework sends the double-click after the second release, which has
    // forgotten the handle under the mouse: find it again where the pointer is.
    determinePointUnderMouse();

    if (pointUnderMouse < 0)
        addPoint (e);
    else
        deletePointUnderMouse();
}

void EnvComponent::addPoint (const juce::MouseEvent& e)
{
    const double t = snapXPosition (mouseTime, snapX);
    const double level = snapY ? snapYPosition (mouseLevel) : mouseLevel;
    const int k = locateMouseX();
    const double previousTime = k > 0 ? getPointAbsolutePos (k - 1) : 0.0;

    // Snapping can land the new point before its predecessor or past its successor; it
    // stays between them. The envelope would cut a negative duration to 0 by itself, but
    // then undoing the add would hand the successor the wrong duration back.
    const double room = k < getNumPoints() ? getEnvData()[k].duration : std::numeric_limits<double>::max();

    EnvPoint point;
    point.mode = newPointMode;
    point.duration = juce::jlimit (0.0, juce::jmax (0.0, room), t - previousTime);
    point.level = (float) level;

    beginTransaction ("Envelope: Add Point");
    perform (new UndoableAction_Env_Add_Point (this, env, k, point));

    pointUnderMouse = k;
    // Must come after the insertion: it reads the new point's duration and what is left of its
    // successor's, and the drag step below divides the sum of the two.
    startMovingPoint (k);
    setMouseCursorInternal (oxGetCursor (OxMouseCursors::handPoint));
    embeddingComponent->updateMouseCursor();

    // The move steps of the same click join the transaction, and bring the level into
    // the editable range.
    mouseDrag (e);
}

void EnvComponent::deletePointUnderMouse()
{
    determinePointUnderMouse();

    // The first point cannot be removed this way, and at least two points remain.
    if (pointUnderMouse > 0 && getNumPoints() >= 3)
    {
        beginTransaction ("Envelope: Delete Point");
        perform (new UndoableAction_Env_Delete_Point (this, env, pointUnderMouse));
    }
}

// Changes the envelope directly, without an undo step. It therefore takes the lock itself and runs
// Update before letting go, as the undo actions do, so a reader under the lock never meets
// outdated derived values.
void EnvComponent::deletePoint (int index)
{
    if (index < 0 || getNumPoints() <= 2 || index >= getNumPoints())
        return;

    {
        const ScopedOptionalLock sl (env->getCriticalSection());
        env->deletePoint (index);
        env->Update();
    }

    determinePointUnderMouse();
    repaint();
}

// A wheel movement that is not used for zooming goes to the base class, which passes it to the
// parent, so an enclosing component can still scroll.
void EnvComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! wheelStep (e, wheel.deltaY))
        juce::Component::mouseWheelMove (e, wheel);
}

bool EnvComponent::wheelStep (const juce::MouseEvent& e, float deltaY)
{
    if (! mouseWheelEnabled || deltaY == 0.0f)
        return false;

    storePointerPosition (e.position.x, e.position.y);
    recordDragStart();

    // The factor scales the distances from the pointer to both edges, so the time under the
    // pointer stays in place. From 0 to 8 with the pointer at 2, zooming in gives 1 to 5: the
    // pointer is a quarter of the way along in both.
    const double f = deltaY > 0.0f ? 0.5 : 2.0;
    const double m = mouseTime;
    double start = m + (viewStart - m) * f, end = m + (viewEnd - m) * f;

    // A range that would begin before 0 is moved right as a whole, which keeps its length.
    if (start < 0.0)
    {
        end -= start;
        start = 0.0;
    }

    // Cut at the envelope's end, but never down to an empty range.
    const double lastTime = getLastPointTime();

    if (end > lastTime && lastTime > start)
        end = lastTime;

    double bottom = viewBottom, top = viewTop;

    // With the command key the levels zoom around the pointer by the same factor and are kept
    // between 0 and 1; otherwise the listener gets the present vertical range back.
    if (e.mods.isCommandDown())
    {
        const double v = mouseLevel;
        bottom = v + (viewBottom - v) * f;
        top = v + (viewTop - v) * f;

        if (bottom < 0.0)
        {
            top -= bottom;
            bottom = 0.0;
        }

        if (top > 1.0 && bottom < 1.0)
            top = 1.0;
    }

    if (listener != nullptr)
        listener->envComponentEnvZoom (this, start, end, bottom, top);

    return true;
}

//==============================================================================
bool EnvComponent::loadFromFile (const juce::File& file)
{
    // The model's loader reads and checks the whole file before it takes the
    // envelope's lock, and takes it only to swap the new points in.
    if (env == nullptr || ! env->loadFromFile (file))
        return false;

    // The loaded envelope may have fewer points, so indices found in the old one must not be used
    // again.
    pointUnderMouse = handleUnderMouse = -1;
    zoomFull();
    return true;
}

bool EnvComponent::saveToFile (const juce::File& file)
{
    if (env == nullptr)
        return false;

    // Written to memory first: a failure here touches no file, and the full size is known for the
    // length check after writing.
    juce::MemoryOutputStream state;

    if (! env->writeToStream (&state))
        return false;

    // Written beside the target and moved over it only once complete, so a failure
    // (a full disk, a quota) leaves the old file as it was.
    juce::TemporaryFile temporary (file);

    {
        // The inner block closes the stream before the file is measured and moved, since some
        // systems refuse to replace or move a file that is still open.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (state.getData(), state.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // A write cut short by a size limit reports no error: only the length tells.
    if (temporary.getFile().getSize() != (juce::int64) state.getDataSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

bool EnvComponent::loadFromFileOrWarn (const juce::File& file)
{
    if (loadFromFile (file))
        return true;

    // The message is shown asynchronously, so this returns at once and does not wait for the user.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Warning"),
                                            "The envelope could not be loaded from \"" + file.getFullPathName()
                                                + "\": it is not an envelope state file this version can read.");
    return false;
}

// Accepts exactly one file. The path is tested before a juce::File is made from it, because that
// class expects an absolute path.
bool EnvComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File::isAbsolutePath (files[0])
        && Env::isEnvelopeStateFile (juce::File (files[0]));
}

void EnvComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (isInterestedInFileDrag (files))
        loadFromFileOrWarn (juce::File (files[0]));
}
