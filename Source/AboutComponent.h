#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The about box: the about picture from the resource archive, sized to it, with
    the version line drawn over its lower part. */
class AboutComponent : public juce::Component
{
public:
    static constexpr const char* versionText = "Version 1.5.0.4";
    static constexpr const char* architectureText = " (32 Bit)";
    static constexpr juce::uint32 frameColour = 0xff303030;

    AboutComponent();
    ~AboutComponent() override;

    /** Where the version line is centred. */
    juce::Rectangle<int> getVersionArea() const noexcept    { return { 3, 40, getWidth() - 6, getHeight() - 40 }; }

    void paint (juce::Graphics&) override;

private:
    juce::Image picture;

    JUCE_DECLARE_NON_COPYABLE (AboutComponent)
};
