#pragma once

#include <agg_array.h>
#include <agg_basics.h>
#include <agg_curves.h>

/**
    Flattens a cubic Bezier segment for AGG's curve converter (it takes the place of
    agg::curve4 there): the polyline keeps within 0.5 / approximation scale of the
    curve, every point of it lying on the curve.

    AGG's own subdivision compares the control points' distances from the chord's line,
    summed, with that tolerance. Its polylines come out about three times closer than
    the tolerance asks, at the price of half again as many points for the stroker and
    the rasteriser; and a piece of a curve that runs back past its chord's end (a
    connection looping back to a pin on its left) passes that test however far it runs.

    Here a piece is split in halves until its curve provably keeps within the tolerance
    of its chord, in both directions. Where both control points project onto the chord,
    the curve's distance from it is 3t(1-t) times a blend of theirs, so at most 3/4 of
    the larger; otherwise the curve lies in the control points' convex hull, so it is no
    further from the chord than the farther control point.

    Like AGG's, the points live in storage that a long-lived converter reuses from curve
    to curve.
*/
class Agg2DCubicFlattener
{
public:
    void reset();
    void init (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

    void approximation_scale (double scale) { approximationScale = scale; }
    double approximation_scale() const { return approximationScale; }

    // The rest of the interface the converter forwards: subdivision is the only method,
    // and it needs no angle or cusp limits to keep its bound.
    void approximation_method (agg::curve_approximation_method_e) {}
    agg::curve_approximation_method_e approximation_method() const { return agg::curve_div; }
    void angle_tolerance (double) {}
    double angle_tolerance() const { return 0.0; }
    void cusp_limit (double) {}
    double cusp_limit() const { return 0.0; }

    void rewind (unsigned) { next = 0; }
    unsigned vertex (double* x, double* y);

private:
    void subdivide (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, unsigned depth);
    bool isFlat (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) const;

    double approximationScale = 1.0;
    double toleranceSquare = 0.25;
    agg::pod_bvector<agg::point_d> points;
    unsigned next = 0;
};
