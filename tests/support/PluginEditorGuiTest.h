#pragma once

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "tests/support/FrameworkLeaksIgnored.h"

#include <optional>

namespace testsupport
{

/** A GUI suite whose tests show plugin editors: the framework's leaks are ignored from
    SetUp to TearDown. A derived TearDown releases its windows first, then calls this one. */
class PluginEditorGuiTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        if (IsSkipped())
            return;

        leaksIgnored.emplace();
    }

    void TearDown() override
    {
        leaksIgnored.reset();
    }

private:
    std::optional<FrameworkLeaksIgnored> leaksIgnored;
};

} // namespace testsupport
