#include <gtest/gtest.h>

// The cursor test asks the X server which cursor it shows, through the
// framework's own X11 declarations: this comes before the framework's GUI header.
#include "tests/support/XCursorProbe.h"
#include "tests/support/PixelChecks.h"

#include "Source/Resources.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "misc/utils.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{
    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

    juce::MemoryBlock textBytes (const char* text)
    {
        return { text, std::strlen (text) };
    }

    /** A small picture with a different colour in every pixel, so that two
        decodes can only match when they read the same bytes. With alpha, the
        top-left pixel is fully transparent; the others are opaque, so that the
        premultiplied pixels survive a round trip through PNG exactly. */
    juce::Image makePicture (juce::Image::PixelFormat format, int width, int height)
    {
        juce::Image picture (format, width, height, true);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (40 * x), (juce::uint8) (30 * y), 200));

        if (format == juce::Image::ARGB)
            picture.setPixelAt (0, 0, juce::Colours::transparentBlack);

        return picture;
    }

    juce::MemoryBlock pngBytes (const juce::Image& picture)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock readAll (std::unique_ptr<juce::InputStream> stream)
    {
        juce::MemoryBlock bytes;

        if (stream != nullptr)
            stream->readIntoMemoryBlock (bytes);

        return bytes;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        return a.getFormat() == b.getFormat() && testsupport::samePixels (a, b);
    }

    bool isClearedPlaceholder (const juce::Image& image)
    {
        return samePixels (image, juce::Image (juce::Image::ARGB, 4, 4, true));
    }

    //==============================================================================
    /** Points the bundle folder at a fresh temporary bundle, and makes sure every
        test starts and ends without an open archive, since the archive is shared by
        the whole process. */
    class ResourceArchiveTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            closeResourceArchiveForTests();

            bundle = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("rackmere-resources-test-" + juce::Uuid().toString() + ".app");
            ASSERT_TRUE (resourcesFolder().createDirectory());

            setBundleFolderOverride (bundle);
        }

        void TearDown() override
        {
            closeResourceArchiveForTests();
            setBundleFolderOverride ({});
            bundle.deleteRecursively();
        }

        juce::File resourcesFolder() const  { return bundle.getChildFile ("Contents/Resources"); }
        juce::File archiveFile() const      { return resourcesFolder().getChildFile ("resources.zip"); }

        /** Writes resources.zip with these entries, replacing any earlier one.
            Pictures are stored and everything else compressed, so that both kinds
            of entry are read. */
        void writeArchive (const Entries& entries)
        {
            juce::ZipFile::Builder builder;

            for (auto& [name, bytes] : entries)
            {
                const auto compressionLevel = name.endsWith (".png") ? 0 : 9;
                builder.addEntry (new juce::MemoryInputStream (bytes, true), compressionLevel, name, juce::Time());
            }

            juce::TemporaryFile replacement (archiveFile());

            {
                auto out = replacement.getFile().createOutputStream();
                ASSERT_NE (out, nullptr);
                ASSERT_TRUE (builder.writeToStream (*out, nullptr));
            }

            ASSERT_TRUE (replacement.overwriteTargetFileWithTemporary());
        }

        /** An archive shaped like the shipped one: a logo, a picture without alpha,
            and entries that are no pictures at all. */
        void writeTypicalArchive()
        {
            writeArchive ({ { "logo.png", pngBytes (logo) },
                            { "about_box.png", pngBytes (opaquePicture) },
                            { "sv_font.ttf", textBytes ("not really a font") },
                            { "notes.txt", textBytes ("Resource archive notes, compressed in the archive.") } });
        }

        static std::unique_ptr<juce::InputStream> streamFor (const juce::String& entryName)
        {
            return std::unique_ptr<juce::InputStream> (createInputStreamForResource (entryName));
        }

        juce::File bundle;
        const juce::Image logo = makePicture (juce::Image::ARGB, 5, 3);
        const juce::Image opaquePicture = makePicture (juce::Image::RGB, 6, 2);
    };
}

//==============================================================================
TEST_F (ResourceArchiveTest, StreamsDeliverTheUncompressedBytesOfStoredAndCompressedEntries)
{
    writeTypicalArchive();

    EXPECT_EQ (readAll (streamFor ("notes.txt")), textBytes ("Resource archive notes, compressed in the archive."));
    EXPECT_EQ (readAll (streamFor ("logo.png")), pngBytes (logo));
}

TEST_F (ResourceArchiveTest, EntryNamesMustMatchExactlyIncludingLetterCase)
{
    writeTypicalArchive();

    ASSERT_NE (streamFor ("logo.png"), nullptr);

    for (auto* name : { "Logo.png", "LOGO.PNG", "logo.PNG", "logo", "/logo.png", "logo.png ", "" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (streamFor (name), nullptr);
        EXPECT_TRUE (isClearedPlaceholder (loadImage (name)));
    }
}

TEST_F (ResourceArchiveTest, TheArchiveIsOpenedOnceAndKept)
{
    writeArchive ({ { "first.txt", textBytes ("first") } });

    EXPECT_EQ (zipResources, nullptr);
    ASSERT_NE (streamFor ("first.txt"), nullptr);

    auto* const openedArchive = zipResources;
    ASSERT_NE (openedArchive, nullptr);

    // Replaced on disk: the archive already open still knows only its own entries.
    writeArchive ({ { "second.txt", textBytes ("second") } });

    EXPECT_EQ (streamFor ("second.txt"), nullptr);
    EXPECT_EQ (zipResources, openedArchive);
    EXPECT_EQ (zipResources->getNumEntries(), 1);

    // Deleting the archive clears the pointer, and the next request opens the new file.
    closeResourceArchiveForTests();
    EXPECT_EQ (zipResources, nullptr);

    EXPECT_EQ (readAll (streamFor ("second.txt")), textBytes ("second"));
    EXPECT_EQ (streamFor ("first.txt"), nullptr);
}

TEST_F (ResourceArchiveTest, TheFrameworksShutdownDeletesTheArchive)
{
    writeTypicalArchive();

    {
        juce::ScopedJuceInitialiser_GUI framework;
        ASSERT_NE (streamFor ("logo.png"), nullptr);
        ASSERT_NE (zipResources, nullptr);
    }

    EXPECT_EQ (zipResources, nullptr);

    // A request after shutdown opens the archive again.
    EXPECT_NE (streamFor ("logo.png"), nullptr);
    EXPECT_NE (zipResources, nullptr);
}

TEST_F (ResourceArchiveTest, TheSamePictureAskedForTwiceGivesEqualImagesFromOneArchive)
{
    writeTypicalArchive();

    const auto first = loadImage ("logo.png");
    auto* const openedArchive = zipResources;
    const auto second = loadImage ("logo.png");

    EXPECT_EQ (zipResources, openedArchive);
    ASSERT_TRUE (first.isValid());
    EXPECT_TRUE (samePixels (first, second));

    // And they are the picture that went in, alpha included.
    EXPECT_TRUE (first.hasAlphaChannel());
    EXPECT_TRUE (samePixels (first, logo));
}

TEST_F (ResourceArchiveTest, APictureWithoutAlphaComesBackOpaque)
{
    writeTypicalArchive();

    const auto image = loadImage ("about_box.png");

    ASSERT_TRUE (image.isValid());
    EXPECT_FALSE (image.hasAlphaChannel());
    EXPECT_TRUE (isRGB32 (image));
    EXPECT_EQ (image.getBounds(), opaquePicture.getBounds());
    EXPECT_EQ (image.getPixelAt (5, 1), opaquePicture.getPixelAt (5, 1));
}

TEST_F (ResourceArchiveTest, AnEntryThatIsNoPictureGivesANullImage)
{
    writeTypicalArchive();

    for (auto* name : { "sv_font.ttf", "notes.txt" })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (loadImage (name).isValid());
    }
}

TEST_F (ResourceArchiveTest, AMissingEntryGivesAClearedFourByFourPlaceholder)
{
    writeTypicalArchive();

    const auto image = loadImage ("snowflake_on.png");

    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getWidth(), 4);
    EXPECT_EQ (image.getHeight(), 4);
    EXPECT_TRUE (isClearedPlaceholder (image));
}

TEST_F (ResourceArchiveTest, WithoutAnArchiveEveryEntryIsMissing)
{
    ASSERT_FALSE (archiveFile().exists());

    for (auto* name : { "logo.png", "sv_font.ttf", "Hand_Point.png" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (streamFor (name), nullptr);
        EXPECT_TRUE (isClearedPlaceholder (loadImage (name)));
    }

    // The empty archive is kept: an archive that turns up later is not looked at.
    ASSERT_NE (zipResources, nullptr);
    EXPECT_EQ (zipResources->getNumEntries(), 0);

    writeTypicalArchive();
    EXPECT_EQ (streamFor ("logo.png"), nullptr);
}

//==============================================================================
namespace
{
    /** Cursors need the framework's windowing up; with a display they become real
        X cursors, which the server can be asked about. */
    class ResourceCursorTest : public ResourceArchiveTest
    {
    protected:
        void SetUp() override
        {
            ResourceArchiveTest::SetUp();
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

            // A real application installs the framework's forgiving X error handlers;
            // a test program is not one, and Xlib's default handler would end the
            // process over a harmless error from bare Xvfb (no window manager).
            if (hasDisplay())
                previousXErrorHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
        }

        void TearDown() override
        {
            if (previousXErrorHandler != nullptr)
            {
                // X errors arrive late: collect those of this test before the
                // default handler is back.
                auto* x11 = juce::X11Symbols::getInstance();
                x11->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
                x11->xSetErrorHandler (previousXErrorHandler);
            }

            previousXErrorHandler = nullptr;
            gui.reset();
            ResourceArchiveTest::TearDown();
        }

        static int ignoreXError (::Display*, ::XErrorEvent*)    { return 0; }

        static bool hasDisplay()
        {
            return std::getenv ("DISPLAY") != nullptr
                && juce::XWindowSystem::getInstance()->getDisplay() != nullptr;
        }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
        XErrorHandler previousXErrorHandler = nullptr;
    };
}

TEST_F (ResourceCursorTest, AMissingEntryStillGivesACustomCursorOverThePlaceholder)
{
    writeTypicalArchive();

    // (3, 4) lies just below a 4 x 4 picture: the framework reports that in debug
    // builds and an X server refuses such a cursor, yet asking must not fail.
    const auto cursor = loadMouseCursor ("Crayon.png", 3, 4);

    EXPECT_TRUE (isClearedPlaceholder (loadImage ("Crayon.png")));
    EXPECT_NE (cursor, juce::MouseCursor());
    EXPECT_NE (cursor, juce::MouseCursor::NormalCursor);
}

TEST_F (ResourceCursorTest, TheServerShowsThePictureWithTheHotSpot)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display to see the cursor";

    testsupport::ShownCursor shownCursor;

    if (! shownCursor.isAvailable())
        GTEST_SKIP() << "the X server cannot report its cursor image";

    writeTypicalArchive();

    struct Case
    {
        const char* entryName;
        int hotSpotX, hotSpotY;
        int expectedWidth, expectedHeight;
        bool expectedAllTransparent;
    };

    const Case cases[] =
    {
        // Missing: the cleared placeholder. The hot spot must lie on the picture,
        // or the server refuses the cursor.
        { "Crayon.png", 3, 2, 4, 4, true },
        { "logo.png",   4, 1, 5, 3, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.entryName);

        // A window under the pointer that wants this cursor: the server then shows it.
        juce::Component window;
        window.setMouseCursor (loadMouseCursor (c.entryName, c.hotSpotX, c.hotSpotY));
        window.setBounds (40, 40, 120, 90);
        window.addToDesktop (0);
        window.setVisible (true);

        const auto shown = shownCursor.waitFor (window, [&] (const testsupport::ShownCursor::Picture& p)
        {
            return p.width == c.expectedWidth && p.height == c.expectedHeight;
        });

        EXPECT_EQ (shown.width, c.expectedWidth);
        EXPECT_EQ (shown.height, c.expectedHeight);
        EXPECT_EQ (shown.hotSpotX, c.hotSpotX);
        EXPECT_EQ (shown.hotSpotY, c.hotSpotY);
        EXPECT_EQ (shown.isAllTransparent(), c.expectedAllTransparent);

        window.removeFromDesktop();
    }
}
