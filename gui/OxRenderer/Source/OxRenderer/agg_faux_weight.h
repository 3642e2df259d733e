#pragma once

#include <agg_basics.h>
#include <agg_conv_contour.h>
#include <agg_conv_transform.h>
#include <agg_trans_affine.h>

namespace agg
{

/** Makes a glyph outline bolder by offsetting it with a contour, almost only
    sideways: the contour is taken with y stretched a hundred times and the result is
    shrunk back, so strokes get wider without the glyph getting taller. The weight is
    the contour width, half of it on each side of every stroke. */
template <class VertexSource>
class faux_weight
{
public:
    explicit faux_weight (VertexSource& source)
        : m_zoom_in (trans_affine_scaling (1.0, 100.0)),
          m_zoom_out (trans_affine_scaling (1.0, 0.01)),
          m_source (source),
          m_zoomed_in (m_source, m_zoom_in),
          m_contour (m_zoomed_in),
          m_zoomed_out (m_contour, m_zoom_out)
    {
        // Glyph outlines carry no orientation flags; the offset's direction follows
        // the width's sign as the font draws its contours.
        m_contour.auto_detect_orientation (false);
    }

    void weight (double w)  { m_contour.width (w); }

    void rewind (unsigned path_id)          { m_zoomed_out.rewind (path_id); }
    unsigned vertex (double* x, double* y)  { return m_zoomed_out.vertex (x, y); }

private:
    typedef conv_transform<VertexSource> zoomed_in_type;
    typedef conv_contour<zoomed_in_type> contour_type;

    trans_affine m_zoom_in;
    trans_affine m_zoom_out;
    VertexSource& m_source;
    zoomed_in_type m_zoomed_in;
    contour_type m_contour;
    conv_transform<contour_type> m_zoomed_out;

    faux_weight (const faux_weight&);
    const faux_weight& operator= (const faux_weight&);
};

} // namespace agg
