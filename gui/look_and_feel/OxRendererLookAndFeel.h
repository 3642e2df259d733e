#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Puts the system's drawing machinery behind the framework: every graphics context
    the framework asks this look-and-feel for is an OxRenderer (but for single-channel
    images, which keep the framework's renderer), and every font resolves to an
    OxTypeface. Window peers paint through their component's look-and-feel and
    software images through the default one, so installed as the default it serves
    every window and every image the system makes.

    Since the typefaces have no outlines, text shows only through OxRenderer.
*/
class OxRendererLookAndFeel : public juce::LookAndFeel_V2
{
public:
    OxRendererLookAndFeel() = default;
    ~OxRendererLookAndFeel() override = default;

    /** A new OxTypeface for the font, on every call. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn,
                                                                          juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;

    /** The framework's alert box, with the icon's character drawn as text (there are
        no glyph outlines to fill). */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (OxRendererLookAndFeel)
};
