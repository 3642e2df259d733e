#pragma once

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/look_and_feel/OxRendererLookAndFeel.h"
#include "tests/support/DefaultLookAndFeel.h"

namespace testsupport
{

/** A GUI suite that draws through the system's renderer: its look-and-feel is the
    default from SetUp to TearDown, which gives every window and every system image its
    context. A derived TearDown releases its windows first, then calls this one. */
class RendererGuiTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        if (IsSkipped())
            return;

        installDefaultLookAndFeel (&lookAndFeel);
    }

    void TearDown() override
    {
        installDefaultLookAndFeel (nullptr);
        forgetInterfaceFonts();
    }

    OxRendererLookAndFeel lookAndFeel;
};

} // namespace testsupport
