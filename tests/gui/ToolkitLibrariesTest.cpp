#include <agg_basics.h>
#include <agg_rendering_buffer.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <vector>

// The toolkit links AGG and FreeType from the system's static archives by hand; a
// missing or mismatched one shows here rather than in the first drawing test.
TEST (ToolkitLibraries, FreeTypeOpensTheInterfaceFont)
{
    FT_Library library = nullptr;
    ASSERT_EQ (FT_Init_FreeType (&library), 0);

    FT_Face face = nullptr;
    EXPECT_EQ (FT_New_Face (library, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, &face), 0);

    if (face != nullptr)
        FT_Done_Face (face);

    FT_Done_FreeType (library);
}

TEST (ToolkitLibraries, AggAttachesToPixels)
{
    std::vector<agg::int8u> pixels (4 * 10 * 3);
    agg::rendering_buffer buffer (pixels.data(), 10, 3, 40);
    EXPECT_EQ (buffer.row_ptr (2), pixels.data() + 80);
}
