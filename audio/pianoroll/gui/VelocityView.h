#pragma once

#include "audio/pianoroll/gui/PianoRollMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PianoRollEvent;
class PianoRollView;

//==============================================================================
/**
    The velocity lane under the note grid: for every note a stalk at its start as high
    as its note-on velocity, topped by a round knob, and a thin bar along the note's
    length at that height. Dragging a knob sets the velocity of every selected note in
    one undoable step.

    It has no time state of its own: the grid's mapping, colours, notes, selection and
    undo manager serve. Message thread only.
*/
class VelocityView : public juce::Component
{
public:
    /** Knob images in the order drawVelocities picks them: selected + 2 x highlighted. */
    enum KnobImage
    {
        plainKnob = 0,
        selectedKnob,
        highlightedKnob,
        selectedHighlightedKnob
    };

    /** Velocities a drag sets: never 0, which would make the note-on a note-off. */
    static constexpr float lowestVelocity = 0.00001f;

    /** Knobs this far from the pointer or farther are not grabbed. */
    static constexpr float knobReach = 40.0f;

    explicit VelocityView (PianoRollView* grid);
    ~VelocityView() override;

    /** The three guide lines at a quarter, half and three quarters of the lane's height,
        across the given width, in the current colour. */
    static void drawGuideLines (juce::Graphics& g, int width, int laneHeight);
    /** The guide lines in the grid's row line colour. */
    void drawVerticalGrid (juce::Graphics& g);

    void determineEventUnderMouse (int x, int y);
    PianoRollEvent* getEventUnderMouse() const noexcept         { return eventUnderMouse; }

    void drawVelocities (juce::Graphics& g);
    /** Stalk, knob and bar through the renderer's fast paths; nothing on another context. */
    void drawVelocity (juce::Graphics& g, int x, float height, int width, juce::Colour colour,
                       juce::Colour backgroundColour, const juce::Image& knob);

    const juce::Image& getKnobImage (KnobImage which) const noexcept  { return knobImages[which]; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void createImages();
    static void createImage (juce::Image& image, juce::Colour outline, juce::Colour fill);
    void repaintGridAndLane();

    PianoRollView* const grid;
    PianoRollEvent* eventUnderMouse = nullptr;
    bool dragging = false;
    juce::Image knobImages[4];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityView)
};

//==============================================================================
/** The framed panel beside the velocity lane, repeating its guide lines. */
class VelocityViewSideComponent : public juce::Component
{
public:
    explicit VelocityViewSideComponent (VelocityView* lane);
    ~VelocityViewSideComponent() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;

    const FramedPanelColours& getColours() const noexcept     { return colours; }

private:
    VelocityView* const lane;
    FramedPanelColours colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityViewSideComponent)
};
