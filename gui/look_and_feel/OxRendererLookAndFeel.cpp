/*
 * Gives the framework its renderer and typefaces, and draws alert boxes that suit them.
 * Single-channel images go to the software renderer, others to OxRenderer, and any font becomes an
 * OxTypeface. Since such a typeface has no outlines to fill, drawAlertBox builds the icon's shape
 * as a path but sends its character through the context's text drawing.
 */
#include "gui/look_and_feel/OxRendererLookAndFeel.h"

#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"

juce::Typeface::Ptr OxRendererLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return new OxTypeface (font);
}

std::unique_ptr<juce::LowLevelGraphicsContext> OxRendererLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn,
                                                                                             juce::Point<int> origin,
                                                                                             const juce::RectangleList<int>& initialClip)
{
    if (imageToRenderOn.getFormat() == juce::Image::SingleChannel)
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (imageToRenderOn, origin, initialClip);

    return std::make_unique<OxRenderer> (imageToRenderOn, origin, initialClip);
}

void OxRendererLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                          const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));

    constexpr int iconSpace = 80;
    // At most 130 pixels, less in a low window. With extra components or more than two buttons the
    // text height limits it as well: a text area 60 high gives 110.
    int iconSize = juce::jmin (iconSpace + 50, alert.getHeight() + 20);

    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = juce::jmin (iconSize, textArea.getHeight() + 50);

    // Starts a tenth of its size above and left of the window, whose edges cut the icon: a size of
    // 130 gives a box from -13 to 117.
    const juce::Rectangle<int> iconBox (iconSize / -10, iconSize / -10, iconSize, iconSize);
    int iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::uint32 colour;
        char character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            colour = 0x55ff5555;
            character = '!';
            icon.addTriangle ((float) iconBox.getX() + (float) iconBox.getWidth() * 0.5f, (float) iconBox.getY(),
                              (float) iconBox.getRight(), (float) iconBox.getBottom(),
                              (float) iconBox.getX(), (float) iconBox.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            const bool information = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon;
            // Types other than warning and information share the question mark. The top byte is
            // the alpha, which lets the background show through.
            colour = information ? 0x605555ff : 0x40b69900;
            character = information ? 'i' : '?';
            icon.addEllipse (iconBox.toFloat());
        }

        g.setColour (juce::Colour (colour));
        g.fillPath (icon);

        // Asks the look-and-feel, not the alert, so a text colour set on one alert reaches the
        // message below but not this character.
        g.setColour (findColour (juce::AlertWindow::textColourId));
        g.setFont ((float) iconBox.getHeight());
        g.drawText (juce::String::charToString ((juce::juce_wchar) character), iconBox, juce::Justification::centred, true);

        iconSpaceUsed = iconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textArea.withTrimmedLeft (iconSpaceUsed).toFloat());

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight());
}
