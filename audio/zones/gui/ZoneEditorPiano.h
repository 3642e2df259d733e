#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Draws a keyboard of 128 keys, each width / 128 pixels wide (whole pixels), with
    a grey line at each key's left edge and a black line along the top. */
void drawMiniPiano (juce::Graphics& g, int x, int y, int width, int height,
                    juce::Colour blackKeyColour, juce::Colour whiteKeyColour);

/** One key of drawMiniPiano: filled in its colour, a grey line at its left edge. */
void drawKey (juce::Graphics& g, int x, int y, int width, int height, bool isWhite,
              juce::Colour blackKeyColour, juce::Colour whiteKeyColour);

//==============================================================================
/**
    The small piano above the zone bars, with an octave label every twelve keys.
    The key under the pointer, here or over the bars, is highlighted with its name,
    and the octave labels near it step aside.
*/
class ZoneEditorPiano : public juce::Component
{
public:
    ZoneEditorPiano() = default;

    /** -1 for none. */
    void setHighlightedKey (int key);
    int getHighlightedKey() const noexcept          { return highlightedKey; }
    int getKeyWidth() const noexcept                { return keyWidth; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int height = 25;

private:
    void drawLabel (juce::Graphics& g, int key, const juce::String& text) const;

    int highlightedKey = -1;
    int keyWidth = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneEditorPiano)
};
