#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PianoRollView;

//==============================================================================
/**
    The ruler above the note grid: the number of every fourth beat of the grid's visible
    time range, and the grid's play locator repeated, so that the play position can be
    followed above the notes.
*/
class PianoRollMeter : public juce::Component
{
public:
    static const juce::Colour backgroundColour;
    static const juce::Colour textColour;

    explicit PianoRollMeter (PianoRollView* grid);
    ~PianoRollMeter() override;

    /** Null for none: the ruler is then plain. */
    void setPianoRollView (PianoRollView* grid);

    void paint (juce::Graphics& g) override;

private:
    PianoRollView* grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollMeter)
};

//==============================================================================
/**
    The colours of a framed panel (the resizer bar, the velocity lane's side panel):
    the look-and-feel's grey 3 filled, a black outer and a faint white inner one-pixel
    frame, each replaced by the colour of its id where the panel itself sets one.
*/
struct FramedPanelColours
{
    enum ColourIds
    {
        fillColourId = 0x2c,
        innerBorderColourId = 0x2d,
        outerBorderColourId = 0x2e
    };

    /** The defaults, the fill as the panel finds it. */
    void initFrom (const juce::Component& panel);
    /** The defaults, then the colours the panel sets on itself. */
    void update (const juce::Component& panel);
    void paint (juce::Graphics& g, int width, int height) const;

    juce::Colour fill, outerBorder, innerBorder;
};

//==============================================================================
/**
    The bar between the note grid and the lower lane. It only paints itself: its owner
    gives it the up-down cursor and moves it, the grid and the lane when it is dragged.
*/
class PianoRollResizer : public juce::Component
{
public:
    PianoRollResizer();
    ~PianoRollResizer() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;

    const FramedPanelColours& getColours() const noexcept     { return colours; }

private:
    FramedPanelColours colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollResizer)
};
