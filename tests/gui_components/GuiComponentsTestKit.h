#pragma once

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/support/GuiTest.h"

#include "Source/Resources.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/utils.h"

namespace testkit
{

/** Forgets the cursors and the open archive, which are process-wide: the next cursor
    asked for is made afresh from whatever archive the bundle folder then holds. */
inline void forgetCursorsAndArchive()
{
    delete OxMouseCursors::getInstanceWithoutCreating();
    closeResourceArchiveForTests();
}

/** Where the windows of these tests go: the lower right of the 1600 x 1000 screen the
    test scripts give Xvfb, away from the windows of other test programs that may run
    on the same display at the same time. */
inline const juce::Rectangle<int> windowArea { 1000, 520, 600, 480 };

/** Window tests with the program's own resources: the bundle folder is the one the
    build made, so the cursors are the pictures of its archive. */
class BuiltBundleGuiTest : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        if (IsSkipped())
            return;

        if (! juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.contains (windowArea))
            GTEST_SKIP() << "needs a screen of 1600 x 1000 pixels";

        forgetCursorsAndArchive();
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
    }

    void TearDown() override
    {
        forgetCursorsAndArchive();
        setBundleFolderOverride ({});
    }
};

/** Puts a component on the desktop as a window of its own at these screen bounds,
    and takes it off again. */
class ScopedWindow
{
public:
    ScopedWindow (juce::Component& c, juce::Rectangle<int> screenBounds) : component (c)
    {
        component.setBounds (screenBounds);
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~ScopedWindow()
    {
        component.removeFromDesktop();
    }

    ScopedWindow (const ScopedWindow&) = delete;
    ScopedWindow& operator= (const ScopedWindow&) = delete;

private:
    juce::Component& component;
};

} // namespace testkit
