/*
 * Exercises the packed resource archive from raw entries up to what is drawn from them: lookups by
 * exact name, decoded pictures, and fonts that are registered, measured and turned into glyph
 * images. The open archive, the font manager and the glyph cache are shared by the whole process,
 * so the fixture resets them around each test. A test therefore has to request an entry before it
 * reads zipResources, and register the fonts before it looks one up.
 */
#include "Source/Resources.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "misc/utils.h"
#include "tests/gui/TestFont.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    /** Reads the resources.zip that the build put into the program's bundle, and
        starts and ends every test with no archive open and no fonts registered. */
    class BuiltArchiveTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            forgetArchiveAndFonts();
            setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
            // A fatal failure here skips the test body, but TearDown still runs and undoes the
            // folder override.
            ASSERT_TRUE (workingDirFile ("resources.zip").existsAsFile());
        }

        void TearDown() override
        {
            forgetArchiveAndFonts();
            setBundleFolderOverride ({});
        }

        static void forgetArchiveAndFonts()
        {
            closeResourceArchiveForTests();
            // The glyph cache is handed raw pointers to data that the font manager's fonts hold,
            // so it goes before the manager.
            WexFontCache::deleteInstance();
            OxRendererFontManager::deleteInstance();
        }

        // A missing entry gives a null stream and so an empty block, not a failure. Callers check
        // for emptiness, which cannot tell a missing entry from one of zero length.
        static juce::MemoryBlock entryBytes (const juce::String& entryName)
        {
            juce::MemoryBlock bytes;

            if (std::unique_ptr<juce::InputStream> stream { createInputStreamForResource (entryName) })
                stream->readIntoMemoryBlock (bytes);

            return bytes;
        }

        /** As the application registers them at start-up. */
        static void registerInterfaceFonts()
        {
            // The names given here, not the file names, are what findFont and juce::Font use
            // below.
            auto& fonts = *OxRendererFontManager::getInstance();
            fonts.loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
            fonts.loadFont ("Icons", createInputStreamForResource ("Signs_OSX.ttf"));
        }

        static bool hasInk (const WexGlyph& glyph)
        {
            if (glyph.images[0] == nullptr)
                return false;

            // Three values per pixel: a 10 x 12 glyph has 360 to look through, and one that isn't
            // zero is enough.
            for (int i = 0; i < glyph.width * glyph.height * 3; ++i)
                if (glyph.images[0][i] != 0)
                    return true;

            return false;
        }
    };
}

TEST_F (BuiltArchiveTest, HoldsEveryEntryTheInterfaceAsksForByItsExactName)
{
    for (auto* name : { "sv_font.ttf", "Signs_OSX.ttf", "logo.png", "about_box.png",
                        "PianorollPNG.png", "GraphModulePNG.png", "snowflake_on.png", "snowflake_off.png",
                        "Hand_Point.png", "Crayon.png", "CrayonNoQ.png", "Move.png", "MoveNoQ.png", "Copy.png",
                        "Delete.png", "Select.png", "UpDownResize.png", "LeftResize.png", "LeftResizeNoQ.png",
                        "RightResize.png", "RightResizeNoQ.png", "LeftRightResize.png", "Brush.png", "Slice.png",
                        "SliceNoQ.png", "Pipette.png" })
    {
        SCOPED_TRACE (name);
        EXPECT_GT (entryBytes (name).getSize(), 0u);
        // The lookup must respect case: "LOGO.PNG" finds nothing although "logo.png" is there.
        EXPECT_TRUE (entryBytes (juce::String (name).toUpperCase()).isEmpty());
    }

    // The interface font is DejaVu Sans Bold as it is installed.
    ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";
    // Compares size and content, so a subset or converted font would fail too.
    EXPECT_EQ (entryBytes ("sv_font.ttf"), testfont::dejaVuSansBold());
}

TEST_F (BuiltArchiveTest, EveryPictureInItDecodes)
{
    // Any request opens the archive.
    ASSERT_FALSE (entryBytes ("sv_font.ttf").isEmpty());
    ASSERT_NE (zipResources, nullptr);

    int numPictures = 0;

    for (int i = 0; i < zipResources->getNumEntries(); ++i)
    {
        const auto name = zipResources->getEntry (i)->filename;

        if (! name.endsWith (".png"))
            continue;

        SCOPED_TRACE (name);
        ++numPictures;

        const auto image = loadImage (name);
        // Fatal, because the pixel scan below means nothing without a valid image.
        ASSERT_TRUE (image.isValid());

        // A picture can decode and still be fully transparent, which would show as nothing.
        bool anyVisiblePixel = false;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                anyVisiblePixel = anyVisiblePixel || image.getPixelAt (x, y).getAlpha() > 0;

        EXPECT_TRUE (anyVisiblePixel);
    }

    // Keeps the loop from passing without having met a picture; the two checked next are the least
    // there must be.
    EXPECT_GE (numPictures, 2);

    for (auto* name : { "PianorollPNG.png", "GraphModulePNG.png" })
    {
        SCOPED_TRACE (name);
        const auto image = loadImage (name);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (26, 26));
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

TEST_F (BuiltArchiveTest, TheFontsRegisterUnderTheirNamesAndMeasureText)
{
    registerInterfaceFonts();

    auto& fonts = *OxRendererFontManager::getInstance();
    // The exact count also shows that no font is left over from an earlier test.
    ASSERT_EQ (fonts.getNumFonts(), 2);
    ASSERT_NE (fonts.findFont ("Icons", false), nullptr);

    // Text in the interface font has widths, and wider letters measure wider.
    OxTypeface text (juce::Font ("SV-Bold", 14.0f, juce::Font::plain));
    // Makes sure the widths below come from the registered font and not from some substitute.
    ASSERT_EQ (text.getFont(), fonts.findFont ("SV-Bold", false));
    EXPECT_GT (text.getStringWidth ("iii"), 0.0f);
    EXPECT_GT (text.getStringWidth ("WWW"), text.getStringWidth ("iii"));

    // The icons are square glyphs of one advance, with ink where the renderer will
    // take it from.
    OxTypeface icons (juce::Font ("Icons", 26.0f, juce::Font::plain));
    ASSERT_EQ (icons.getFont(), fonts.findFont ("Icons", false));
    // Rules out zero widths, with which the two comparisons below would hold trivially.
    EXPECT_GT (icons.getWidthOfGlyph ('1'), 0.5f);
    EXPECT_EQ (icons.getWidthOfGlyph ('1'), icons.getWidthOfGlyph ('0'));
    EXPECT_FLOAT_EQ (icons.getStringWidth ("10"), 2.0f * icons.getWidthOfGlyph ('1'));

    const auto* iconFont = fonts.findFont ("Icons", false);
    auto* cachedIcons = WexFontCache::getInstance()->getFontFromCache ("Icons", iconFont->data.get(), iconFont->size,
                                                                       22, true, 0.0, 0.0);

    for (auto character : { '1', '0' })
    {
        SCOPED_TRACE (character);
        const auto* glyph = cachedIcons->getGlyphForCharacter ((unsigned) character);
        ASSERT_NE (glyph, nullptr);
        // A glyph can be found and still have a missing or blank image, so a non-null pointer is
        // not enough.
        EXPECT_TRUE (hasInk (*glyph));
    }
}
