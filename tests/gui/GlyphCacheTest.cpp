/*
 * Checks how glyphs are rasterised, cached, measured and blended into a pixel buffer. Most tests
 * draw through aggDrawGlyph onto a small canvas and inspect its bytes, while others take glyphs
 * straight from WexFontCache and examine their images. A glyph has six phase images, for different
 * fractions of a pixel in x, each with three coverage bytes per pixel. Both routes share the cache
 * singleton, so glyph and font pointers are good only until the cache is deleted or their slot is
 * reused.
 */
#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "tests/gui/TestFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    const juce::String fontName ("DejaVu Sans Bold");
    // Far from the text colours drawn here, which lie between 230 and 255, so blended coverage
    // shows up as changed bytes.
    constexpr juce::uint8 background = 0x20;

    /** 4-byte pixels (blue, green, red, fourth byte), every byte the background. */
    struct Canvas
    {
        Canvas (int w, int h) : width (w), height (h), bytes ((size_t) (w * h * 4), background) {}

        int lineStride() const                { return width * 4; }
        juce::Rectangle<int> bounds() const   { return { width, height }; }

        // Does no range check, so x and y have to lie on the canvas. On one 40 pixels wide, (2, 1)
        // starts at byte (40 + 2) * 4 = 168.
        const juce::uint8* at (int x, int y) const  { return bytes.data() + (y * width + x) * 4; }

        bool isBackground (int x, int y) const
        {
            const auto* p = at (x, y);
            return p[0] == background && p[1] == background && p[2] == background && p[3] == background;
        }

        bool isBlank() const
        {
            for (auto b : bytes)
                if (b != background)
                    return false;

            return true;
        }

        void draw (unsigned character, double x, double y, juce::Rectangle<int> clip,
                   double size = 14.0, bool bold = false, bool italic = false)
        {
            // The buffer and its stride always describe the whole canvas and only clip limits the
            // drawing, so a glyph can be cut without moving it.
            aggDrawGlyph (bytes.data(), clip, fontName, testfont::bytes(), testfont::byteCount(), size, true,
                          bold, italic, x, y, lineStride(), 4, character, 250, 240, 230, 255);
        }

        /** What drawing a glyph's phase image at (column, row) should give: its pixels
            blended one at a time, those outside the canvas left out. */
        void blendExpected (const WexGlyph& glyph, int phase, int column, int row)
        {
            // The colour has to stay the same as in draw(), as the results are compared byte for
            // byte. Image rows are glyph.width * 3 bytes apart: in a glyph 5 pixels wide, pixel
            // (2, 1) starts at byte 15 + 6 = 21.
            for (int gy = 0; gy < glyph.height; ++gy)
                for (int gx = 0; gx < glyph.width; ++gx)
                    if (bounds().contains (column + gx, row + gy))
                        blendImage (bytes.data(), column + gx, row + gy, lineStride(), 4, glyph.images[(size_t) phase],
                                    gx, gy, glyph.width * 3, 3, 1, 1, 250, 240, 230, 255);
        }

        int width, height;
        std::vector<juce::uint8> bytes;
    };

    // The size of one phase image, whose rows follow each other without padding.
    size_t imageBytes (const WexGlyph& glyph)   { return (size_t) (glyph.width * glyph.height * 3); }

    // Adds up the coverage of one phase image, so 0 means blank. The image must not be null, which
    // it is for a glyph above the size cap.
    int inkOf (const WexGlyph& glyph, int phase)
    {
        int sum = 0;

        for (size_t i = 0; i < imageBytes (glyph); ++i)
            sum += glyph.images[(size_t) phase][i];

        return sum;
    }

    /** The coverage-weighted mean position of a row, in sub-pixels. */
    double centreOfRow (const WexGlyph& glyph, int row)
    {
        // Coverage of 100 at position 4 and 300 at position 8 gives 2800 / 400 = 7. A row without
        // ink would divide 0 by 0, so callers have to pick an inked one.
        double sum = 0.0, weighted = 0.0;

        for (int i = 0; i < glyph.width * 3; ++i)
        {
            const double coverage = glyph.images[0][row * glyph.width * 3 + i];
            sum += coverage;
            weighted += coverage * i;
        }

        return weighted / sum;
    }

    /** First and last rows with any coverage. */
    juce::Range<int> inkedRows (const WexGlyph& glyph)
    {
        // Both stay -1 for a blank image. Otherwise the end of the range is the last inked row
        // itself and not the row after it, so the range's length is one less than the number of
        // rows spanned.
        int first = -1, last = -1;

        for (int y = 0; y < glyph.height; ++y)
            for (int i = 0; i < glyph.width * 3; ++i)
                if (glyph.images[0][y * glyph.width * 3 + i] != 0)
                {
                    if (first < 0)
                        first = y;

                    last = y;
                }

        return { first, last };
    }

    //==============================================================================
    /** Every test starts and ends with an empty glyph cache. */
    class GlyphCacheTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";
            WexFontCache::deleteInstance();
        }

        void TearDown() override
        {
            WexFontCache::deleteInstance();
        }

        static WexCachedFont* cachedFont (int size, bool bold = false, bool italic = false)
        {
            // Turns the two flags into the weight and slant the cache keys on, so that a font
            // fetched here is the one used for drawing and measuring with the same flags.
            return WexFontCache::getInstance()->getFontFromCache (fontName, testfont::bytes(), testfont::byteCount(), size,
                                                                  true, getFauxWeight (bold), getFauxItalic (italic));
        }

        // The reference points into the cache, so it must not be used after deleteInstance() or
        // after its font has been replaced.
        static const WexGlyph& glyphOf (unsigned character, int size, bool bold = false, bool italic = false)
        {
            return *cachedFont (size, bold, italic)->getGlyphForCharacter (character);
        }

        static double widthOf (unsigned character, double size, bool bold = false)
        {
            return aggGetGlyphWidth (character, fontName, testfont::bytes(), testfont::byteCount(), size, true, bold, false);
        }
    };
}

//==============================================================================
TEST_F (GlyphCacheTest, XsFractionPicksThePhaseImageAndItsFloorTheColumn)
{
    // Size 14 is also the default of Canvas::draw, so the expected pixels come from the same font
    // settings as the drawn ones.
    const auto& glyph = glyphOf ('l', 14);
    ASSERT_GT (inkOf (glyph, 0), 0);
    ASSERT_NE (std::memcmp (glyph.images[0], glyph.images[3], imageBytes (glyph)), 0)
        << "the phases must differ for the test to tell them apart";

    struct Case { double x, y; int column, row, phase; };

    // The phase is the fraction of x times six, rounded down: 0.5 gives 3, 0.2 gives 1 (from 1.2)
    // and 0.9 gives 5 (from 5.4). The fraction of y is dropped, so 3.7 still draws at row 3. For
    // -1e-17 the floor is -1, which puts the glyph's first column off the canvas.
    const Case cases[] =
    {
        { 10.0,   3.0, 10, 3, 0 },
        { 10.5,   3.7, 10, 3, 3 },
        { 10.2,   3.0, 10, 3, 1 },
        { 10.9,   3.0, 10, 3, 5 },
        // x - floor (x) rounds to a whole 1 here: the last phase, not one past it.
        { -1e-17, 3.0, -1, 3, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);

        Canvas drawn (40, 24), expected (40, 24);
        drawn.draw ('l', c.x, c.y, drawn.bounds());
        // Clips by testing single pixels instead of using aggDrawGlyph, which gives an independent
        // picture to compare with.
        expected.blendExpected (glyph, c.phase, c.column, c.row);

        EXPECT_FALSE (drawn.isBlank());
        EXPECT_EQ (drawn.bytes, expected.bytes);
    }
}

TEST_F (GlyphCacheTest, ControlCharactersAreDrawnAndMeasuredAsASpaceButCachedUnderTheirOwnCode)
{
    const double space = widthOf (' ', 14);
    ASSERT_GT (space, 0.0);

    // A character the font lacks gets its placeholder glyph, which is no space.
    Canvas placeholder (30, 20);
    placeholder.draw (0xf634, 5.0, 2.0, placeholder.bounds());
    ASSERT_FALSE (placeholder.isBlank());
    // If the placeholder were as wide as a space, the width check below could not tell which of
    // the two had been measured.
    ASSERT_NE (widthOf (0xf634, 14), space);

    for (unsigned character : { 9u, 1u, 31u })
    {
        SCOPED_TRACE (character);
        EXPECT_EQ (widthOf (character, 14), space);

        Canvas canvas (30, 20);
        canvas.draw (character, 5.0, 2.0, canvas.bounds());
        EXPECT_TRUE (canvas.isBlank());
    }

    auto* font = cachedFont (14);
    const auto& codes = font->getCachedCharacters();
    // Measuring and drawing above went through this same cached font, so it already lists 9 from
    // the loop and 32 from the measured space.
    EXPECT_TRUE (codes.contains (9u));
    EXPECT_TRUE (codes.contains (32u));
    EXPECT_NE (font->getGlyphForCharacter (9), font->getGlyphForCharacter (32));
}

TEST_F (GlyphCacheTest, EverySettingTellsCachedFontsApart)
{
    auto* cache = WexFontCache::getInstance();
    auto* font = cachedFont (14);

    EXPECT_EQ (cachedFont (14), font);

    // Each entry changes one argument of the base font: the name, the size, the boolean, the
    // weight or the slant.
    const WexCachedFont* others[] =
    {
        cache->getFontFromCache ("Another", testfont::bytes(), testfont::byteCount(), 14, true, 0.0, 0.0),
        cache->getFontFromCache (fontName, testfont::bytes(), testfont::byteCount(), 15, true, 0.0, 0.0),
        cache->getFontFromCache (fontName, testfont::bytes(), testfont::byteCount(), 14, false, 0.0, 0.0),
        cache->getFontFromCache (fontName, testfont::bytes(), testfont::byteCount(), 14, true, 0.8, 0.0),
        cache->getFontFromCache (fontName, testfont::bytes(), testfont::byteCount(), 14, true, 0.0, 0.4),
    };

    for (auto* other : others)
        EXPECT_NE (other, font);

    // The loop compares the others only with the base font. The count shows that they also differ
    // from one another: one base font plus five others.
    EXPECT_EQ (cache->getNumCachedFonts(), 6);
}

TEST_F (GlyphCacheTest, TheThirtyFirstFontReplacesSlotZeroAndTheFirstIsRebuiltThere)
{
    auto* cache = WexFontCache::getInstance();

    // Sizes 10 to 39 fill slots 0 to 29 in order, so size 10 sits in slot 0 and size 39 in slot
    // 29.
    for (int size = 10; size < 10 + WexFontCache::maxFonts; ++size)
        cachedFont (size)->getGlyphForCharacter ('a');   // glyphs that must go with their font

    ASSERT_EQ (cache->getNumCachedFonts(), 30);
    auto* second = cache->getCachedFont (1);

    // With all the slots taken, size 40 goes into slot 0 and pushes out size 10.
    cachedFont (40);
    EXPECT_EQ (cache->getNumCachedFonts(), 30);
    EXPECT_EQ (cache->getCachedFont (0)->pixelSize, 40);
    EXPECT_EQ (cache->getCachedFont (1), second);

    // Size 10 is no longer cached, so it is built again. It goes into slot 0 once more, this time
    // replacing size 40, while slot 1 keeps its font: the replaced slot does not move along.
    auto* rebuilt = cachedFont (10);
    EXPECT_EQ (cache->getNumCachedFonts(), 30);
    EXPECT_EQ (cache->getCachedFont (0), rebuilt);
    EXPECT_EQ (rebuilt->pixelSize, 10);
    // The earlier font of size 10 had 'a' cached, so an empty list shows that this one was newly
    // made.
    EXPECT_EQ (rebuilt->getCachedCharacters().size(), 0);
    EXPECT_EQ (cache->getCachedFont (1), second);
    EXPECT_EQ (cache->getCachedFont (29)->pixelSize, 39);
}

TEST_F (GlyphCacheTest, BoldWidensStrokesNotHeightAndAddsAFifteenthOfPointEightOfTheSize)
{
    // The extra advance depends on the size alone and not on the character: 0.8 * 14 / 15 is about
    // 0.747 pixels at size 14, and 1.76 at size 33.
    for (int size : { 8, 14, 33 })
        for (unsigned character : { 'a', 'W', '1' })
        {
            SCOPED_TRACE (juce::String (size) + " px " + juce::String::charToString ((juce::juce_wchar) character));
            EXPECT_NEAR (widthOf (character, size, true) - widthOf (character, size, false), 0.8 * size / 15.0, 1e-9);
        }

    const auto& regular = glyphOf ('l', 20);
    const auto& bold = glyphOf ('l', 20, true);

    // Asks for more than a tenth of extra coverage, so a total of 1000 would have to grow past
    // 1100. Small differences in rounding do not pass as bold.
    EXPECT_GT (inkOf (bold, 0), inkOf (regular, 0) * 11 / 10);
    EXPECT_EQ (inkedRows (bold), inkedRows (regular));
}

TEST_F (GlyphCacheTest, ItalicLeansTheGlyphRightByItsSlantInSubPixels)
{
    // Outlines are three times as wide when they are slanted, so 0.4 radians lean by
    // tan (0.4) sub-pixels per row: a third of that in pixels.
    for (bool italic : { false, true })
    {
        SCOPED_TRACE (italic ? "italic" : "regular");

        const auto& glyph = glyphOf ('l', 20, false, italic);
        const auto rows = inkedRows (glyph);
        // Goes one row in from each end, as the outermost rows may be only thinly covered and have
        // an unreliable centre.
        const int top = rows.getStart() + 1, bottom = rows.getEnd() - 1;
        ASSERT_GT (bottom - top, 10);

        // Positive when the top lies further right than the bottom. tan (0.4) is about 0.423, so
        // the smallest distance allowed above, 11 rows, leans by about 4.65 sub-pixels. That is
        // well beyond the tolerance of 1.5, so an upright glyph cannot pass as italic.
        const double lean = centreOfRow (glyph, top) - centreOfRow (glyph, bottom);
        EXPECT_NEAR (lean, italic ? std::tan (0.4) * (bottom - top) : 0.0, 1.5);
    }
}

TEST_F (GlyphCacheTest, AGlyphCutOnFourSidesShowsOnlyItsVisiblePartWhereItWouldBe)
{
    Canvas whole (40, 40);
    whole.draw ('@', 8.5, 6.0, whole.bounds(), 24.0);

    // The inked box of the whole glyph, cut by three pixels on every side.
    juce::Rectangle<int> inked;

    // The box starts as the first inked pixel and grows by union: pixels (10, 5) and (14, 7) give
    // columns 10 to 14 and rows 5 to 7.
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x)
            if (! whole.isBackground (x, y))
                inked = inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : inked.getUnion ({ x, y, 1, 1 });

    // Taking 3 pixels off both sides of at least 11 leaves 5 or more, so the clip still has
    // something to show.
    ASSERT_GT (inked.getWidth(), 10);
    ASSERT_GT (inked.getHeight(), 10);
    const auto clip = inked.reduced (3);

    Canvas cut (40, 40);
    cut.draw ('@', 8.5, 6.0, clip, 24.0);

    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x)
        {
            // Inside the clip the bytes must equal those of the uncut drawing, so cutting may
            // neither shift the glyph nor change its phase.
            if (clip.contains (x, y))
                ASSERT_EQ (std::memcmp (cut.at (x, y), whole.at (x, y), 4), 0) << x << ", " << y;
            else
                ASSERT_TRUE (cut.isBackground (x, y)) << x << ", " << y;
        }

    // Clips beside the glyph on any side, or empty, leave everything as it was.
    for (auto beside : { juce::Rectangle<int> (0, 0, inked.getX(), 40), juce::Rectangle<int> (inked.getRight(), 0, 10, 40),
                         juce::Rectangle<int> (0, 0, 40, inked.getY()), juce::Rectangle<int> (0, inked.getBottom(), 40, 10),
                         juce::Rectangle<int> (20, 20, 0, 0) })
    {
        SCOPED_TRACE (beside.toString());
        // Four of the clips touch the inked box without overlapping it. The left one ends just
        // before column inked.getX(), so drawing one column too many could leave a mark.
        Canvas untouched (40, 40);
        untouched.draw ('@', 8.5, 6.0, beside, 24.0);
        EXPECT_TRUE (untouched.isBlank());
    }
}

TEST_F (GlyphCacheTest, FontBytesThatCannotBeLoadedGiveBlankTwoPixelGlyphsOfAdvanceZero)
{
    const std::vector<juce::uint8> garbage (4000, 'x');

    struct Case { juce::String name; const juce::uint8* bytes; int count; };

    const Case cases[] =
    {
        { "Garbage", garbage.data(), (int) garbage.size() },
        { "Truncated", testfont::bytes(), 100 },
        // Without bytes the engine would open a file of the font's name: here a real font.
        { "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // An advance of 0 means that such text takes up no room, although its glyph still has an
        // image two pixels wide.
        EXPECT_EQ (aggGetGlyphWidth ('A', c.name, c.bytes, c.count, 14.0, true, false, false), 0.0);

        const auto& glyph = *WexFontCache::getInstance()->getFontFromCache (c.name, c.bytes, c.count, 14, true, 0.0, 0.0)
                                 ->getGlyphForCharacter ('A');
        EXPECT_EQ (glyph.width, 2);
        EXPECT_EQ (glyph.height, 14);

        for (int phase = 0; phase < 6; ++phase)
        {
            // The phase images exist even for a font that failed to load, so blending them meets
            // zero coverage and not a null pointer.
            ASSERT_NE (glyph.images[(size_t) phase], nullptr);
            EXPECT_EQ (inkOf (glyph, phase), 0);
        }

        Canvas canvas (20, 20);
        // Calls aggDrawGlyph directly because Canvas::draw always passes the test font's own name
        // and bytes.
        aggDrawGlyph (canvas.bytes.data(), canvas.bounds(), c.name, c.bytes, c.count, 14.0, true, false, false,
                      3.0, 3.0, canvas.lineStride(), 4, 'A', 255, 255, 255, 255);
        EXPECT_TRUE (canvas.isBlank());
    }
}

TEST_F (GlyphCacheTest, SizesAndPositionsThatCannotBeDrawnDrawNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Covers sizes below 1, sizes that are not finite and sizes above the cap. 1024.5 has to be
    // refused too, although cutting it to an int would give 1024.
    for (double size : { 0.0, 0.99, -14.0, nan, infinity, 1024.5, 1025.0, 6300.0, 1e12 })
    {
        SCOPED_TRACE (size);
        EXPECT_EQ (widthOf ('A', size), 0.0);

        Canvas canvas (20, 20);
        canvas.draw ('A', 3.0, 3.0, canvas.bounds(), size);
        EXPECT_TRUE (canvas.isBlank());
    }

    // Unusable sizes are turned away before the cache is asked, so they neither take a slot nor
    // push out a font in use.
    EXPECT_EQ (WexFontCache::getInstance()->getNumCachedFonts(), 0);

    // Reached directly, the cache makes no images beyond the cap rather than gigabytes.
    const auto& huge = glyphOf ('A', 6300);
    EXPECT_EQ (huge.images[0], nullptr);
    EXPECT_EQ (huge.advance, 0.0);

    struct Position { double x, y; };

    // 3e9 is finite but above the largest int, 2147483647, and converting such a double to int is
    // undefined behaviour. These positions therefore have to be rejected before the conversion,
    // just like NaN and the infinities.
    for (auto p : { Position { nan, 3.0 }, Position { 3.0, nan }, Position { infinity, 3.0 }, Position { -infinity, 3.0 },
                    Position { 1e300, 3.0 }, Position { -1e300, 3.0 }, Position { 3.0, -1e300 }, Position { 3e9, 3.0 },
                    Position { -3e9, -3e9 } })
    {
        SCOPED_TRACE (juce::String (p.x) + ", " + juce::String (p.y));
        Canvas canvas (20, 20);
        canvas.draw ('A', p.x, p.y, canvas.bounds());
        EXPECT_TRUE (canvas.isBlank());
    }

    // The ends of the range still draw.
    EXPECT_GT (widthOf ('A', 1.0), 0.0);
    // The cap itself is still allowed. The image is as high as the pixel size whatever the
    // character, so even a full stop gets the full height.
    EXPECT_GT (widthOf ('.', maxGlyphPixelSize), 0.0);
    EXPECT_EQ (glyphOf ('.', maxGlyphPixelSize).height, maxGlyphPixelSize);
}

TEST_F (GlyphCacheTest, GlyphsWiderThanTheirScratchImageAreCroppedToIt)
{
    // Counts the glyphs that were really cropped, so the test cannot pass without having met one.
    int cropped = 0;

    // U+1671 is two ems wide: at 1 px its advance and margin need 4 px of a 3-px scratch.
    for (int size = 1; size <= 3; ++size)
        for (unsigned character : { 0x1671u, 0x2031u, (unsigned) 'W', (unsigned) '%' })
            for (bool bold : { false, true })
            {
                SCOPED_TRACE (juce::String (size) + " px U+" + juce::String::toHexString ((int) character) + (bold ? " bold" : ""));

                const auto& glyph = glyphOf (character, size, bold);
                EXPECT_LE (glyph.width, 3 * size);

                // The width needed is the advance plus 2. At size 1 an advance of 2 needs 4 pixels
                // of 3 and is cropped to 3; at size 3 an advance of 6 needs 8 of 9 and fits.
                if (glyph.advance + 2.0 > 3 * size)
                {
                    EXPECT_EQ (glyph.width, 3 * size);
                    ++cropped;
                }

                Canvas canvas (12, 8);
                // The pixels are not checked here. The draw makes the blending read the cropped
                // image, where a read past its end would show under a memory checker.
                canvas.draw (character, 1.5, 1.0, canvas.bounds(), size, bold);
            }

    EXPECT_GT (cropped, 0);
}

TEST_F (GlyphCacheTest, CharactersBeyondTheBasicPlaneAreNotTakenForTheOneSharingTheirLow16Bits)
{
    // U+F634 is not in the font (its placeholder glyph); U+1F634 is, and twice as wide.
    const double lackingFirst = widthOf (0xf634, 20);
    // 0x1f634 cut to 16 bits is 0xf634, so a key or lookup that short would give both characters
    // the same glyph and the same width.
    EXPECT_GT (widthOf (0x1f634, 20), lackingFirst * 1.5);

    // The same pair in the opposite order, at another size so that nothing cached above is reused.
    // Whichever character comes first must not be served for the second.
    const double presentFirst = widthOf (0x1f634, 21);
    EXPECT_LT (widthOf (0xf634, 21), presentFirst / 1.5);
}

TEST_F (GlyphCacheTest, EveryAsciiGlyphAtEverySizeStaysInsideItsBuffers)
{
    // Run under AddressSanitizer, this finds writes past the scratch images (the spread
    // of the last row), reads past them (cropping) and blends outside the canvas.
    auto sweep = [] (int size, bool bold, bool italic, const std::vector<unsigned>& characters)
    {
        SCOPED_TRACE (juce::String (size) + " px" + (bold ? " bold" : "") + (italic ? " italic" : ""));
        Canvas canvas (3 * size, 2 * size);

        for (unsigned character : characters)
        {
            // The reference dies with the cache at the end of the sweep, so it is used only inside
            // this loop.
            const auto& glyph = glyphOf (character, size, bold, italic);
            // A failed ASSERT leaves only this lambda. The test then goes on with the next size,
            // and the cache has not been emptied.
            ASSERT_EQ (glyph.height, size);
            ASSERT_LE (glyph.width, 3 * size);
            ASSERT_GE (glyph.advance, 0.0);

            // Cut by the canvas's right and bottom edges.
            canvas.draw (character, 2 * size + 0.5, size + 0.5, canvas.bounds(), size, bold, italic);
        }

        // The fonts of one size go with it: the cache would otherwise hold 30 sizes.
        WexFontCache::deleteInstance();
    };

    // Includes the control characters, which go through the substitution by a space.
    std::vector<unsigned> ascii;

    for (unsigned character = 0; character < 128; ++character)
        ascii.push_back (character);

    // Every size in this range runs upright and regular; bold italic is tried at only three of
    // them.
    for (int size = 6; size <= 64; ++size)
        sweep (size, false, false, ascii);

    for (int size : { 6, 13, 64 })
        sweep (size, true, true, ascii);

    // Large enough that a row of the scratch image is wider than the spread array.
    sweep (800, false, false, { 'W', '@', 'j', '_', '|', 0x1671 });
    sweep (800, true, true, { 'W', 'j' });
}

TEST_F (GlyphCacheTest, MoreFacesAndSizesThanTheRasteriserHoldsDrawAsTheFirstOnesDid)
{
    // Under AddressSanitizer this also finds the rasteriser's tables copied over
    // themselves when a 33rd face or outline font would push the oldest out.
    auto glyphBytes = [] (const WexGlyph& glyph)
    {
        // Copies the coverage out, because the glyph's font gives up its slot long before the
        // final comparison.
        return std::vector<juce::uint8> (glyph.images[0], glyph.images[0] + imageBytes (glyph));
    };

    const auto first = glyphBytes (*cachedFont (14)->createGlyphForCharacter ('g'));
    ASSERT_FALSE (first.empty());

    auto* cache = WexFontCache::getInstance();
    // Goes eight past the limit on faces. Each pass also asks for two more cached fonts, so the 30
    // slots of the font cache overflow as well.
    constexpr int count = WexFontCache::maxFaces + 8;

    for (int i = 0; i < count; ++i)
    {
        // A face of its own under every name, and an outline font for every size.
        cache->getFontFromCache ("Face " + juce::String (i), testfont::bytes(), testfont::byteCount(), 14, true, 0.0, 0.0)
            ->createGlyphForCharacter ('g');
        // Keeps one face name and changes the size, while the call before it keeps the size and
        // changes the name, so faces and sizes run out separately.
        cachedFont (15 + i)->createGlyphForCharacter ('g');
    }

    // Both glyphs come from the same font bytes at size 14 and differ only in the face name, so
    // both have to match the first image byte for byte.
    EXPECT_EQ (glyphBytes (*cachedFont (14)->createGlyphForCharacter ('g')), first);
    EXPECT_EQ (glyphBytes (*cache->getFontFromCache ("Face 0", testfont::bytes(), testfont::byteCount(), 14, true, 0.0, 0.0)
                                 ->createGlyphForCharacter ('g')),
               first);
}
