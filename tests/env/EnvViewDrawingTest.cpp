#include <gtest/gtest.h>

#include "tests/env/EnvTestKit.h"
#include "tests/support/PixelChecks.h"

namespace
{

using envtest::setPoints;

using testsupport::countColour;
using testsupport::isColour;
using testsupport::over;

//==============================================================================
/** A 600 x 212 view with border 6: 588 x 200 plotted pixels, 0..4 beats and levels 0..1
    unless a test changes them. Rows 56, 106, 156 carry the level grid. */
class EnvViewDrawing : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        if (IsSkipped())
            return;

        view.setBounds (0, 0, 600, 212);
        view.setHorizontalViewRange (0.0, 4.0);
        env.colour = juce::Colour (0, 200, 0);
    }

    void edit (Env& e)
    {
        view.addEnv (&e);
        view.setEnvToEdit (view.getNumEnvs() - 1, false);
    }

    Env env { nullptr };
    EnvComponent view { nullptr };
};

TEST_F (EnvViewDrawing, MapsBeatsAndLevelsIntoThePlottedArea)
{
    EXPECT_EQ ((int) view.xUnit2Pixel (1.0), 153);
    EXPECT_DOUBLE_EQ (view.yUnit2Pixel (0.5), 106.0);
    EXPECT_DOUBLE_EQ (view.xPixel2Unit (153.0), 1.0);
    EXPECT_DOUBLE_EQ (view.yPixel2Unit (106.0), 0.5);

    // Far-away times stay usable once made whole.
    view.setHorizontalViewRange (0.0, 0.01);
    EXPECT_EQ (EnvComponent::toPixel (view.xUnit2Pixel (-10000.0)), -10000000);
    EXPECT_EQ (EnvComponent::toPixel (std::numeric_limits<double>::quiet_NaN()), -10000000);
}

TEST_F (EnvViewDrawing, ShadesEverySecondBeatAndDrawsQuarterLinesOnlyWhenWideEnough)
{
    struct Case { double start, end, beat; juce::Colour expected; };

    const auto background = EnvComponent::backgroundColour, second = EnvComponent::backgroundColourSecondBeat;
    const auto line = EnvComponent::gridColourLight, bar = over (EnvComponent::gridColourBar, background);

    const Case cases[] =
    {
        { 0.0, 4.0, 0.6, background }, { 0.0, 4.0, 1.4, second }, { 0.0, 4.0, 2.6, background },
        { 0.0, 4.0, 3.4, second },
        { 0.0, 4.0, 0.0, bar }, { 0.0, 4.0, 4.0, bar }, { 0.0, 4.0, 1.0, line },
        { 0.0, 4.0, 0.25, line }, { 0.0, 4.0, 2.75, line },     // 147 pixels a beat
        { 0.0, 16.0, 0.25, background }, { 0.0, 16.0, 5.0, line }, // 37.5 pixels a beat
        { 2.5, 6.5, 2.5, line }, { 2.5, 6.5, 2.9, background }, { 2.5, 6.5, 3.1, second },
        { 2.5, 6.5, 4.1, background }, { 2.5, 6.5, 5.1, second }, { 2.5, 6.5, 4.0, bar },
    };

    for (const auto& c : cases)
    {
        view.setHorizontalViewRange (c.start, c.end);
        const auto image = paintThroughRenderer (view);
        const int x = (int) view.xUnit2Pixel (c.beat);
        EXPECT_TRUE (isColour (image.getPixelAt (x, 80), c.expected)) << c.start << ".." << c.end << " at " << c.beat;
    }
}

TEST_F (EnvViewDrawing, AFlatSegmentHasAHalfAlphaRowAboveTheCurveAndTheFillBelow)
{
    setPoints (env, { { 0.0, 0.5f }, { 4.0, 0.5f } });
    edit (env);

    const auto image = paintThroughRenderer (view);
    const int x = (int) view.xUnit2Pixel (2.2);    // an unshaded beat, away from grid lines

    // The fill starts on the curve row.
    EXPECT_TRUE (isColour (image.getPixelAt (x, 106), over (EnvComponent::envCurveFillColour, env.colour)));
    EXPECT_TRUE (isColour (image.getPixelAt (x, 105), over (env.colour.withAlpha (0.5f), EnvComponent::backgroundColour)));
    EXPECT_TRUE (isColour (image.getPixelAt (x, 130), over (EnvComponent::envCurveFillColour, EnvComponent::backgroundColour)));
    EXPECT_TRUE (isColour (image.getPixelAt (x, 80), EnvComponent::backgroundColour));
}

TEST_F (EnvViewDrawing, EverySegmentWithALengthHasATensionHandleAndAZeroLengthOneHasNone)
{
    // A rise over 0..2, then a jump at 2 from 0.2 to 0.8 (a zero-length segment).
    setPoints (env, { { 0.0, 0.0f }, { 2.0, 0.2f }, { 0.0, 0.8f }, { 2.0, 0.8f } });
    edit (env);

    const auto image = paintThroughRenderer (view);
    const auto ring = EnvComponent::tensionPointColour;

    // The rising segment's handle, at its middle.
    const auto rising = juce::Point<int> ((int) view.xUnit2Pixel (1.0), (int) view.yUnit2Pixel (view.getCurveTensionPointY (&env, 1)));
    EXPECT_GT (countColour (image, juce::Rectangle<int> (11, 11).withCentre (rising), ring), 4);

    // Where the jump's handle would be: halfway up the riser.
    const auto jump = juce::Point<int> ((int) view.xUnit2Pixel (2.0), (int) view.yUnit2Pixel (view.getCurveTensionPointY (&env, 2)));
    EXPECT_EQ (countColour (image, juce::Rectangle<int> (11, 11).withCentre (jump), ring), 0);

    // Hit-testing still finds it, as the handles of all segments are looked for.
    EXPECT_EQ (view.getCurvePointUnderMouse (jump.x, jump.y), 2);

    // Point handles: a black rim around the light centre.
    const auto point = juce::Point<int> ((int) view.xUnit2Pixel (4.0), (int) view.yUnit2Pixel (0.8));
    EXPECT_TRUE (isColour (image.getPixelAt (point.x, point.y), EnvComponent::amplitudePointInnerColour));
}

TEST_F (EnvViewDrawing, CurvesAreDrawnOnlyThroughTheSystemsRenderer)
{
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 1.0f } });
    edit (env);

    // Columns between the handles, where only the curve can put green.
    auto greenPixels = [this] (const juce::Image& image)
    {
        int count = 0;

        for (int x = 60; x < 540; ++x)
            if (std::abs (x - 300) > 10)
                for (int y = 0; y < view.getHeight(); ++y)
                    if (image.getPixelAt (x, y).getGreen() > image.getPixelAt (x, y).getRed() + 60)
                        ++count;

        return count;
    };

    EXPECT_GT (greenPixels (paintThroughRenderer (view)), 400);

    juce::Image plain (juce::Image::RGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    {
        juce::LowLevelGraphicsSoftwareRenderer context (plain);
        juce::Graphics g (context);
        view.paint (g);
    }

    EXPECT_EQ (greenPixels (plain), 0);
    // The grid and the handles are still there.
    EXPECT_TRUE (isColour (plain.getPixelAt ((int) view.xUnit2Pixel (1.4), 80), EnvComponent::backgroundColourSecondBeat));
    EXPECT_TRUE (isColour (plain.getPixelAt (594, 6), EnvComponent::amplitudePointInnerColour));
}

TEST_F (EnvViewDrawing, OtherEnvelopesAreDrawnFaintlyAndAViewWithoutEditedEnvelopeDrawsOnlyThem)
{
    Env other { nullptr };
    setPoints (other, { { 0.0, 0.5f }, { 4.0, 0.5f } });
    other.colour = juce::Colour (0, 0, 250);
    view.addEnv (&other);

    EXPECT_EQ (view.setEnvToEdit (5, false), nullptr);

    const auto image = paintThroughRenderer (view);
    const int x = (int) view.xUnit2Pixel (2.2);
    // Level 0.5 lies on the level grid.
    EXPECT_TRUE (isColour (image.getPixelAt (x, 106), over (other.colour.withAlpha (0.33f), EnvComponent::gridColourLight), 3));
    // No fill and no handles for it.
    EXPECT_TRUE (isColour (image.getPixelAt (x, 130), EnvComponent::backgroundColour));
    EXPECT_EQ (countColour (image, view.getLocalBounds(), EnvComponent::amplitudePointInnerColour, 2), 0);
}

TEST_F (EnvViewDrawing, ASegmentFromFarLeftOnADeepZoomIsDrawnFromTheEdge)
{
    // 10,000 beats of rise seen through a window of 0.01 beat.
    setPoints (env, { { 0.0, 0.0f }, { 10000.0, 1.0f } });
    edit (env);
    view.setHorizontalViewRange (5000.0, 5000.01);

    const auto image = paintThroughRenderer (view);
    const int row = (int) view.yUnit2Pixel (0.5);

    int green = 0;
    for (int y = row - 2; y <= row + 2; ++y)
        if (image.getPixelAt (300, y).getGreen() > image.getPixelAt (300, y).getRed() + 60)
            ++green;

    EXPECT_GT (green, 0);
}

TEST_F (EnvViewDrawing, ASegmentAsAPathHasOneLinePerColumnAlongTheCurve)
{
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 1.0f, EnvPointMode::smooth } });
    edit (env);

    // The segment's second half, as a clipped drawing would ask for it.
    juce::Path path;
    view.createSegmentPath (path, &env, 100.0, 200.0, 110.0, 0.0, 1, 0.5, 1.0);

    std::vector<juce::Point<float>> lines;
    bool startsAtTheFirstColumn = false;

    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            startsAtTheFirstColumn = it.x1 == 100.0f;
        else if (it.elementType == juce::Path::Iterator::lineTo)
            lines.push_back ({ it.x1, it.y1 });
    }

    EXPECT_TRUE (startsAtTheFirstColumn);
    ASSERT_EQ (lines.size(), 11u);
    EXPECT_FLOAT_EQ (lines.front().x, 100.0f);
    EXPECT_NEAR (lines.front().y, 200.0 - 200.0 * env.Point_ProcessCurve (1, 0.5), 1.0e-3);
    EXPECT_FLOAT_EQ (lines.back().x, 110.0f);
    EXPECT_NEAR (lines.back().y, 0.0, 1.0e-3);

    // A point that is not there adds nothing.
    const auto boundsBefore = path.getBounds();
    view.createSegmentPath (path, &env, 110.0, 0.0, 130.0, 50.0, 5, 0.0, 1.0);
    EXPECT_EQ (path.getBounds(), boundsBefore);
}

TEST (EnvViewAlpha, GrowsWithTheDistanceFromTheFarEndAndStaysBelowOne)
{
    struct Case { double a, b, c, expected; };

    const Case cases[] =
    {
        { 0.0, 1.0, 1.0, 0.0 },      // at the far end
        { 0.0, 0.5, 1.0, 0.25 },
        { 0.0, 0.0, 1.0, 0.9999 },   // at the near end: never quite opaque
        { 2.0, 2.0, 2.0, 0.9999 },   // no way from a to c
        { 0.0, -1.0, 1.0, 4.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (EnvComponent::getAlphaByYMid (c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
}

} // namespace
