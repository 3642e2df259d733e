#pragma once

#include "tests/support/GuiTest.h"

#include "Source/Resources.h"
#include "misc/utils.h"

namespace testsupport
{

/** Window tests that read pictures and fonts from the resource archive the build made:
    the bundle folder points at the built bundle and the archive is opened afresh from it.
    The program must define RACKMERE_BUNDLE_DIR. */
class BundleGuiTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;

        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        closeResourceArchiveForTests();
    }
};

} // namespace testsupport
