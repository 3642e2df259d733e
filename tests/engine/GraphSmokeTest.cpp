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
