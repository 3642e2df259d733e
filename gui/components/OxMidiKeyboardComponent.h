#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

/**
    The on-screen piano: the framework's MIDI keyboard (key geometry, playing with the
    mouse, note labels, octave scrolling) drawn in the application's colours, with
    flat keys, an extra blank white key after the last one, and wider scroll buttons
    that stand one pixel past the keyboard's ends.

    The framework keeps its layout state to itself: the black key length and the
    button width go through its public setters, and its two scroll buttons are placed
    again after its own layout. The key offset cannot be reached, so the framework's
    own stays: the first visible key starts at the keyboard's left edge, under the down
    button while the buttons show, rather than just after it.
*/
class OxMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    OxMidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation);

    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;
    void drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed,
                           bool movesOctavesUp) override;

    void resized() override;

    /** Whether the buttons may show when the keys do not fit. The framework has no
        getter for this switch, and the layout needs it. */
    void setScrollButtonsVisible (bool canScroll);
    bool canScrollButtonsShow() const noexcept          { return scrollingAllowed; }

    /** The framework's button that scrolls up (or down) an octave. */
    juce::Component& getScrollButton (bool movesOctavesUp) const noexcept;

    /** The length of all the keys of the range, from the first key's start. */
    float getRangeLength() const;

    static constexpr int maxScrollButtonWidth = 21;
    static constexpr float blackKeyLengthRatio = 0.7f;

    static inline const juce::Colour whiteKeyFace { 242, 242, 242 };
    static inline const juce::Colour whiteKeyEdge { 147, 147, 147 };
    static inline const juce::Colour blackKeyRim { 178, 178, 178 };
    static inline const juce::Colour blackKeyOutline { 0, 0, 0 };
    static inline const juce::Colour blackKeyFace { 47, 55, 57 };
    static inline const juce::Colour buttonBackground { 93, 98, 102 };
    static inline const juce::Colour buttonInnerFrame { 113, 119, 125 };
    static inline const juce::Colour buttonSideLines { 46, 49, 51 };
    static inline const juce::Colour buttonArrow { 240, 240, 240 };

private:
    void drawWhiteKeyFace (juce::Graphics&, juce::Rectangle<int> key, juce::Colour face) const;
    void placeScrollButtons (bool shown, int size);

    juce::Component& scrollDown;
    juce::Component& scrollUp;
    bool scrollingAllowed = true;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE (OxMidiKeyboardComponent)
};
