/*
 * Checks that a cubic curve turns into a polyline that stays within half a screen pixel of the
 * true curve. flatten drives the flattener from init through rewind to the stop command, and
 * farthestFromPolyline measures the result against points that Cubic::at works out on its own. The
 * first test takes awkward finite shapes at three scales; the second requires curves with
 * non-finite points to end within a few vertices.
 */
#include "gui/OxRenderer/Source/OxRenderer/Agg2DCubicFlattener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    struct Point
    {
        double x, y;
    };

    struct Cubic
    {
        Point p0, p1, p2, p3;

        Point at (double t) const
        {
            const double u = 1.0 - t;
            const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
            return { a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y };
        }
    };

    // Writes firstCommand when the first vertex arrives, so a flattener that stops at once leaves
    // the caller's value as it was.
    std::vector<Point> flatten (const Cubic& c, double approximationScale, unsigned& firstCommand)
    {
        Agg2DCubicFlattener flattener;
        flattener.approximation_scale (approximationScale);
        flattener.init (c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
        flattener.rewind (0);

        std::vector<Point> points;
        Point p;
        unsigned command;

        while (! agg::is_stop (command = flattener.vertex (&p.x, &p.y)))
        {
            if (points.empty())
                firstCommand = command;

            points.push_back (p);
        }

        return points;
    }

    double distanceToSegment (Point p, Point a, Point b)
    {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double lengthSquare = dx * dx + dy * dy;
        // Clamping t keeps the nearest point on the segment itself, which matters where a curve
        // runs past a vertex. A zero-length segment takes t = 0, so the distance is to a and
        // nothing is divided by zero.
        const double t = lengthSquare > 0.0 ? std::clamp (((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquare, 0.0, 1.0) : 0.0;
        return std::hypot (a.x + t * dx - p.x, a.y + t * dy - p.y);
    }

    /** The farthest that densely sampled points of the curve lie from the polyline. */
    double farthestFromPolyline (const Cubic& c, const std::vector<Point>& polyline)
    {
        double farthest = 0.0;

        for (int i = 0; i <= 2000; ++i)
        {
            const Point p = c.at (i / 2000.0);
            double nearest = std::numeric_limits<double>::max();

            for (size_t s = 0; s + 1 < polyline.size(); ++s)
                nearest = std::min (nearest, distanceToSegment (p, polyline[s], polyline[s + 1]));

            farthest = std::max (farthest, nearest);
        }

        return farthest;
    }
}

TEST (Agg2DCubicFlattener, PolylinesKeepWithinTheToleranceFromEndToEnd)
{
    struct Case { const char* name; Cubic curve; };

    // The straight case reaches x = 125.6 at t = 0.2 and -25.6 at t = 0.8, although its ends are 0
    // and 100. The cusp comes to a halt at t = 0.5 in 100, 150, where both derivatives are zero.
    const Case cases[] = {
        { "connection",                 { { 100, 100 }, { 400, 100 }, { 300, 300 }, { 600, 300 } } },
        // Control points beyond the chord's ends: the curve turns back on itself.
        { "connection looping back",    { { 477.6, 642.2 }, { 680.0, 642.2 }, { -89.6, 638.7 }, { 112.8, 638.7 } } },
        { "straight, overshooting",     { { 0, 0 }, { 400, 0 }, { -300, 0 }, { 100, 0 } } },
        { "closed loop",                { { 50, 50 }, { 250, -100 }, { -150, -100 }, { 50, 50 } } },
        { "cusp",                       { { 0, 0 }, { 200, 200 }, { 0, 200 }, { 200, 0 } } },
        { "quarter circle",             { { 100, 0 }, { 100, 55.228475 }, { 55.228475, 100 }, { 0, 100 } } },
        { "a point",                    { { 7, 7 }, { 7, 7 }, { 7, 7 }, { 7, 7 } } },
    };

    for (const auto& c : cases)
        for (double scale : { 0.5, 2.0, 20.0 })
        {
            unsigned firstCommand = agg::path_cmd_stop;
            const auto polyline = flatten (c.curve, scale, firstCommand);
            // Half a pixel in curve units: 1.0 at scale 0.5 and 0.025 at scale 20. The factor
            // 1.001 below leaves room for rounding.
            const double tolerance = 0.5 / scale;

            // With fewer than two points there is no segment to measure, and farthestFromPolyline
            // would return the largest double.
            ASSERT_GE (polyline.size(), 2u) << c.name;
            EXPECT_EQ (firstCommand, (unsigned) agg::path_cmd_move_to) << c.name;
            EXPECT_EQ (polyline.front().x, c.curve.p0.x) << c.name;
            EXPECT_EQ (polyline.front().y, c.curve.p0.y) << c.name;
            EXPECT_EQ (polyline.back().x, c.curve.p3.x) << c.name;
            EXPECT_EQ (polyline.back().y, c.curve.p3.y) << c.name;
            EXPECT_LE (farthestFromPolyline (c.curve, polyline), tolerance * 1.001) << c.name << " at scale " << scale;
        }
}

TEST (Agg2DCubicFlattener, ACurveThroughANonFinitePointEndsAtOnce)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    const Cubic cases[] = {
        { { 0, 0 }, { nan, 5 }, { 10, 10 }, { 20, 0 } },
        { { 0, 0 }, { 5, 5 }, { 10, infinity }, { 20, 0 } },
        { { nan, nan }, { nan, nan }, { nan, nan }, { nan, nan } },
        { { 0, 0 }, { 5, 5 }, { 10, 10 }, { -infinity, 0 } },
    };

    for (const auto& c : cases)
    {
        unsigned firstCommand = agg::path_cmd_stop;
        EXPECT_LE (flatten (c, 2.0, firstCommand).size(), 8u);
    }
}
