/*
 * Checks how fonts are registered by name from memory, streams and files, how they are looked up
 * again, and how a typeface measures text with the font it finds. Registered bytes are compared
 * with the test font's, and typeface widths with those aggGetGlyphWidth gives for the same bytes
 * and size. The font manager and the glyph cache are singletons that outlive a test, so the
 * fixture empties both around each one.
 */
#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "tests/gui/TestFont.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>

namespace
{
    /** Delivers up to `available` bytes of the test font while claiming `claimed` as its
        length (-1: unknown), and notes its deletion. */
    class ClaimingStream : public juce::InputStream
    {
    public:
        ClaimingStream (juce::int64 claimedLength, int availableBytes, bool& deletedFlag)
            : claimed (claimedLength), available (availableBytes), deleted (deletedFlag)
        {
            // Resets the caller's flag, so one variable can serve several streams in turn. The
            // variable has to outlive the stream, because the destructor writes to it.
            deleted = false;
        }

        ~ClaimingStream() override                { deleted = true; }

        juce::int64 getTotalLength() override     { return claimed; }
        bool isExhausted() override               { return position >= available; }
        juce::int64 getPosition() override        { return position; }
        // Refuses to seek, so the content can be read only once, from front to back.
        bool setPosition (juce::int64) override   { return false; }

        int read (void* destination, int maxBytes) override
        {
            // Hands out no more than is left: with 100 bytes available, a first read of 200
            // returns 100 and the next one returns 0.
            const int n = juce::jmin (maxBytes, available - position);
            std::memcpy (destination, testfont::bytes() + position, (size_t) n);
            position += n;
            return n;
        }

    private:
        const juce::int64 claimed;
        const int available;
        int position = 0;
        bool& deleted;
    };

    bool holdsBytes (const OxRendererFontManager::OxFont& font, const void* bytes, int size)
    {
        // The sizes are compared first, so memcmp runs only when the font holds as many bytes as
        // are asked for. The caller has to pass at least size bytes.
        return font.size == size && std::memcmp (font.data.get(), bytes, (size_t) size) == 0;
    }

    /** Every test starts and ends without registered fonts. The glyph cache keeps
        pointers to registered fonts' bytes, so it goes first. */
    class FontManagerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure here skips the test body, so no test goes on to measure with an
            // empty font.
            ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";
            forgetFonts();
        }

        void TearDown() override
        {
            forgetFonts();
        }

        static void forgetFonts()
        {
            WexFontCache::deleteInstance();
            OxRendererFontManager::deleteInstance();
        }

        // Asks for the instance on every call, because a reference kept across forgetFonts() would
        // dangle.
        static OxRendererFontManager& manager()   { return *OxRendererFontManager::getInstance(); }
    };
}

//==============================================================================
TEST_F (FontManagerTest, FindFontTakesTheFirstOfExactlyThatNameOrFallsBackToTheFirstRegistered)
{
    EXPECT_EQ (manager().findFont ("SV-Bold", true), nullptr) << "nothing registered, nothing to fall back to";

    // The second "Icons" adds an entry instead of replacing the first, hence three fonts. Its
    // bytes differ but have the same length, so only the content shows which one was found.
    manager().loadFont ("SV-Bold", juce::MemoryBlock ("sv", 2));
    manager().loadFont ("Icons", juce::MemoryBlock ("icons", 5));
    manager().loadFont ("Icons", juce::MemoryBlock ("other", 5));
    ASSERT_EQ (manager().getNumFonts(), 3);

    struct Case { const char* name; bool fallback; const char* expectedBytes; };

    // Names are matched with their case: "icons" does not find "Icons" and falls back to the first
    // registered font, whose bytes are "sv".
    const Case cases[] =
    {
        { "Icons",   true,  "icons" },
        { "Icons",   false, "icons" },
        { "SV-Bold", false, "sv" },
        { "icons",   true,  "sv" },
        { "Unknown", true,  "sv" },
        { "Unknown", false, nullptr },
        { "",        false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.fallback ? " with fallback" : " without fallback"));
        const auto* font = manager().findFont (c.name, c.fallback);

        if (c.expectedBytes == nullptr)
        {
            EXPECT_EQ (font, nullptr);
        }
        else
        {
            ASSERT_NE (font, nullptr);
            EXPECT_TRUE (holdsBytes (*font, c.expectedBytes, (int) std::strlen (c.expectedBytes)));
        }
    }
}

TEST_F (FontManagerTest, AStreamRegistersOnlyAWholeReadOfALengthThatFitsAnInt)
{
    struct Case { const char* label; juce::int64 claimed; int available; bool registers; };

    // The cast comes before the addition, so INT_MAX + 1 is computed in 64 bits; as an int it
    // would overflow.
    const Case cases[] =
    {
        { "unknown length",          -1,                        100, false },
        { "empty",                   0,                         0,   false },
        { "longer than an int",      (juce::int64) INT_MAX + 1, 100, false },
        { "shorter than it claims",  200,                       100, false },
        { "whole",                   100,                       100, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Taken anew for each case, since fonts registered by earlier cases stay in the manager.
        const int before = manager().getNumFonts();
        bool deleted = false;

        manager().loadFont (c.label, new ClaimingStream (c.claimed, c.available, deleted));

        EXPECT_TRUE (deleted) << "the stream is the manager's to delete";
        EXPECT_EQ (manager().getNumFonts(), before + (c.registers ? 1 : 0));

        if (c.registers)
        {
            EXPECT_TRUE (holdsBytes (*manager().findFont (c.label, false), testfont::bytes(), c.available));
        }
    }

    const int before = manager().getNumFonts();
    // The cast gives the null pointer a type, which selects the stream overload.
    manager().loadFont ("null", static_cast<juce::InputStream*> (nullptr));
    EXPECT_EQ (manager().getNumFonts(), before);

    // With a count, the stream stays the caller's and only that many bytes are read.
    bool deleted = false;
    ClaimingStream stream (100, 100, deleted);

    // 0 and -5 ask for nothing that could be a font, and 101 is one more than the stream's 100
    // bytes, so that read falls short.
    for (int count : { 0, -5, 101 })
        manager().loadFont ("count", &stream, count);

    EXPECT_EQ (manager().findFont ("count", false), nullptr);

    // A fresh stream, because the attempt at 101 bytes may have used up the first one, and it
    // cannot be rewound.
    ClaimingStream another (100, 100, deleted);
    manager().loadFont ("count", &another, 40);
    ASSERT_NE (manager().findFont ("count", false), nullptr);
    EXPECT_TRUE (holdsBytes (*manager().findFont ("count", false), testfont::bytes(), 40));
    // The second stream is still on the stack here, so a true flag would mean that the manager had
    // deleted a stream it does not own.
    EXPECT_FALSE (deleted);
}

TEST_F (FontManagerTest, AFileRegistersItsWholeContentAndNothingWhenMissingOrEmpty)
{
    // TemporaryFile only chooses a path. The create() call puts a file of zero bytes there, which
    // makes this case differ from the missing file.
    const juce::TemporaryFile empty;
    ASSERT_TRUE (empty.getFile().create());

    manager().loadFont ("missing", juce::File ("/nonexistent/sv_font.ttf"));
    manager().loadFont ("empty", empty.getFile());
    EXPECT_EQ (manager().getNumFonts(), 0);

    manager().loadFont ("SV-Bold", juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    ASSERT_EQ (manager().getNumFonts(), 1);
    // Compares the entire content, so the file at this path and testfont::bytes() have to be the
    // same font.
    EXPECT_TRUE (holdsBytes (*manager().findFont ("SV-Bold", false), testfont::bytes(), testfont::byteCount()));
}

//==============================================================================
TEST_F (FontManagerTest, ATypefaceMeasuresWithItsNamesFontAtItsHeightTimesPoint854)
{
    // Both names get the same bytes, so widths cannot tell the two entries apart; the name of the
    // font that was found does.
    manager().loadFont ("SV-Bold", testfont::dejaVuSansBold());
    manager().loadFont ("Icons", testfont::dejaVuSansBold());

    struct Case
    {
        const char* name;
        float height;
        int style;
        const char* expectedFont;
        float expectedPixelSize;
    };

    // The expected sizes are 11.956 for the first two cases, 17.08 for height 20 and 25.62 for
    // height 30. "Unknown" measures with "SV-Bold" because that was registered first.
    const Case cases[] =
    {
        // Below one pixel high the typeface measures as if 14 high.
        { "SV-Bold", 0.5f,  juce::Font::plain,                      "SV-Bold", 14.0f * 0.854f },
        { "SV-Bold", 14.0f, juce::Font::plain,                      "SV-Bold", 14.0f * 0.854f },
        { "Icons",   20.0f, juce::Font::bold,                       "Icons",   20.0f * 0.854f },
        { "Unknown", 30.0f, juce::Font::bold | juce::Font::italic,  "SV-Bold", 30.0f * 0.854f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.height));

        const juce::Font font (c.name, c.height, c.style);
        OxTypeface typeface (font);

        ASSERT_NE (typeface.getFont(), nullptr);
        EXPECT_EQ (typeface.getFont()->name, c.expectedFont);
        EXPECT_FLOAT_EQ (typeface.getPixelSize(), c.expectedPixelSize);
        EXPECT_EQ (typeface.isBold(), font.isBold());
        EXPECT_EQ (typeface.isItalic(), font.isItalic());

        // The advance in pixels at that size, in units of the height.
        const double advance = aggGetGlyphWidth ('W', c.expectedFont, testfont::bytes(), testfont::byteCount(),
                                                 typeface.getPixelSize(), true, font.isBold(), font.isItalic());
        // Rules out zero, with which the next comparison could pass without anything having been
        // measured.
        EXPECT_GT (advance, 0.0);
        // Dividing by the pixel size and multiplying by 0.854 amounts to dividing by the height.
        // At height 20, an advance of 17.08 pixels gives 0.854, which is 17.08 / 20.
        EXPECT_FLOAT_EQ (typeface.getStringWidth ("W"), (float) (advance / typeface.getPixelSize() * 0.854));
    }
}

TEST_F (FontManagerTest, GlyphPositionsAreCodePointsWithRunningSumsAndOutlinesAreEmpty)
{
    manager().loadFont ("SV-Bold", testfont::dejaVuSansBold());
    OxTypeface typeface (juce::Font ("SV-Bold", 20.0f, juce::Font::plain));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("", glyphs, offsets);
    EXPECT_TRUE (glyphs.isEmpty());
    // There is one more offset than there are glyphs, so even empty text yields the starting 0.
    EXPECT_EQ (offsets, juce::Array<float> (0.0f));

    const auto text = juce::String::fromUTF8 ("Ab\t\xe2\x82\xac");   // A, b, tab, euro sign
    // Emptied so that the 0 left from the empty text cannot disturb the counts below.
    glyphs.clear();
    offsets.clear();
    typeface.getGlyphPositions (text, glyphs, offsets);

    EXPECT_EQ (glyphs, juce::Array<int> ('A', 'b', '\t', 0x20ac));
    // Four characters give five offsets, from 0 to the total width. The euro sign takes three
    // bytes in UTF-8 but counts as one glyph.
    ASSERT_EQ (offsets.size(), 5);
    EXPECT_EQ (offsets[0], 0.0f);

    for (int i = 0; i < glyphs.size(); ++i)
    {
        EXPECT_GT (typeface.getWidthOfGlyph ((juce::juce_wchar) glyphs[i]), 0.0f);
        // Each step is exactly the glyph's own width, so neighbouring characters do not affect
        // each other's spacing.
        EXPECT_FLOAT_EQ (offsets[i + 1], offsets[i] + typeface.getWidthOfGlyph ((juce::juce_wchar) glyphs[i]));
    }

    EXPECT_FLOAT_EQ (typeface.getStringWidth (text), offsets.getLast());
    EXPECT_EQ (typeface.getWidthOfGlyph ('\t'), typeface.getWidthOfGlyph (' '));

    // Not even borrowed from a platform font: only the renderer draws text.
    juce::Path outline;
    // Starts with something in the path, so the check below shows that it was cleared and not
    // merely left alone.
    outline.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FALSE (typeface.getOutlineForGlyph ('A', outline));
    EXPECT_TRUE (outline.isEmpty());
    // The unique_ptr would delete a table if one were returned, so a failing check does not leak.
    EXPECT_EQ (std::unique_ptr<juce::EdgeTable> (typeface.getEdgeTableForGlyph ('A', {}, 20.0f)), nullptr);
}

TEST_F (FontManagerTest, WithoutAnyRegisteredFontTextMeasuresNothing)
{
    // Nothing is registered, so even the fallback finds no font. The typeface has to be
    // constructed all the same and measure 0.
    OxTypeface typeface (juce::Font ("SV-Bold", 20.0f, juce::Font::plain));

    EXPECT_EQ (typeface.getFont(), nullptr);
    EXPECT_EQ (typeface.getStringWidth ("Text"), 0.0f);
}
