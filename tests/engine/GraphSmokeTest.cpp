#include "tests/engine/GraphTestKit.h"

#include <gtest/gtest.h>

using namespace testkit;

TEST (GraphSmoke, DeviceInputThroughAGainReachesTheDeviceOutput)
{
    TopLevelGraph top;
    auto* gain = top.add (new GainModule (0.5f));
    ASSERT_NE (top.audioIn->connectTo (*gain->audioIn(), true), nullptr);
    ASSERT_NE (gain->audioOut()->connectTo (*top.audioOut, true), nullptr);

    for (int block = 0; block < 3; ++block)
    {
        std::fill (top.inputs[0].begin(), top.inputs[0].end(), 1.0f);
        std::fill (top.inputs[1].begin(), top.inputs[1].end(), -1.0f);
        top.render();
    }

    EXPECT_FLOAT_EQ (top.outputs[0][100], 0.5f);
    EXPECT_FLOAT_EQ (top.outputs[1][100], -0.5f);
}

// A sub-graph is rendered every block, so it must keep looking at its own outputs
// even after two silent seconds: otherwise what it feeds would never wake again.
TEST (GraphSmoke, ASubGraphThatFellSilentStillWakesWhatItFeeds)
{
    TopLevelGraph top;
    auto* sub = top.add (new Graph());
    auto* subOut = new AudioPin (Out, "sub out", 2, -1);
    sub->addPin (subOut);

    auto* source = new ConstantModule (0.0f);
    source->enableSleeping (false); // a generator that plays on its own, as a piano roll does
    sub->addModule (source);
    ASSERT_NE (source->audioOut()->connectTo (*subOut, true), nullptr);

    auto* effect = top.add (new GainModule (1.0f));
    ASSERT_NE (subOut->connectTo (*effect->audioIn(), true), nullptr);
    ASSERT_NE (effect->audioOut()->connectTo (*top.audioOut, true), nullptr);

    const int blocksPerThreeSeconds = 3 * 44100 / 512;

    for (int block = 0; block < blocksPerThreeSeconds; ++block)
        top.render();

    ASSERT_TRUE (effect->isSleeping());

    source->value = 1.0f;
    top.render();
    top.render();

    EXPECT_FALSE (effect->isSleeping());
    EXPECT_FLOAT_EQ (top.outputs[0][10], 1.0f);
}
