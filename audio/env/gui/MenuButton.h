#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The small round button that opens a frame's menu: a grey ring with a triangle
    pointing right. Its text names it for accessibility and is not drawn.
*/
class MenuButton : public juce::TextButton
{
public:
    explicit MenuButton (const juce::String& name);

    /** Draws a filled triangle, one column per pixel: for i = 0 .. size - 1, a column
        of 2i + 1 pixels around centreY at left + size - i (or left + i, pointing left). */
    static void drawTriangle (juce::Graphics& g, int centreY, int left, int size, bool pointingLeft);

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    // Every change of the mouse state shows.
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuButton)
};
