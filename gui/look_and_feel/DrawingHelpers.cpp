#include "gui/look_and_feel/DrawingHelpers.h"

void drawTriangle (juce::Graphics& g, int x, int y, int w, int h, int direction)
{
    // In 64 bits, so that no box is too large to take three times its size.
    const int s = (int) ((3 * (juce::int64) juce::jmin (w, h)) / 5);

    // Each line spans whole pixels when the box's size is odd, and ends on half
    // pixels (anti-aliased) when it is even.
    if (direction == triangleUp || direction == triangleDown)
    {
        const float cx = (float) x + 0.5f * (float) w;
        const int topRow = y + (h - s) / 2;

        for (int i = 0; i < s; ++i)
        {
            const int row = direction == triangleUp ? topRow + i : topRow + s - 1 - i;
            g.drawHorizontalLine (row, cx - 0.5f - (float) i, cx + 0.5f + (float) i);
        }
    }
    else
    {
        const float cy = (float) y + 0.5f * (float) h;
        const int firstColumn = x + (w - s) / 2;

        for (int i = 0; i < s; ++i)
        {
            const int column = direction == triangleRight ? firstColumn + s - i : firstColumn + i;
            g.drawVerticalLine (column, cy - 0.5f - (float) i, cy + 0.5f + (float) i);
        }
    }
}

void drawTriangleBeveled (juce::Graphics& g, int x, int y, int w, int h, int direction, juce::Colour colour)
{
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    drawTriangle (g, x, y, w, h, direction);

    g.setColour (colour);
    drawTriangle (g, x, y + 1, w, h, direction);
}
