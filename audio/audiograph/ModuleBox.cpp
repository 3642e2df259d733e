/*
 * Paints a module's box from back to front, so that the name lies on the shaded header and the
 * frame on the fill. The overload that takes a module picks the icon and works out the zoomed
 * size, leaves the box to the overload that takes plain numbers, and puts the icon on top last.
 * The context keeps the colour and font set here, so a caller must set its own afterwards.
 */
#include "audio/audiograph/ModuleBox.h"

#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"

namespace
{
    constexpr int iconSize = 26;

    /** The icon glyph of the module's kind, or nothing. */
    const char* iconFor (const VOXE::Module& module)
    {
        if (dynamic_cast<const PianoRollModule*> (&module) != nullptr)
            return "1";

        return module.isGraph() ? "0" : nullptr;
    }
}

int moduleBoundsToPixels (float value)
{
    // The test for a finite number comes first because a NaN passes through jlimit unchanged, and
    // casting it to int is undefined. An infinity gives 0 too, not the limit; 99.9 gives 99.
    return std::isfinite (value) ? (int) juce::jlimit (-16384.0f, 16384.0f, value) : 0;
}

void drawRoundedRect (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha)
{
    SlateLookAndFeel::drawRoundedRect (g, x, y, w, h, colour, cornerAlpha);
}

void drawBottomRightShadow (juce::Graphics& g, int x, int y, int w, int h, int size)
{
    for (int i = 0; i < size; ++i)
    {
        // With size 3 the alphas going outwards are 0.25, 0.1875 and 0.125, so even the outermost
        // line is visible.
        g.setColour (juce::Colours::black.withAlpha ((float) (size - i + 1) * 0.25f / (float) (size + 1)));
        g.fillRect (x + w + i, y + i, 1, h - i);
        // The column above stops at the bottom edge and this row fills the corner, one pixel
        // shorter at both ends each time, so no pixel is darkened twice.
        g.fillRect (x + i, y + h + i, w + size - 2 * i - 1, 1);
    }
}

void drawModule (juce::Graphics& g, int x, int y, int w, int h, int indent, const juce::String& name,
                 const juce::String& secondLine, bool selected, juce::Colour colour)
{
    if (selected)
        colour = colour.brighter (0.3f);

    g.setColour (colour);
    g.fillRect (x, y, w, h);

    g.setGradientFill (juce::ColourGradient (colour.darker (0.1f), 0.0f, (float) y,
                                             colour, 0.0f, (float) (y + moduleBoxHeaderHeight), false));
    g.fillRect (x, y, w, moduleBoxHeaderHeight);

    const int separatorLeft = x + indent + 4, separatorWidth = w - 8 - indent;
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRect (separatorLeft, y + moduleBoxHeaderHeight, separatorWidth, 1);
    g.setColour (juce::Colours::white.withAlpha (0.15f));
    g.fillRect (separatorLeft, y + moduleBoxHeaderHeight + 1, separatorWidth, 1);

    g.setColour (juce::Colour (0xffc2c2c2));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText (name.toUpperCase(), separatorLeft, y, separatorWidth, moduleBoxHeaderHeight,
                juce::Justification::centredRight, false);

    if (secondLine.isNotEmpty())
        g.drawText (secondLine, separatorLeft, y + moduleBoxHeaderHeight, separatorWidth, h - moduleBoxHeaderHeight,
                    juce::Justification::centredRight, false);

    drawRoundedRect (g, x - 1, y - 1, w + 2, h + 2, juce::Colours::black, 0.33f);
    drawBottomRightShadow (g, x + 1, y + 1, w, h, 3);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (x + w, y + h, 1, 1);
}

void drawModule (juce::Graphics& g, const VOXE::Module& module, int x, int y, int w, int h, bool selected, bool skipBox)
{
    const char* icon = iconFor (module);
    // A graph at the top has no parent to take a zoom from and is drawn at 1.
    const float zoom = module.getParentGraph() != nullptr ? module.getParentGraph()->zoom : 1.0f;
    w = moduleBoundsToPixels ((float) w * zoom);
    h = moduleBoundsToPixels ((float) h * zoom);

    // The icon covers 7 to 32 across; an indent of 26 + 8 = 34 starts the text and separator at
    // 38, clear of it.
    if (! skipBox)
        drawModule (g, x, y, w, h, (icon != nullptr ? iconSize : 0) + 8, module.getName(), {}, selected,
                    juce::Colour (moduleBoxColour));

    if (icon == nullptr)
        return;

    // A dark copy one pixel higher under the light glyph, as if engraved.
    g.setFont (juce::Font ("Icons", (float) iconSize, juce::Font::plain));
    g.setColour (juce::Colour (16, 16, 16).withAlpha (selected ? 0.5f : 0.9f));
    g.drawText (icon, 7, 1, iconSize, iconSize, juce::Justification::centred, false);
    g.setColour (juce::Colour (200, 200, 200));
    g.drawText (icon, 7, 2, iconSize, iconSize, juce::Justification::centred, false);
}
