#pragma once

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/support/GuiTest.h"

#include "Source/Resources.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"

#include <functional>
#include <memory>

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

/** Window tests under the application's look-and-feel, installed as the default with
    the interface fonts of the built archive registered, as the application starts;
    all of it undone after each test. */
class SlateGuiTest : public BuiltBundleGuiTest
{
protected:
    void SetUp() override
    {
        BuiltBundleGuiTest::SetUp();

        if (IsSkipped())
            return;

        auto& fonts = *OxRendererFontManager::getInstance();
        fonts.loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
        ASSERT_EQ (fonts.getNumFonts(), 1) << "the archive's interface font";

        lookAndFeel = std::make_unique<SlateLookAndFeel>();
        install (lookAndFeel.get());
    }

    void TearDown() override
    {
        install (nullptr);
        lookAndFeel.reset();
        testsupport::forgetInterfaceFonts();
        BuiltBundleGuiTest::TearDown();
    }

    static void install (juce::LookAndFeel* newDefault)     { testsupport::installDefaultLookAndFeel (newDefault); }

    /** An opaque picture of this size in the background colour, with whatever the
        function draws on it through the renderer the look-and-feel gives images. */
    static juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                              juce::Colour background = juce::Colours::white)
    {
        juce::Image image (juce::Image::RGB, width, height, false, OxImageType());
        image.clear (image.getBounds(), background);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    std::unique_ptr<SlateLookAndFeel> lookAndFeel;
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
