#pragma once

#include "gui/look_and_feel/SMLookAndFeel.h"

/**
    The application's look-and-feel: grey, bevelled buttons with a one-pixel dark frame
    and softened corners, light text over a dark copy one pixel above it, popup menus
    with an orange highlight, scroll bars with grips on thumbs that can be resized,
    shaded knobs and round slider thumbs, etched group outlines and tabs.

    Its palette lives under colour ids of its own, below the framework's range, so
    that other components can read the same greys through findColour:

        0 .. 6      greys from black to white (genericColour0 .. genericColour6)
        256 .. 258  orange, yellow and red accents
        80 .. 83    the scroll bars' lines, grips, background and thumb

    The drawing reads cached copies of ids 0 .. 6 and 256 .. 258: after changing one of
    those, call updateGenericColours for the drawing to follow.

    Buttons whose component name begins with "sm_" (the document window's buttons)
    keep the song-manager drawing of the base class, and so does the title bar.
    Message thread only.
*/
class SlateLookAndFeel : public SMLookAndFeel
{
public:
    enum ColourIds
    {
        genericColour0 = 0,     // frames and outlines
        genericColour1 = 1,     // text shadow, popup-menu text, tick-box frame
        genericColour2 = 2,     // button, combo-box and back-tab face; scroll-bar buttons
        genericColour3 = 3,     // front tab, group outline; a menu bar's background
        genericColour4 = 4,     // text, scroll-bar arrows
        genericColour5 = 5,     // popup-menu background
        genericColour6 = 6,     // light lines of the combo box's groove

        scrollBarLinesColourId = 80,        // track lines and thumb frame
        scrollBarGripColourId = 81,         // thumb inner frame and light grip lines
        scrollBarBackgroundColourId = 82,
        scrollBarThumbColourId = 83,        // thumb fill; darker for the dark grip lines

        accentColour0 = 256,    // popup-menu highlight, tick mark
        accentColour1 = 257,
        accentColour2 = 258
    };

    SlateLookAndFeel();
    ~SlateLookAndFeel() override;

    /** Reloads the cached greys and accents from their ids, and sets the framework
        colours that follow them (tab outline, combo-box text) and the scroll-bar
        colours (fixed values, not derived from the greys). */
    void updateGenericColours();

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOverButton, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    /** Square buttons as thick as the bar. */
    int getScrollbarButtonSize (juce::ScrollBar&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    /** Filled with the bar's own colour 3 when it has one: a bar can let what lies
        behind it show through by setting that to transparent. */
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;

    /** A round shaded button at the slider's position, whatever the slider's style. */
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;

    int getTabButtonSpaceAroundImage() override;
    int getTabButtonOverlap (int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    /** Nothing: drawTabButton draws the text. */
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    //==============================================================================
    /** The four edges of the integer rectangle without their corners in the colour,
        then the four corners and the four pixels diagonally inside them in the colour
        with its alpha multiplied by cornerAlpha: a frame with softened corners. */
    static void drawRoundedRect (juce::Graphics&, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha);

    /** drawRoundedRect, then the inside filled in the full colour. */
    static void fillRoundedRect (juce::Graphics&, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha);

    /** A shaded round button of this radius centred there: a dark shadow, a darker
        disc a little lower, and two vertical gradients from light to dark. */
    static void drawRoundShadedButton (juce::Graphics&, float centreX, float centreY, float radius);

    /** A one-pixel raised bevel (black at darkAlpha right and bottom, white at
        lightAlpha left and top), or a sunken one with inset. Nothing when w or h is
        below 2. */
    static void drawBevel (juce::Graphics&, int x, int y, int w, int h, bool inset, float darkAlpha, float lightAlpha);

    /** A square that brightens towards its bottom, framed in black one pixel inside. */
    void drawBox (juce::Graphics&, int x, int y, int size);

    //==============================================================================
    /** What the rotary slider's drawing is made of, from the slider's bounds. */
    struct KnobGeometry
    {
        float centreX, centreY;
        float trackRadius;          // floor (0.4 width) + 0.5
        float trackOutlineWidth;    // floor (0.04 trackRadius): none below a radius of 25
        float shadowRadius;         // the dark ring around the knob
        float knobRadius;
        float dotRadius;            // a tenth of the knob's, within 1.5 .. 2.6666667
        float dotDistance;          // from the centre to the dot's centre
    };

    static KnobGeometry getKnobGeometry (int x, int y, int width, int height);

private:
    juce::Colour g0, g1, g2, g3, g4, g5, g6;
    juce::Colour a256;
    [[maybe_unused]] juce::Colour a257, a258;   // cached with the others; no drawing here uses them

    JUCE_DECLARE_NON_COPYABLE (SlateLookAndFeel)
};
