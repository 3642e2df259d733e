/*
 * Paints the keyboard strip and its labels, and tracks one highlighted key. The key comes either
 * from the pointer over this component or from outside through setHighlightedKey, and paint turns
 * it into a name. The two free drawing functions hold no state, so the bars' background uses the
 * same keyboard.
 */
#include "audio/zones/gui/ZoneEditorPiano.h"

#include "misc/utils.h"

namespace
{
    constexpr int numKeys = 128;
    constexpr int labelHeight = 10;

    bool isWhiteKey (int key)
    {
        // The remainder is the key's place in its octave, with C as 0: key 60 gives 0 and is
        // white, key 61 gives 1 and is black.
        switch (key % 12)
        {
            case 0: case 2: case 4: case 5: case 7: case 9: case 11: return true;
            default: return false;
        }
    }
}

//==============================================================================
void drawKey (juce::Graphics& g, int x, int y, int width, int height, bool isWhite,
              juce::Colour blackKeyColour, juce::Colour whiteKeyColour)
{
    g.setColour (isWhite ? whiteKeyColour : blackKeyColour);
    g.fillRect (x, y, width, height);
    g.setColour (juce::Colours::grey);
    g.drawVerticalLine (x, (float) y, (float) (y + height));
}

void drawMiniPiano (juce::Graphics& g, int x, int y, int width, int height,
                    juce::Colour blackKeyColour, juce::Colour whiteKeyColour)
{
    // Whole pixels only: a width of 700 gives 5 a key, so the keys cover 640 and the rest stays
    // unpainted.
    const int keyWidth = width / numKeys;

    for (int key = 0; key < numKeys; ++key)
        drawKey (g, x + keyWidth * key, y, keyWidth, height, isWhiteKey (key), blackKeyColour, whiteKeyColour);

    g.setColour (juce::Colours::black);
    g.drawHorizontalLine (y, 0.0f, (float) width);
}

//==============================================================================
void ZoneEditorPiano::setHighlightedKey (int key)
{
    // Pointer moves within one key cause no repaint.
    if (key != highlightedKey)
    {
        highlightedKey = key;
        repaint();
    }
}

void ZoneEditorPiano::mouseMove (const juce::MouseEvent& e)
{
    setHighlightedKey (e.x / keyWidth);
}

void ZoneEditorPiano::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void ZoneEditorPiano::mouseExit (const juce::MouseEvent&)
{
    setHighlightedKey (-1);
}

void ZoneEditorPiano::resized()
{
    // At least 1, because mouseMove divides by it.
    keyWidth = juce::jmax (1, getWidth() / numKeys);
}

void ZoneEditorPiano::drawLabel (juce::Graphics& g, int key, const juce::String& text) const
{
    // Uses the font and colour the caller has set. The text box is 10 keys wide, so it ends before
    // the next octave label 12 keys on.
    g.drawText (text, key * keyWidth + 2, 0, 10 * keyWidth, labelHeight, juce::Justification::centredLeft, false);
    g.drawVerticalLine (key * keyWidth, 0.0f, (float) labelHeight);
}

void ZoneEditorPiano::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::grey);
    g.setFont (juce::Font ((float) labelHeight));
    g.setColour (juce::Colours::black);

    // The highlighted key's name takes the place of the octave labels next to it.
    for (int octave = 0; octave < 12; ++octave)
    {
        const int key = octave * 12;

        // The range spans twelve keys and so holds one multiple of 12, which means one label gives
        // way: key 64 covers 58 to 69 and drops the label at 60, key 67 covers 61 to 72 and drops
        // the one at 72.
        if (highlightedKey >= 0 && key >= highlightedKey - 6 && key <= highlightedKey + 5)
            continue;

        drawLabel (g, key, "C" + juce::String (octave));
    }

    drawMiniPiano (g, 0, labelHeight, getWidth(), 20, juce::Colours::black, juce::Colours::white);

    if (highlightedKey >= 0)
    {
        g.setColour (juce::Colours::black);
        // Shown two octaves up, so that the name matches the octave labels (key 60 is C5).
        drawLabel (g, highlightedKey, noteToString (highlightedKey + 24));
    }
}
