#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/BundleGuiTest.h"

#include "Source/Resources.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/look_and_feel/SMLookAndFeel.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include <memory>

namespace
{
    /** A window painted through the renderer, on the X server, with the interface fonts
        read from the resource archive the build made. */
    class RendererOnScreenTest : public testsupport::BundleGuiTest
    {
    protected:
        void SetUp() override
        {
            BundleGuiTest::SetUp();
            if (IsSkipped())
                return;

            ASSERT_TRUE (workingDirFile ("resources.zip").existsAsFile());

            // As the application registers them at start-up.
            auto& fonts = *OxRendererFontManager::getInstance();
            fonts.loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
            fonts.loadFont ("Icons", createInputStreamForResource ("Signs_OSX.ttf"));
            ASSERT_EQ (fonts.getNumFonts(), 2);

            lookAndFeel = std::make_unique<SMLookAndFeel>();
            testsupport::installDefaultLookAndFeel (lookAndFeel.get());
        }

        void TearDown() override
        {
            testsupport::installDefaultLookAndFeel (nullptr);
            lookAndFeel.reset();
            testsupport::forgetInterfaceFonts();
            closeResourceArchiveForTests();
            setBundleFolderOverride ({});
        }

        struct Fringes { int reddish = 0, bluish = 0; };

        /** Pixels where one end of the spectrum clearly outweighs the other: grey text on
            a grey panel gets colour only from sub-pixel rendering. */
        static Fringes fringesIn (const juce::Image& image, juce::Rectangle<int> area)
        {
            Fringes fringes;

            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    fringes.reddish += c.getRed() > c.getBlue() + 30 ? 1 : 0;
                    fringes.bluish += c.getBlue() > c.getRed() + 30 ? 1 : 0;
                }

            return fringes;
        }

        std::unique_ptr<SMLookAndFeel> lookAndFeel;
    };

    /** The title bar and a grey panel, noting which context it was painted through. */
    class TestWindow : public juce::Component
    {
    public:
        explicit TestWindow (SMLookAndFeel& skin) : lookAndFeel (skin)
        {
            setOpaque (true);

            for (auto* button : { &play, &record })
                addAndMakeVisible (button);

            play.setBounds (20, 40, 90, 24);
            record.setBounds (120, 40, 130, 24);

            tempo.setFont (juce::Font (18.0f));
            addAndMakeVisible (tempo);
            tempo.setBounds (20, 80, 300, 28);

            addAndMakeVisible (name);
            name.setBounds (20, 112, 260, 24);

            alert.addButton ("OK", 1);
            addAndMakeVisible (alert);
        }

        void paint (juce::Graphics& g) override
        {
            paintedThroughRenderer = dynamic_cast<OxRenderer*> (&g.getInternalContext()) != nullptr;
            ++paints;
            g.fillAll (background);
            lookAndFeel.drawTitleBar (g, getWidth(), 25);
        }

        static inline const juce::Colour background { 0xff43464a };

        SMLookAndFeel& lookAndFeel;
        juce::TextButton play { "Play" }, record { "Record/Monitor" };
        juce::Label tempo { {}, "Tempo 125 BPM, swing 0.5" }, name { {}, "Grand Piano (VST)" };
        juce::AlertWindow alert { "Rackmere", "The plugin could not be loaded: it crashed while it was scanned.",
                                  juce::MessageBoxIconType::WarningIcon };
        bool paintedThroughRenderer = false;
        int paints = 0;
    };
}

TEST_F (RendererOnScreenTest, AWindowShowsItsTextWithColourFringes)
{
    // Placed in the upper right, away from the windows other tests open at the top left
    // and in the lower right of the shared screen.
    TestWindow window (*lookAndFeel);
    window.setBounds (860, 40, 720, 340);
    window.alert.setTopLeftPosition (window.getWidth() - window.alert.getWidth() - 20, 170);

    window.addToDesktop (0);
    window.setVisible (true);

    const juce::Component* texts[] = { &window.tempo, &window.name, &window.play, &window.alert };

    auto showsEveryText = [&] (const juce::Image& image)
    {
        for (auto* component : texts)
        {
            const auto fringes = fringesIn (image, component->getBounds());

            if (fringes.reddish <= 10 || fringes.bluish <= 10)
                return false;
        }

        return true;
    };

    // Shown once the server has the painted panel where the window is. A window another
    // test program opens on the same screen may cover part of ours for a moment: then
    // it is painted and captured again.
    juce::Image shot;
    const bool shown = testsupport::runMessageLoopUntil ([&]
    {
        if (window.paints == 0)
            return false;

        shot = testsupport::captureScreenArea (window.getScreenBounds());
        const bool painted = shot.isValid() && shot.getPixelAt (10, 300) == TestWindow::background
                              && shot.getPixelAt (window.alert.getX() + 5, window.alert.getBottom() - 5) != TestWindow::background;

        if (painted && showsEveryText (shot))
            return true;

        window.toFront (false);
        window.repaint();
        return false;
    });

    ASSERT_TRUE (shown);
    EXPECT_TRUE (window.paintedThroughRenderer);

    // Kept in the build tree to be looked at.
    const auto file = juce::File (RACKMERE_TEST_OUTPUT_DIR).getChildFile ("renderer_on_screen.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));

    for (auto* component : texts)
    {
        SCOPED_TRACE (component->getName() + " " + juce::String (component->getX()));
        const auto fringes = fringesIn (shot, component->getBounds());
        EXPECT_GT (fringes.reddish, 10);
        EXPECT_GT (fringes.bluish, 10);
    }

    // The panel itself is grey.
    const auto plain = fringesIn (shot, { 20, 150, 100, 100 });
    EXPECT_EQ (plain.reddish + plain.bluish, 0);
}
