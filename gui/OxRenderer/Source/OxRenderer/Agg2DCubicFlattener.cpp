#include "Agg2DCubicFlattener.h"

#include <algorithm>
#include <cmath>

namespace
{
    // As deep as AGG's own subdivision goes.
    constexpr unsigned maxDepth = 32;

    double squaredDistanceToSegment (double px, double py, double x1, double y1, double dx, double dy, double lengthSquare)
    {
        double t = lengthSquare > 0.0 ? ((px - x1) * dx + (py - y1) * dy) / lengthSquare : 0.0;
        t = std::clamp (t, 0.0, 1.0);
        const double ex = x1 + t * dx - px, ey = y1 + t * dy - py;
        return ex * ex + ey * ey;
    }
}

void Agg2DCubicFlattener::reset()
{
    points.remove_all();
    next = 0;
}

void Agg2DCubicFlattener::init (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    points.remove_all();
    next = 0;

    const double tolerance = 0.5 / approximationScale;
    toleranceSquare = tolerance * tolerance;

    points.add (agg::point_d (x1, y1));
    subdivide (x1, y1, x2, y2, x3, y3, x4, y4, 0);
}

unsigned Agg2DCubicFlattener::vertex (double* x, double* y)
{
    if (next >= points.size())
        return agg::path_cmd_stop;

    const agg::point_d& p = points[next++];
    *x = p.x;
    *y = p.y;
    return next == 1 ? agg::path_cmd_move_to : agg::path_cmd_line_to;
}

void Agg2DCubicFlattener::subdivide (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4, unsigned depth)
{
    if (depth >= maxDepth || isFlat (x1, y1, x2, y2, x3, y3, x4, y4))
    {
        points.add (agg::point_d (x4, y4));
        return;
    }

    // De Casteljau at t = 1/2.
    const double x12 = (x1 + x2) * 0.5, y12 = (y1 + y2) * 0.5;
    const double x23 = (x2 + x3) * 0.5, y23 = (y2 + y3) * 0.5;
    const double x34 = (x3 + x4) * 0.5, y34 = (y3 + y4) * 0.5;
    const double x123 = (x12 + x23) * 0.5, y123 = (y12 + y23) * 0.5;
    const double x234 = (x23 + x34) * 0.5, y234 = (y23 + y34) * 0.5;
    const double x1234 = (x123 + x234) * 0.5, y1234 = (y123 + y234) * 0.5;

    subdivide (x1, y1, x12, y12, x123, y123, x1234, y1234, depth + 1);
    subdivide (x1234, y1234, x234, y234, x34, y34, x4, y4, depth + 1);
}

// The tests are written so that a coordinate that is not finite counts as flat: such a
// curve must end at once rather than split to the depth limit.
bool Agg2DCubicFlattener::isFlat (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) const
{
    const double dx = x4 - x1, dy = y4 - y1;
    const double lengthSquare = dx * dx + dy * dy;

    // Positions of the control points along the chord and their signed distances from
    // its line, both times the chord's length.
    const double along2 = (x2 - x1) * dx + (y2 - y1) * dy;
    const double along3 = (x3 - x1) * dx + (y3 - y1) * dy;

    if (lengthSquare > 0.0 && along2 >= 0.0 && along2 <= lengthSquare && along3 >= 0.0 && along3 <= lengthSquare)
    {
        const double across2 = (x2 - x1) * dy - (y2 - y1) * dx;
        const double across3 = (x3 - x1) * dy - (y3 - y1) * dx;
        const double deviation = 0.75 * std::max (std::abs (across2), std::abs (across3));
        return ! (deviation * deviation > toleranceSquare * lengthSquare);
    }

    const double d2 = squaredDistanceToSegment (x2, y2, x1, y1, dx, dy, lengthSquare);
    const double d3 = squaredDistanceToSegment (x3, y3, x1, y1, dx, dy, lengthSquare);
    return ! (d2 > toleranceSquare || d3 > toleranceSquare);
}
