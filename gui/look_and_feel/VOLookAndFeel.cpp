#include "gui/look_and_feel/VOLookAndFeel.h"

#include <cmath>

namespace
{
    /** Beats beyond this (about 16.7 million) are taken as a caller's mistake: within
        it, truncating a beat to int and counting four lines per beat cannot overflow. */
    constexpr double largestBeat = 1 << 24;

    bool isForwardBeatRange (double startBeat, double endBeat)
    {
        return std::isfinite (startBeat) && std::isfinite (endBeat)
            && std::abs (startBeat) <= largestBeat && std::abs (endBeat) <= largestBeat
            && endBeat > startBeat;
    }

    double beatToX (double beat, double startBeat, double endBeat, int width)
    {
        return width * (beat - startBeat) / (endBeat - startBeat);
    }

    /** The beats whose x may lie in [left, right), with a pixel to spare each side for
        the truncation of x, and never wider than the range itself (give or take a beat).
        A zoomed-in piano roll is far wider than the part it shows: beats far outside
        the clip are then not even visited. */
    juce::Range<double> beatsBetween (double startBeat, double endBeat, int width, int left, int right)
    {
        const juce::Range<double> whole (startBeat - 1.0, endBeat + 1.0);

        if (width <= 0 || right <= left)
            return whole;

        const double beatsPerPixel = (endBeat - startBeat) / width;
        return whole.getIntersectionWith ({ startBeat + (left - 1.0) * beatsPerPixel,
                                            startBeat + (right + 1.0) * beatsPerPixel });
    }

    /** The first multiple of `every` at or after `value` (every >= 1). */
    juce::int64 firstMultipleFrom (juce::int64 value, juce::int64 every)
    {
        const auto remainder = ((value % every) + every) % every;
        return remainder == 0 ? value : value + every - remainder;
    }

    /** Half the width of a beat number's box. */
    constexpr int meterLabelHalfWidth = 20;

    constexpr int flagWidth = 8;
    constexpr int flagHeight = 9;
    constexpr int firstGlyphRow = 2;
    constexpr int numGlyphRows = 5;

    /** The letters of the locator kinds: rows 2 .. 6 of the flag, columns 0 .. 7 from
        its left edge, '#' for a pixel in the glyph colour. */
    const char* const locatorGlyphs[3][numGlyphRows] =
    {
        { "..#.....",       // L
          "..#.....",
          "..#.....",
          "..#.....",
          "..####.." },

        { "..###...",       // R
          "..#..#..",
          "..#.#...",
          "..#..#..",
          "..#..#.." },

        { "...###..",       // S
          "..#.....",
          "...##...",
          ".....#..",
          "..###..." },
    };
}

//==============================================================================
void VOLookAndFeel::drawSelector (juce::Graphics& g, float x1, float y1, float x2, float y2,
                                  juce::Colour fillColour, juce::Colour outlineColour)
{
    if (x2 < x1)
        std::swap (x1, x2);

    if (y2 < y1)
        std::swap (y1, y2);

    const float w = x2 - x1;
    const float h = y2 - y1;
    const float cornerSize = 10.0f;

    g.setColour (fillColour);
    g.fillRoundedRectangle (x1, y1, w, h, cornerSize);

    g.setColour (outlineColour);
    g.drawRoundedRectangle (x1, y1, w, h, cornerSize, juce::jmin (3.0f, w));
}

void VOLookAndFeel::drawHorizontalGrid (juce::Graphics& g, double startBeat, double endBeat, int width, int height,
                                        juce::Colour beatColour, juce::Colour barColour)
{
    if (! isForwardBeatRange (startBeat, endBeat))
        return;

    const auto clip = g.getClipBounds();
    const int left = clip.getX();
    const int right = clip.getRight();
    const auto quarterColour = beatColour.withAlpha (0.25f);

    const auto visible = beatsBetween (startBeat, endBeat, width, left, right);
    const int firstLine = juce::jmax ((int) startBeat * 4, (int) std::floor (visible.getStart() * 4.0));
    const int lastLine = juce::jmin (((int) endBeat + 1) * 4 - 1, (int) std::ceil (visible.getEnd() * 4.0));

    // Zoomed far out, many lines fall into one column: the column is drawn once, as the
    // strongest of them (bar over beat over quarter), so the cost follows the width.
    enum Rank { none = -1, quarter, beat, bar };
    int pendingX = 0;
    Rank pending = none;

    const auto drawPending = [&]
    {
        if (pending == none)
            return;

        g.setColour (pending == bar ? barColour : (pending == beat ? beatColour : quarterColour));
        g.drawVerticalLine (pendingX, 0.0f, (float) height);

        if (pending == bar)
            g.drawVerticalLine (pendingX + 1, 0.0f, (float) height);
    };

    for (int i = firstLine; i <= lastLine; ++i)
    {
        const Rank rank = i % 16 == 0 ? bar : (i % 4 == 0 ? beat : quarter);
        const int xi = (int) beatToX (i / 4.0, startBeat, endBeat, width);

        // x grows with i on a grid drawn left to right: nothing further is in the clip.
        if (xi >= right && width >= 0)
            break;

        if (xi < left || xi >= right)
            continue;

        if (pending != none && xi == pendingX)
        {
            pending = juce::jmax (pending, rank);
            continue;
        }

        drawPending();
        pendingX = xi;
        pending = rank;
    }

    drawPending();
}

void VOLookAndFeel::drawLoopLocator (juce::Graphics& g, int x, int y, int height, int kind,
                                     juce::Colour lineColour, juce::Colour glyphColour)
{
    g.setColour (lineColour);
    g.drawVerticalLine (x, (float) y, (float) (y + height));

    if (kind != loopStartLocator && kind != loopEndLocator && kind != letterSLocator)
        return;

    const int flagX = kind == loopEndLocator ? x - flagWidth : x;
    g.fillRect (flagX, y, flagWidth, flagHeight);

    g.setColour (glyphColour);

    for (int row = 0; row < numGlyphRows; ++row)
        for (int column = 0; column < flagWidth; ++column)
            if (locatorGlyphs[kind][row][column] == '#')
                g.fillRect (flagX + column, y + firstGlyphRow + row, 1, 1);
}

void VOLookAndFeel::drawMeter (juce::Graphics& g, double startBeat, double endBeat, int width, int height, int every)
{
    if (! isForwardBeatRange (startBeat, endBeat) || every < 1)
        return;

    // Only numbers whose box reaches into the clip.
    const auto clip = g.getClipBounds();
    const int left = clip.getX() - meterLabelHalfWidth;
    const int right = clip.getRight() + meterLabelHalfWidth;
    const auto visible = beatsBetween (startBeat, endBeat, width, left, right);

    const juce::int64 firstBeat = juce::jmax ((juce::int64) startBeat, (juce::int64) std::floor (visible.getStart()));
    const juce::int64 lastBeat = juce::jmin ((juce::int64) endBeat, (juce::int64) std::ceil (visible.getEnd()));

    for (auto beat = firstMultipleFrom (firstBeat, every); beat <= lastBeat; beat += every)
    {
        const int xb = (int) beatToX ((double) beat, startBeat, endBeat, width);

        if (xb <= left || xb >= right)
            continue;

        g.drawText (juce::String (beat), xb - meterLabelHalfWidth, 0, 2 * meterLabelHalfWidth, height,
                    juce::Justification::centred, false);
    }
}
