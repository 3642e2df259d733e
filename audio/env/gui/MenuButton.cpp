/*
 * Paints a ring and a right-pointing triangle in place of the usual button look, and requests a
 * repaint once the base class has handled a mouse event.
 */
#include "audio/env/gui/MenuButton.h"

MenuButton::MenuButton (const juce::String& name)
    : juce::TextButton (name, {})
{
}

void MenuButton::drawTriangle (juce::Graphics& g, int centreY, int left, int size, bool pointingLeft)
{
    for (int i = 0; i < size; ++i)
    {
        const int x = pointingLeft ? left + i : left + size - i;
        // Without the half pixels the tip column, i = 0, would have no height.
        g.drawVerticalLine (x, (float) centreY - (float) i - 0.5f, (float) centreY + (float) i + 0.5f);
    }
}

void MenuButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colours::grey);
    g.drawEllipse (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f, 1.0f);
    // The triangle scales with the height alone: 24 gives left 9 and size 6, so the tip is at x =
    // 15 and the tallest column at x = 10.
    drawTriangle (g, getHeight() / 2, 3 * getHeight() / 8, getHeight() / 4, false);
}

void MenuButton::mouseEnter (const juce::MouseEvent& e)   { juce::TextButton::mouseEnter (e); repaint(); }
void MenuButton::mouseExit (const juce::MouseEvent& e)    { juce::TextButton::mouseExit (e);  repaint(); }
void MenuButton::mouseDown (const juce::MouseEvent& e)    { juce::TextButton::mouseDown (e);  repaint(); }
void MenuButton::mouseUp (const juce::MouseEvent& e)      { juce::TextButton::mouseUp (e);    repaint(); }
