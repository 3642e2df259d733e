#include "Agg2D.h"
#include "agg_pixfmt_rgba32_lcd.h"

#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>

#include <climits>
#include <cmath>

namespace
{
    /** The engine keeps heights in 26.6 fixed point, widths three times as large: only
        a height it can hold is handed on. */
    constexpr double maxEngineHeight = INT_MAX / 64 / 3;

    bool engineCanHold (double height)
    {
        return height > 0.0 && height <= maxEngineHeight; // also NaN
    }

    /** Glyph positions go to the glyph scanlines as ints: a raster glyph placed beyond
        this (far outside any image) ends the string. */
    constexpr double maxGlyphPosition = 1073741824.0; // 2^30

    /** How far each sub-pixel's coverage spreads over its neighbours: a third stays, two
        ninths go to each direct neighbour, a ninth to each next one out. */
    const agg::lcd_distribution_lut& textDistribution()
    {
        static const agg::lcd_distribution_lut table (1.0 / 3.0, 2.0 / 9.0, 1.0 / 9.0);
        return table;
    }

    /** Whether the engine has a face to make glyphs from. Until a font has loaded, the
        engine's font signature, which the glyph cache reads as a C string, is
        uninitialised memory; after a failed load there is no face, and glyphs cached
        for an earlier font would still answer. */
    bool hasFace (const Agg2D::FontEngine& engine)
    {
        return engine.num_faces() > 0;
    }

    using LcdPixels = agg::pixfmt_rgba32_lcd<Agg2D::ComponentOrder>;
    using LcdRendererBase = agg::renderer_base<LcdPixels>;
    using LcdRendererSolid = agg::renderer_scanline_aa_solid<LcdRendererBase>;
}

//==============================================================================
void Agg2D::font_ (const char* fontFile, double height, bool tripleWidth, bool, bool,
                   FontCacheType cacheType, double angle)
{
    m_textAngle = angle;
    m_fontHeight = height;
    m_fontCacheType = cacheType;

    if (fontFile != nullptr)
        m_fontEngine.load_font (fontFile, 0, cacheType == VectorFontCache ? agg::glyph_ren_outline : agg::glyph_ren_agg_gray8);

    m_fontEngine.hinting (m_textHints);

    const double engineHeight = cacheType == VectorFontCache ? height : worldToScreen (height);

    if (engineCanHold (engineHeight))
    {
        // Kept with the engine's height, so that fontHeight_ compares against what the
        // engine really has.
        m_engineFontHeight = engineHeight;
        m_fontEngine.height (engineHeight);
        m_fontEngine.width (tripleWidth ? engineHeight * 3.0 : 0.0);
    }
}

void Agg2D::fontHeight_ (double height)
{
    if (height == m_engineFontHeight || ! engineCanHold (height))
        return;

    m_engineFontHeight = height;
    m_fontEngine.height (height);
    m_fontEngine.width (height * 3.0); // outlines three times as wide, for sub-pixel rendering
}

double Agg2D::fontHeight_() const
{
    return m_fontHeight;
}

void Agg2D::flipText (bool flip)
{
    m_fontEngine.flip_y (flip);
}

bool Agg2D::flipText() const
{
    return m_fontEngine.flip_y();
}

void Agg2D::textAlignment (TextAlignment alignX, TextAlignment alignY)
{
    m_textAlignX = alignX;
    m_textAlignY = alignY;
}

Agg2D::TextAlignment Agg2D::textAlignmentX() const
{
    return m_textAlignX;
}

Agg2D::TextAlignment Agg2D::textAlignmentY() const
{
    return m_textAlignY;
}

void Agg2D::textHints (bool hints)
{
    m_textHints = hints;
}

bool Agg2D::textHints() const
{
    return m_textHints;
}

//==============================================================================
double Agg2D::textWidth (const char* str)
{
    if (str == nullptr || ! hasFace (m_fontEngine))
        return 0.0;

    double width = 0.0;

    for (auto* c = reinterpret_cast<const unsigned char*> (str); *c != 0; ++c)
        if (const agg::glyph_cache* glyph = m_fontCacheManager.glyph (*c))
            width += glyph->advance_x;

    if (m_fontCacheType != VectorFontCache)
        width = screenToWorld (width);

    return width / 3.0;
}

void Agg2D::textShadowed (double x, double y, const char* str, bool roundOff, double boxWidth, double boxHeight)
{
    // The fill is restored as it was, gradient included.
    const ColorType fill = m_fillColor;
    const Gradient fillKind = m_fillGradientFlag;

    fillColor (0, 0, 0, 255);
    text (x, y, str, roundOff, boxWidth, boxHeight);

    m_fillColor = fill;
    m_fillGradientFlag = fillKind;
    text (x, y + 1.0, str, roundOff, boxWidth, boxHeight);
}

void Agg2D::text (double x, double y, const char* str, bool roundOff, double boxWidth, double boxHeight)
{
    if (str == nullptr || ! hasFace (m_fontEngine))
        return;

    double dx = 0.0;

    if (m_textAlignX == AlignRight)
        dx = boxWidth - textWidth (str);
    else if (m_textAlignX == AlignCenter)
        dx = (boxWidth - textWidth (str)) * 0.5;

    // The ascent is the height of a capital C.
    double ascent = m_engineFontHeight;

    if (const agg::glyph_cache* glyph = m_fontCacheManager.glyph ('C'))
        ascent = glyph->bounds.y2 - glyph->bounds.y1;

    if (m_fontCacheType == RasterFontCache)
        ascent = screenToWorld (ascent);

    const double baseline = y + ascent;
    double dy = 0.0;

    if (m_textAlignY == AlignBottom)
        dy = boxHeight - ascent;
    else if (m_textAlignY == AlignCenter)
        dy = (boxHeight - ascent) * 0.5;

    double startX = x + dx;
    double startY = baseline + dy;

    if (roundOff)
    {
        startX = std::trunc (startX);
        startY = std::trunc (startY);
    }

    // Vector glyphs turn by the text angle about the unaligned start of the baseline.
    agg::trans_affine glyphMatrix;
    glyphMatrix *= agg::trans_affine_translation (-x, -baseline);
    glyphMatrix *= agg::trans_affine_rotation (m_textAngle);
    glyphMatrix *= agg::trans_affine_translation (x, baseline);

    LcdPixels lcdPixels (m_rbuf, textDistribution());
    LcdRendererBase lcdBase (lcdPixels);
    LcdRendererSolid lcdSolid (lcdBase);
    lcdSolid.color (m_fillColor);

    if (m_fontCacheType == RasterFontCache)
    {
        worldToScreen (startX, startY);
        startX *= 3.0; // sub-pixels
    }

    const double lineStartX = startX;

    for (auto* c = reinterpret_cast<const unsigned char*> (str); *c != 0; ++c)
    {
        if (*c == '\n')
        {
            startX = lineStartX;
            startY += m_engineFontHeight;
            continue;
        }

        const agg::glyph_cache* glyph = m_fontCacheManager.glyph (*c);

        if (glyph == nullptr)
            continue;

        if (glyph->data_type == agg::glyph_data_outline)
        {
            m_fontCacheManager.init_embedded_adaptors (glyph, startX, startY);
            agg::conv_transform<FontCacheManager::path_adaptor_type> outline (m_fontCacheManager.path_adaptor(), glyphMatrix);
            m_path.remove_all();
            m_path.concat_path (outline, 0);
            drawPath (FillAndStroke);
        }
        else if (glyph->data_type == agg::glyph_data_gray8)
        {
            if (! (std::abs (startX) < maxGlyphPosition && std::abs (startY) < maxGlyphPosition)) // also NaN
                break;

            m_fontCacheManager.init_embedded_adaptors (glyph, startX, startY);

            // The sub-pixel format has no per-pixel colours: a gradient's spans leave
            // the pixels as they are, so gradient-filled raster text draws nothing.
            if (m_fillGradientFlag == Solid)
                agg::render_scanlines (m_fontCacheManager.gray8_adaptor(), m_fontCacheManager.gray8_scanline(), lcdSolid);
        }

        startX += glyph->advance_x;
        startY += glyph->advance_y;
    }
}
