#pragma once

// X error handling is declared through the framework's X11 headers: before its GUI header.
#include "tests/support/GuiTest.h"

#include "tests/shell/ShellTestKit.h"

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

} // namespace shelltest
