#pragma once

// X error handling is declared through the framework's X11 headers: before its GUI header.
#include "tests/support/GuiTest.h"

#include "tests/shell/ShellTestKit.h"
#include "tests/support/AllocationCounter.h"

namespace shelltest
{

/** Tests of the program's main component, made afresh for each test in a settings
    folder of its own, on an audio device that the test pumps block by block. */
class PumpedMainComponentTest : public testsupport::GuiTest
{
protected:
    explicit PumpedMainComponentTest (int numOutputChannels = 2) : pumpedType (numOutputChannels) {}

    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;

        main = std::make_unique<MainComponent>();
        device = testsupport::PumpedAudioDevice::current();
        ASSERT_NE (device, nullptr);
    }

    void TearDown() override   { main.reset(); }

    ScopedSettingsFolder settings;
    ScopedPumpedDeviceType pumpedType;
    std::unique_ptr<MainComponent> main;
    testsupport::PumpedAudioDevice* device = nullptr;
};

/** Plays notes from a remote client through a thousand blocks of mixed sizes, after
    fifty blocks of warm-up, and counts what the audio path allocated meanwhile. */
inline int allocationsOverAThousandBlocks (MainComponent& main, testsupport::PumpedAudioDevice& device)
{
    auto block = [&] (int i) { device.pump (i % 3 == 0 ? 1024 : 512); };

    for (int i = 0; i < 50; ++i)
    {
        main.oxRemoteNoteOnOrOff (0, 60.0f, 0.8f, (i % 2) == 0);
        block (i);
    }

    AllocationCounter::Scope scope;

    for (int i = 0; i < 1000; ++i)
    {
        if (i % 10 == 0)
            main.oxRemoteNoteOnOrOff (0, 60.0f, 0.8f, (i % 20) == 0);
        block (i);
    }

    return (int) scope.allocations();
}

} // namespace shelltest
