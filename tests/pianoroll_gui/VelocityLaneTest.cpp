#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "audio/pianoroll/gui/VelocityView.h"
#include "tests/pianoroll_gui/NoteGridTestKit.h"
#include "tests/support/PixelChecks.h"

namespace
{

using notegridtest::Scene;

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return testsupport::isColour (actual, expected, tolerance);
}

using testsupport::over;

/** A lane 600 x 100 under a grid of 100 pixels a beat (0..6): a note at beat b has its
    knob at x = 100 b, y = 100 (1 - velocity). */
class VelocityLane : public envtest::RendererTest
{
protected:
    void TearDown() override
    {
        lane.removeFromDesktop();
        RendererTest::TearDown();
    }

    void openWindow()
    {
        lane.setBounds (envtest::windowArea.getX(), envtest::windowArea.getY(), 600, 100);
        lane.addToDesktop (0);
        lane.setVisible (true);
        testsupport::runMessageLoopUntil ([this] { return lane.getPeer() != nullptr && lane.isShowing(); });
    }

    juce::Image paintThroughRenderer()
    {
        juce::Image image (juce::Image::RGB, lane.getWidth(), lane.getHeight(), true, OxImageType());
        juce::Graphics g (image);
        lane.paint (g);
        return image;
    }

    /** Presses at p, drags to each point in turn, releases at the last. */
    void drag (juce::Point<int> from, std::initializer_list<juce::Point<int>> to)
    {
        pointer.move (from);
        pointer.down (from);
        auto last = from;

        for (auto p : to)
            pointer.drag (last = p);

        pointer.up (last);
    }

    float velocityOf (int id) const     { return scene.find (id)->onVelocity; }

    Scene scene { 600, 508, 0.0, 6.0 };
    VelocityView lane { &scene.grid };
    envtest::Pointer pointer { lane };
};

TEST_F (VelocityLane, StalksKnobsAndBarsStandAtTheVelocity)
{
    lane.setSize (600, 100);
    scene.add ({ 1.0, 60, 1.0, 0.5f });
    scene.add ({ 4.3, 60, 0.03f, 1.0f });   // 3 pixels long

    const auto image = paintThroughRenderer();
    const auto background = scene.grid.getColour (PianoRollView::backgroundColourId);
    const auto note = over (scene.grid.getColour (PianoRollView::noteColourId), background);

    ASSERT_EQ (lane.getKnobImage (VelocityView::plainKnob).getWidth(), 9);

    // Velocity 0.5: the stalk from row 53 to the bottom (the knob covers it down to row
    // 54), the bar on rows 50 and 51 (row 50 over the middle guide line).
    const auto line = scene.grid.getColour (PianoRollView::rowLineColourId);
    EXPECT_TRUE (isNear (image.getPixelAt (101, 55), note));
    EXPECT_TRUE (isNear (image.getPixelAt (101, 99), note));
    EXPECT_TRUE (isNear (image.getPixelAt (160, 50), over (scene.grid.getColour (PianoRollView::noteColourId), line)));
    EXPECT_TRUE (isNear (image.getPixelAt (160, 51), note));
    EXPECT_FALSE (isNear (image.getPixelAt (160, 49), note));
    EXPECT_FALSE (isNear (image.getPixelAt (160, 52), note));
    EXPECT_TRUE (isNear (image.getPixelAt (160, 60), background));

    // The knob: the background inside a ring of the note colour, centred on (100, 50).
    EXPECT_TRUE (isNear (image.getPixelAt (100, 50), background, 12));
    EXPECT_GT (image.getPixelAt (100, 47).getGreen(), background.getGreen() + 60);
    EXPECT_GT (image.getPixelAt (97, 50).getGreen(), background.getGreen() + 60);

    // Velocity 1.0: the stalk below the knob; three pixels long: no bar right of the knob.
    EXPECT_TRUE (isNear (image.getPixelAt (431, 10), note));
    EXPECT_FALSE (isNear (image.getPixelAt (435, 0), note));

    // The guide lines at a quarter, half and three quarters, between the notes.
    for (int y : { 25, 50, 75 })
        EXPECT_TRUE (isNear (image.getPixelAt (260, y), line)) << y;
}

TEST_F (VelocityLane, HoveringHighlightsTheKnobAndTheNote)
{
    openWindow();
    const int id = scene.add ({ 1.0, 60, 1.0, 0.5f });

    pointer.move ({ 104, 52 });
    EXPECT_EQ (lane.getEventUnderMouse(), scene.find (id));
    EXPECT_EQ (scene.grid.getVelocityEventUnderMouse(), scene.find (id));

    pointer.move ({ 300, 300 });    // out of the lane
    EXPECT_EQ (lane.getEventUnderMouse(), nullptr);
    EXPECT_EQ (scene.grid.getVelocityEventUnderMouse(), nullptr);
}

TEST_F (VelocityLane, TheNearerKnobIsGrabbedWithinItsReach)
{
    openWindow();
    const int a = scene.add ({ 1.0, 60, 1.0, 0.5f });
    const int b = scene.add ({ 1.2, 62, 1.0, 0.5f });

    struct Case { juce::Point<int> press; int grabbed; };
    const Case cases[] = { { { 108, 50 }, a }, { { 113, 50 }, b }, { { 100, 89 }, a }, { { 60, 50 }, -1 },
                           { { 100, 90 }, -1 } };

    for (const auto& c : cases)
    {
        scene.grid.setAllNotesSelected (true);
        pointer.move (c.press);
        pointer.down (c.press);
        pointer.up (c.press);

        const bool missed = c.grabbed < 0;
        EXPECT_EQ (lane.getEventUnderMouse(), missed ? nullptr : scene.find (c.grabbed)) << c.press.toString();
        // A press on a selected knob keeps the selection; a miss deselects all.
        EXPECT_EQ (scene.grid.isAnythingSelected(), ! missed) << c.press.toString();
    }

    // Command keeps the selection on a miss, and adds an unselected note on a hit.
    scene.grid.setAllNotesSelected (false);
    scene.find (b)->selected = true;
    pointer.holdKeys (juce::ModifierKeys::commandModifier);
    drag ({ 60, 50 }, {});
    EXPECT_TRUE (scene.find (b)->selected);
    drag ({ 100, 50 }, {});
    EXPECT_TRUE (scene.find (a)->selected && scene.find (b)->selected);
}

TEST_F (VelocityLane, DraggingSetsEverySelectedNoteInOneStep)
{
    openWindow();
    const int a = scene.add ({ 1.0, 60, 1.0, 0.5f }, true);
    const int b = scene.add ({ 2.0, 62, 1.0, 0.5f }, true);
    const int c = scene.add ({ 3.0, 64, 1.0, 0.5f }, true);
    const int d = scene.add ({ 4.0, 65, 1.0, 0.5f });

    drag ({ 200, 50 }, { { 200, 40 }, { 200, 25 } });
    EXPECT_FLOAT_EQ (velocityOf (a), 0.75f);
    EXPECT_FLOAT_EQ (velocityOf (b), 0.75f);
    EXPECT_FLOAT_EQ (velocityOf (c), 0.75f);
    EXPECT_FLOAT_EQ (velocityOf (d), 0.5f) << "not selected";
    EXPECT_FLOAT_EQ (scene.grid.getNewNoteVelocity(), 0.75f);

    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Change Velocity");
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_FLOAT_EQ (velocityOf (a), 0.5f);
    EXPECT_FLOAT_EQ (velocityOf (c), 0.5f);
    EXPECT_FALSE (scene.undoManager.canUndo()) << "one step";

    // Above the lane is full velocity, below it the least there is, never 0.
    drag ({ 100, 50 }, { { 100, -30 } });
    EXPECT_FLOAT_EQ (velocityOf (a), 1.0f);
    drag ({ 100, 0 }, { { 100, 180 } });
    EXPECT_FLOAT_EQ (velocityOf (a), VelocityView::lowestVelocity);

    // A press away from every knob drags nothing.
    drag ({ 500, 10 }, { { 500, 90 } });
    EXPECT_FLOAT_EQ (velocityOf (d), 0.5f);
}

} // namespace
