// The wheel's sector shapes and hit test, checked against areas worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {
namespace {

constexpr double PI = std::numbers::pi;

double triangle_area(Point a, Point b, Point c) {
    return 0.5 * ((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                  (static_cast<double>(c.x) - a.x) * (static_cast<double>(b.y) - a.y));
}

double mesh_area(const std::vector<Point>& points, const std::vector<std::uint32_t>& triangles) {
    double sum = 0;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        sum += std::fabs(triangle_area(points[triangles[t]], points[triangles[t + 1]], points[triangles[t + 2]]));
    return sum;
}

// ∫₀^g sqrt(R² − t²) dt
double strip_integral(double radius, double g) {
    return 0.5 * (g * std::sqrt(radius * radius - g * g) + radius * radius * std::asin(g / radius));
}

struct P {
    double x, y;
};

// Half the integral of x dy − y dx along an arc around `centre` of `radius` from angle t1 to t2.
double arc_term(P centre, double radius, double t1, double t2) {
    return 0.5 * (radius * (centre.x * (std::sin(t2) - std::sin(t1)) - centre.y * (std::cos(t2) - std::cos(t1))) +
                  radius * radius * (t2 - t1));
}

// The area a corner of radius r cuts from the wedge where the straight edge (the line y = g of a
// ray along +x) meets the circle of `radius` around the origin; `outer` for the outer arc.
double corner_cut(double radius, double g, double r, bool outer) {
    const double along = outer ? radius - r : radius + r;
    const P centre{std::sqrt(along * along - (g + r) * (g + r)), g + r};
    const P edge{centre.x, g};
    const P vertex{std::sqrt(radius * radius - g * g), g};
    const double centre_angle = std::atan2(centre.y, centre.x);
    const double vertex_angle = std::atan2(vertex.y, vertex.x);
    // Around the closed path: edge → vertex (straight), vertex → tangent (big arc), tangent → edge (corner arc).
    double area = 0.5 * (edge.x * vertex.y - vertex.x * edge.y);
    area += arc_term({0, 0}, radius, vertex_angle, centre_angle);
    const double from = outer ? centre_angle : centre_angle + PI;  // tangent point seen from the corner centre
    double to = -PI / 2;
    double sweep = to - from;
    while (sweep > PI) sweep -= 2 * PI;
    while (sweep <= -PI) sweep += 2 * PI;
    area += arc_term(centre, r, from, from + sweep);
    return std::fabs(area);
}

// The rounded sector's area: the annular sector minus the two gap strips and the four corners.
double rounded_sector_area(double s, std::size_t n) {
    const double ro = 180 * s, ri = 84 * s, g = 4.5 * s;
    const double span = 2 * PI / static_cast<double>(n);
    const double r = std::max(0.5, std::min({14 * s, (ro - ri) / 2 - 0.5, (span * ri - 2 * g) * 0.45}));
    const double annular = span / 2 * (ro * ro - ri * ri);
    const double strips = 2 * (strip_integral(ro, g) - strip_integral(ri, g));
    const double corners = 2 * (corner_cut(ro, g, r, true) + corner_cut(ri, g, r, false));
    return annular - strips - corners;
}

TEST(WheelGeometry, SectorFillsItsRoundedOutline) {
    for (const float scale : {1.0F, 0.85F, 1.5F}) {
        for (std::size_t n = 3; n <= 12; ++n) {
            WheelCache cache;
            const double want = rounded_sector_area(scale, n);
            for (std::size_t i = 0; i < n; ++i) {
                const SectorShape& shape = sector_shape(cache, scale, i, n, 0);
                const double area = mesh_area(shape.points, shape.triangles);
                EXPECT_NEAR(area, want, want * 0.01) << "sector " << i << " of " << n << " at " << scale;
                // Every point but one is in a triangle: ear clipping finished.
                EXPECT_EQ(shape.triangles.size(), (shape.points.size() - 2) * 3) << i << " of " << n;
                // The split mesh covers the same area and no triangle of it crosses the middle.
                EXPECT_NEAR(mesh_area(shape.split_points, shape.split_triangles), area, area * 1e-4);
                const float mid = shape.y_mid();
                for (std::size_t t = 0; t + 2 < shape.split_triangles.size(); t += 3) {
                    float low = 1e9F, high = -1e9F;
                    for (std::size_t k = 0; k < 3; ++k) {
                        low = std::min(low, shape.split_points[shape.split_triangles[t + k]].y);
                        high = std::max(high, shape.split_points[shape.split_triangles[t + k]].y);
                    }
                    EXPECT_FALSE(low < mid - 1e-3F && high > mid + 1e-3F) << "triangle " << t / 3;
                }
            }
        }
    }
}

TEST(WheelGeometry, HoverGrowsTheOuterRadiusInTwelveSteps) {
    WheelCache cache;
    for (const std::uint8_t step : {0, 6, 12}) {
        const SectorShape& shape = sector_shape(cache, 1.0F, 1, 4, step);
        float far = 0;
        for (const Point p : shape.points) far = std::max(far, std::hypot(p.x, p.y));
        EXPECT_NEAR(far, 180.0F + step * 5.0F / 12.0F, 0.01F) << int(step);
    }
    EXPECT_EQ(cache.shapes.size(), 3U);
    sector_shape(cache, 1.0F, 1, 4, 12);  // cached
    sector_shape(cache, 1.0009F, 1, 4, 12);  // the same thousandth
    EXPECT_EQ(cache.shapes.size(), 3U);
    EXPECT_EQ(hover_step_of(0.0F), 0);
    EXPECT_EQ(hover_step_of(0.5F), 6);
    EXPECT_EQ(hover_step_of(0.96F), 12);
    EXPECT_EQ(hover_step_of(2.0F), 12);
    EXPECT_EQ(hover_step_of(-1.0F), 0);
    EXPECT_EQ(wheel_scale_key(0.85F), 850U);
    EXPECT_EQ(wheel_scale_key(-1.0F), 0U);
    EXPECT_EQ(wheel_scale_key(1e12F), 4294967040U);
    drop_wheel_cache(cache);
    EXPECT_TRUE(cache.shapes.empty());
}

TEST(WheelGeometry, OneSectorIsTheWholeAnnulus) {
    WheelCache cache;
    const SectorShape& shape = sector_shape(cache, 1.0F, 0, 1, 0);
    const double want = PI * (180.0 * 180.0 - 84.0 * 84.0);
    EXPECT_NEAR(mesh_area(shape.points, shape.triangles), want, want * 0.01);
    ASSERT_EQ(shape.outlines.size(), 2U);
    ASSERT_EQ(shape.normals.size(), 2U);
    EXPECT_EQ(shape.outlines[0].size(), shape.outlines[1].size());
    // Its label sits at the top and has the fixed room.
    const Point label = label_point(0, 1, 1.0F, 0.0F);
    EXPECT_NEAR(label.x, 0.0F, 1e-4F);
    EXPECT_NEAR(label.y, -132.0F, 1e-4F);
    const LabelRoom room = label_room(cache, 1.0F, 0, 1);
    EXPECT_FLOAT_EQ(room.one_line, 158.4F);
    EXPECT_FLOAT_EQ(room.two_lines, 158.4F);
}

TEST(WheelGeometry, NormalsPointAwayFromTheSector) {
    WheelCache cache;
    const SectorShape& shape = sector_shape(cache, 1.0F, 0, 4, 0);
    const Point inside = label_point(0, 4, 1.0F, 0.0F);
    ASSERT_EQ(shape.normals.size(), 1U);
    for (std::size_t i = 0; i < shape.outlines[0].size(); ++i) {
        const Point p = shape.outlines[0][i], n = shape.normals[0][i];
        EXPECT_NEAR(std::hypot(n.x, n.y), 1.0F, 1e-4F);
        // Straight edges and arcs alike: a step along the normal leaves the sector's label side.
        EXPECT_GT((p.x - inside.x) * n.x + (p.y - inside.y) * n.y, 0.0F) << i;
    }
}

TEST(WheelGeometry, HitTest) {
    const float s = 0.85F;
    const Point c{300, 200};
    const float dead = 84.0F * s * 0.85F;
    const float outside = 206.0F * s;
    struct Case {
        const char* what;
        std::optional<Point> pointer;
        std::size_t count;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {"no pointer", std::nullopt, 6, std::nullopt},
        {"no sectors", Point{300, 200 - 120}, 0, std::nullopt},
        {"centre", c, 6, std::nullopt},
        {"edge of the dead centre", Point{c.x, c.y - dead}, 6, 0},
        {"just inside the dead centre", Point{c.x, c.y - dead + 0.01F}, 6, std::nullopt},
        {"outer limit", Point{c.x, c.y - outside}, 6, 0},
        {"just outside", Point{c.x, c.y - outside - 0.01F}, 6, std::nullopt},
        {"straight up", Point{c.x, c.y - 120}, 5, 0},
        {"right ray of four", Point{c.x + 120, c.y}, 4, 1},
        {"bottom ray of four", Point{c.x, c.y + 120}, 4, 2},
        {"left ray of four", Point{c.x - 120, c.y}, 4, 3},
        {"just before the right ray", Point{c.x + 120, c.y - 0.05F}, 4, 0},
        {"bottom ray of two", Point{c.x, c.y + 120}, 2, 1},
        {"left half of two", Point{c.x - 120, c.y}, 2, 1},
        {"in a gap", Point{c.x + 2, c.y - 120}, 3, 0},
        {"one sector", Point{c.x - 100, c.y + 60}, 1, 0},
    };
    for (const auto& k : cases) EXPECT_EQ(hit_sector(k.pointer, c, s, k.count), k.want) << k.what;
}

TEST(WheelGeometry, LabelRoomShrinksWithMoreSectors) {
    WheelCache cache;
    for (std::size_t n = 3; n <= 12; ++n) {
        const LabelRoom room = label_room(cache, 1.0F, 0, n);
        EXPECT_GT(room.one_line, 0.0F) << n;
        EXPECT_GT(room.two_lines, 0.0F) << n;
    }
    EXPECT_GT(label_room(cache, 1.0F, 0, 3).one_line, label_room(cache, 1.0F, 0, 12).one_line);
    // The right half of two: the nearest crossing is the outer arc on the lowest line, at
    // x = sqrt(180² − 21²) (one line) and sqrt(180² − 27²) (two lines), from x = 132.
    const LabelRoom half = label_room(cache, 1.0F, 0, 2);
    EXPECT_NEAR(half.one_line, 2 * (std::sqrt(180.0F * 180.0F - 21.0F * 21.0F) - 132.0F) - 10.0F, 0.05F);
    EXPECT_NEAR(half.two_lines, 2 * (std::sqrt(180.0F * 180.0F - 27.0F * 27.0F) - 132.0F) - 10.0F, 0.05F);
    const LabelRoom scaled = label_room(cache, 0.5F, 0, 2);
    EXPECT_NEAR(scaled.one_line, half.one_line * 0.5F, 0.05F);
    // Sector 0 of four lies between 12 and 3 o'clock; its label point is halfway.
    const Point p = label_point(0, 4, 1.0F, 1.0F);
    EXPECT_NEAR(std::hypot(p.x, p.y), (180.0F + 84.0F + 5.0F) / 2, 1e-3F);
    EXPECT_NEAR(p.x, -p.y, 1e-3F);
}

}  // namespace
}  // namespace quintavel::ui
