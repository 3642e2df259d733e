#pragma once

#include "audio/env/Env_UndoableActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

class UndoManagerEx;

//==============================================================================
/**
    The envelope view: shows one envelope on a beat grid with a round handle on
    every point and a ring-shaped tension handle in the middle of every segment,
    and keeps track of which handle lies under the mouse.

    Points are changed only through the envelope undo actions, which refresh the
    view through the EnvView interface. The envelope is its owner's; the view
    reads it under the envelope's lock.

    Message thread only.
*/
class EnvComponent : public juce::Component,
                     public EnvView
{
public:
    /** The undo manager through which edits are performed; may be null. */
    explicit EnvComponent (UndoManagerEx* undoManager = nullptr);
    ~EnvComponent() override;

    /** The envelope shown and edited (not owned; null shows none). Forgets the handle
        under the mouse. */
    void setEnvToEdit (Env* env);
    Env* getEnvToEdit() const noexcept                          { return env; }

    UndoManagerEx* getUndoManager() const noexcept              { return undoManager; }

    /** Beats shown from left to right edge, and levels from bottom to top edge. */
    void setHorizontalViewRange (double start, double end);
    void setVerticalViewRange (double bottom, double top);

    //==============================================================================
    // EnvView
    using juce::Component::repaint;
    void repaint() override;

    /** Looks at the last recorded mouse position: the index of the point handle there
        becomes the point under the mouse; when there is none, the index of the tension
        handle there becomes the tension handle under the mouse. The index not found
        is -1. */
    void determinePointUnderMouse() override;

    int getPointUnderMouse() const noexcept                     { return pointUnderMouse; }
    int getTensionPointUnderMouse() const noexcept              { return tensionPointUnderMouse; }

    /** Where handles are looked for; mouse moves and drags record it too. */
    void setLastMousePosition (juce::Point<float> position)     { lastMousePosition = position; }

    /** Handles are hit within this many pixels of their centre. */
    static constexpr float handleRadius = 5.0f;

    //==============================================================================
    // Geometry, from beats and levels to pixels and back.
    float xUnit2Pixel (double beats) const noexcept;
    float yUnit2Pixel (double level) const noexcept;

    /** Centre of the point's handle; of the tension handle of the segment ending at
        the point (its middle). The caller holds the envelope's lock. */
    juce::Point<float> getPointHandlePosition (int index) const noexcept;
    juce::Point<float> getTensionHandlePosition (int index) const noexcept;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

private:
    void trackMouse (juce::Point<float> position);

    UndoManagerEx* const undoManager;
    Env* env = nullptr;

    double viewStart = 0.0, viewEnd = 4.0;
    double viewBottom = 0.0, viewTop = 1.0;

    juce::Point<float> lastMousePosition { -1.0e6f, -1.0e6f };
    int pointUnderMouse = -1;
    int tensionPointUnderMouse = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvComponent)
};
