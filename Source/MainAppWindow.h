#pragma once

#include "gui/components/BPMSlider.h"
#include "gui/components/CPUMeter.h"
#include "gui/components/SlateDocumentWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MainComponent;

/** A knob whose drag goes on past the screen's edge, with the pointer hidden. */
class SliderEx : public juce::Slider
{
public:
    void mouseDown (const juce::MouseEvent&) override;
};

/** The box that asks before quitting; it keeps its text, which the framework's box
    does not give back. */
class QuitConfirmationBox : public juce::AlertWindow
{
public:
    QuitConfirmationBox();
    const juce::String& getMessage() const noexcept     { return message; }

    enum Answer { no = 0, yes = 1 };

private:
    const juce::String message { "Are you sure?" };
};

/** Where the title row's controls go, right to left from the window's right edge. */
struct TitleRowLayout
{
    juce::Rectangle<int> tempoField, cpuMeter, metronomeKnob, metronomeLabel, swingKnob, swingLabel;

    /** top: the frame's top border + 3; titleBarHeight: the frame's title bar. */
    static TitleRowLayout forWindow (int windowWidth, int top, int titleBarHeight);
};

/**
    The main window: the host's document window, whose content is the main
    component and whose title row carries the menu bar, the "SWING" and
    "METRONOME" knobs, the CPU meter and the tempo field (30 to 300 BPM). It asks before quitting,
    stops audio at once when the user confirms and quits half a second later, and
    keeps the title row's controls in step with the main component ten times a second
    (a project's tempo reaches the field this way).
*/
class MainAppWindow : public juce::Timer,
                      public juce::Slider::Listener,
                      public SlateDocumentWindow
{
public:
    MainAppWindow();
    ~MainAppWindow() override;

    /** Plugin files named at start-up. */
    void loadPlugins (const juce::StringArray& paths);

    void timerCallback() override;
    void closeButtonPressed() override;
    void moved() override {}
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    MainComponent& getMainComponent() const noexcept     { return *mainComponent; }
    BPMSlider& getTempoField() noexcept                  { return tempoField; }
    CPUMeter& getCpuMeter() noexcept                     { return cpuMeter; }
    SliderEx& getSwingKnob() noexcept                    { return swingKnob; }
    SliderEx& getMetronomeKnob() noexcept                { return metronomeKnob; }
    juce::Label& getSwingLabel() noexcept                { return swingLabel; }
    juce::Label& getMetronomeLabel() noexcept            { return metronomeLabel; }
    bool isQuitting() const noexcept                     { return quitting; }

    /** What quitting does once its delay has passed: by default the application's
        systemRequestedQuit. */
    std::function<void()> onQuit;

    static constexpr int quitDelayMs = 500;

private:
    void setUpKnob (juce::Label& label, SliderEx& knob, const juce::String& text);
    void quitConfirmed();

    CPUMeter cpuMeter;
    juce::Label swingLabel, metronomeLabel;
    SliderEx swingKnob, metronomeKnob;
    BPMSlider tempoField { {}, juce::Justification::centred };
    MainComponent* mainComponent = nullptr;
    double lastFollowedBPM = 0.0;
    bool quitting = false;
    juce::Component::SafePointer<juce::Component> quitBox;

    JUCE_DECLARE_NON_COPYABLE (MainAppWindow)
};
