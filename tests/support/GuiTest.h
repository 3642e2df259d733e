#pragma once

#include "tests/support/XErrorsIgnored.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport
{

/** A suite with the framework's GUI up for all its tests and X errors ignored; each
    test is skipped when there is no display to put windows on. A derived SetUp calls
    this one first and returns when the test was skipped. */
class GuiTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        xErrors = std::make_unique<ScopedXErrorsIgnored>();
    }

    static void TearDownTestSuite()
    {
        xErrors.reset();
        gui.reset();
    }

    void SetUp() override
    {
        if (! hasXDisplay())
            GTEST_SKIP() << "needs a display";
    }

private:
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    static inline std::unique_ptr<ScopedXErrorsIgnored> xErrors;
};

} // namespace testsupport
