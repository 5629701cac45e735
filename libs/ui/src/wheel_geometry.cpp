// The wheel's sector shapes, their cache and the hit test. Shapes are built around (0, 0).
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0F * PI;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float k) { return {a.x * k, a.y * k}; }
float length(Point a) { return std::hypot(a.x, a.y); }
float cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

// The points of an arc around `centre` from `from` to the angle of `to`, the shorter way round,
// about one segment per 3 points of length; both ends included.
void arc_points(std::vector<Point>& out, Point centre, Point from, Point to) {
    const Point f = from - centre;
    const Point t = to - centre;
    const float radius = length(f);
    const float start = std::atan2(f.y, f.x);
    // The raw difference of two atan2 angles can be nearly a full turn off. The loops bring it
    // into (-PI, PI], which picks the shorter way: from 170 to -170 degrees is +20, not -340.
    float sweep = std::atan2(t.y, t.x) - start;
    while (sweep > PI) sweep -= TAU;
    while (sweep <= -PI) sweep += TAU;
    // A radius of 60 and a sweep of 1 radian give 20 segments, so 21 points. The radius comes from
    // `from`; `to` supplies just an angle.
    const int segments = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) * radius / 3.0F)));
    for (int j = 0; j <= segments; ++j) {
        const float angle = start + static_cast<float>(j) * sweep / static_cast<float>(segments);
        out.push_back({centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius});
    }
}

struct Corner {
    Point centre;
    Point edge;  // tangent point on the straight edge
    Point arc;   // tangent point on the arc
};

// A rounded corner between the straight edge beside the ray at `angle` (g away from it, towards
// `inward`) and the arc of `arc_radius` around the wheel's centre.
Corner rounded_corner(float angle, Point inward, float g, float arc_radius, float r, bool outer) {
    // The corner circle touches the outer arc from inside and the inner arc from outside, so its
    // centre lies `r` short of the arc or `r` beyond it.
    const float along = outer ? arc_radius - r : arc_radius + r;
    // Pythagoras with `along` as the long side and `g + r` as the distance from the ray. For
    // arc_radius 100, r 10 and g 2 this is sqrt(8100 - 144), about 89.2. The clamp keeps the root
    // real when the corner does not fit.
    const float m = std::sqrt(std::max(0.0F, along * along - (g + r) * (g + r)));
    const Point direction{std::cos(angle), std::sin(angle)};
    Corner corner;
    corner.centre = direction * m + inward * (g + r);
    corner.edge = corner.centre - inward * r;
    const float distance = length(corner.centre);
    // Touching circles meet on the line through their centres, so the corner's centre is scaled
    // out or in to arc_radius. A centre at (0, 0) has no direction and is kept.
    corner.arc = distance > 0 ? corner.centre * (arc_radius / distance) : corner.centre;
    return corner;
}

float signed_area(const std::vector<Point>& points) {
    // Shoelace sum, in double because the products nearly cancel. y grows downwards, so a positive
    // area means clockwise on screen.
    double sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point a = points[i];
        const Point b = points[(i + 1) % points.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return static_cast<float>(sum * 0.5);
}

bool inside_or_on(Point p, Point a, Point b, Point c) {
    // Expects positive winding, which the cross test in ear_clip has checked. Points exactly on an
    // edge count as inside.
    return cross(b - a, p - a) >= 0 && cross(c - b, p - b) >= 0 && cross(a - c, p - c) >= 0;
}

// Cuts off a convex corner whose triangle holds no other ring point, again and again, until three
// points remain. A square with points 0 to 3 in positive winding gives {3, 0, 1} and then {1, 2,
// 3}.
std::vector<std::uint32_t> ear_clip(const std::vector<Point>& points) {
    std::vector<std::uint32_t> triangles;
    if (points.size() < 3) return triangles;
    std::vector<std::uint32_t> ring(points.size());
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<std::uint32_t>(i);
    // Positive winding makes a convex corner's cross product positive, whichever way the outline
    // runs.
    if (signed_area(points) < 0) std::reverse(ring.begin(), ring.end());
    while (ring.size() > 3) {
        bool cut = false;
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n && !cut; ++i) {
            const std::uint32_t prev = ring[(i + n - 1) % n];
            const std::uint32_t self = ring[i];
            const std::uint32_t next = ring[(i + 1) % n];
            const Point a = points[prev], b = points[self], c = points[next];
            if (cross(b - a, c - b) <= 1e-6F) continue;
            bool empty = true;
            for (const std::uint32_t other : ring) {
                if (other == prev || other == self || other == next) continue;
                if (inside_or_on(points[other], a, b, c)) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            triangles.insert(triangles.end(), {prev, self, next});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
            // Ends the scan, because `n` and the ring positions are stale after the erase.
            cut = true;
        }
        // No corner could be cut and another pass would find the same, so the triangles found so
        // far are returned.
        if (!cut) return triangles;
    }
    triangles.insert(triangles.end(), {ring[0], ring[1], ring[2]});
    return triangles;
}

std::vector<Point> outward_normals(const std::vector<Point>& line) {
    std::vector<Point> normals(line.size());
    // The sign of the area makes the normals point away from the enclosed area for either winding.
    const float sign = signed_area(line) >= 0 ? 1.0F : -1.0F;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point prev = line[(i + n - 1) % n];
        const Point next = line[(i + 1) % n];
        Point v{(next.y - prev.y) * sign, -(next.x - prev.x) * sign};
        const float len = length(v);
        if (len > 0) v = v * (1.0F / len);
        normals[i] = v;
    }
    return normals;
}

// Cuts the triangles that straddle the middle height so that vertices lie on it. gradient3 bends
// there, and colours are interpolated linearly within a triangle, so an uncut one would smear the
// bend.
void split_at_middle(SectorShape& shape) {
    const float mid = shape.y_mid();
    // Starting from a copy keeps the old indexes valid; crossing points are appended behind them.
    shape.split_points = shape.points;
    shape.split_triangles.clear();
    auto& pts = shape.split_points;
    auto crossing = [&](std::uint32_t a, std::uint32_t b) {
        // Copies, because push_back may move the storage. The two ends must lie on opposite sides
        // of `mid`, or the division could be by zero.
        const Point p = pts[a], q = pts[b];
        const float t = (mid - p.y) / (q.y - p.y);
        pts.push_back({p.x + (q.x - p.x) * t, mid});
        return static_cast<std::uint32_t>(pts.size() - 1);
    };
    auto side = [&](std::uint32_t i) { return pts[i].y < mid ? -1 : (pts[i].y > mid ? 1 : 0); };
    for (std::size_t t = 0; t + 2 < shape.triangles.size(); t += 3) {
        const std::uint32_t v[3] = {shape.triangles[t], shape.triangles[t + 1], shape.triangles[t + 2]};
        const int s[3] = {side(v[0]), side(v[1]), side(v[2])};
        const bool above = s[0] < 0 || s[1] < 0 || s[2] < 0;
        const bool below = s[0] > 0 || s[1] > 0 || s[2] > 0;
        if (!(above && below)) {
            shape.split_triangles.insert(shape.split_triangles.end(), {v[0], v[1], v[2]});
            continue;
        }
        // One corner on the line: two triangles meeting at the crossing of the opposite edge.
        int on = -1;
        // At most one corner can be on the line here, since the other two are on opposite sides.
        for (int k = 0; k < 3; ++k)
            if (s[k] == 0) on = k;
        if (on >= 0) {
            const std::uint32_t o = v[on], a = v[(on + 1) % 3], b = v[(on + 2) % 3];
            const std::uint32_t p = crossing(a, b);
            shape.split_triangles.insert(shape.split_triangles.end(), {o, a, p, o, p, b});
            continue;
        }
        // The corner alone on its side, then the other two in winding order.
        int lone = 0;
        for (int k = 0; k < 3; ++k)
            if (s[k] != s[(k + 1) % 3] && s[k] != s[(k + 2) % 3]) lone = k;
        const std::uint32_t l = v[lone], a = v[(lone + 1) % 3], b = v[(lone + 2) % 3];
        const std::uint32_t p = crossing(l, a);
        const std::uint32_t q = crossing(l, b);
        // The tip first, then the four-sided rest cut from p to b. The winding stays that of the
        // original triangle.
        shape.split_triangles.insert(shape.split_triangles.end(), {l, p, q, p, a, b, p, b, q});
    }
}

void finish_shape(SectorShape& shape) {
    if (shape.points.empty()) return;
    shape.y_top = shape.points.front().y;
    shape.y_bottom = shape.points.front().y;
    for (const Point p : shape.points) {
        shape.y_top = std::min(shape.y_top, p.y);
        shape.y_bottom = std::max(shape.y_bottom, p.y);
    }
    shape.normals.clear();
    for (const auto& line : shape.outlines) shape.normals.push_back(outward_normals(line));
    // Comes last, when y_top and y_bottom are set.
    split_at_middle(shape);
}

std::unique_ptr<SectorShape> build_annulus(float scale, std::uint8_t hover_step) {
    auto shape = std::make_unique<SectorShape>();
    const float ro = SECTOR_OUTER_RADIUS * scale + static_cast<float>(hover_step) * SECTOR_HOVER_GROWTH * scale / 12.0F;
    const float ri = SECTOR_INNER_RADIUS * scale;
    const std::size_t n = std::max<std::size_t>(12, static_cast<std::size_t>(std::ceil(TAU * ro / 3.0F)));
    std::vector<Point> outer, inner;
    for (std::size_t j = 0; j < n; ++j) {
        const float angle = static_cast<float>(j) * TAU / static_cast<float>(n) - PI / 2;
        outer.push_back({std::cos(angle) * ro, std::sin(angle) * ro});
        inner.push_back({std::cos(angle) * ri, std::sin(angle) * ri});
    }
    shape->points = outer;
    shape->points.insert(shape->points.end(), inner.begin(), inner.end());
    const auto count = static_cast<std::uint32_t>(n);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t k = (j + 1) % count;
        // Outer points are 0 to n - 1 and the inner ones at the same angles follow, so j and count
        // + j face each other. With n = 12 the last step joins 11 and 23 back to 0 and 12.
        shape->triangles.insert(shape->triangles.end(), {j, k, count + j, k, count + k, count + j});
    }
    std::reverse(inner.begin(), inner.end());
    shape->outlines = {outer, inner};
    finish_shape(*shape);
    return shape;
}

std::unique_ptr<SectorShape> build_sector(float scale, std::size_t sector, std::size_t count, std::uint8_t hover_step) {
    auto shape = std::make_unique<SectorShape>();
    const float ro = SECTOR_OUTER_RADIUS * scale + static_cast<float>(hover_step) * SECTOR_HOVER_GROWTH * scale / 12.0F;
    const float ri = SECTOR_INNER_RADIUS * scale;
    const float g = SECTOR_HALF_GAP * scale;
    const auto [a0, a1] = sector_angles(sector, count);
    // Capped by half the ring's thickness and by 45 % of the inner arc less both gaps, so that two
    // corners fit side by side. The outer max holds 0.5 even when a cap falls below it.
    const float r = std::max(0.5F, std::min({SECTOR_CORNER_RADIUS * scale, (ro - ri) / 2 - 0.5F, ((a1 - a0) * ri - 2 * g) * 0.45F}));

    const Point start_inward{-std::sin(a0), std::cos(a0)};
    const Point end_inward{std::sin(a1), -std::cos(a1)};
    const Corner outer_start = rounded_corner(a0, start_inward, g, ro, r, true);
    const Corner outer_end = rounded_corner(a1, end_inward, g, ro, r, true);
    const Corner inner_start = rounded_corner(a0, start_inward, g, ri, r, false);
    const Corner inner_end = rounded_corner(a1, end_inward, g, ri, r, false);

    const Point origin{0, 0};
    std::vector<Point> raw;
    // The pieces run clockwise on screen and their order matters. The straight edges are not
    // emitted: they arise between the end of one arc and the start of the next, as from
    // outer_end.edge to inner_end.edge.
    arc_points(raw, origin, outer_start.arc, outer_end.arc);
    arc_points(raw, outer_end.centre, outer_end.arc, outer_end.edge);
    arc_points(raw, inner_end.centre, inner_end.edge, inner_end.arc);
    arc_points(raw, origin, inner_end.arc, inner_start.arc);
    arc_points(raw, inner_start.centre, inner_start.arc, inner_start.edge);
    arc_points(raw, outer_start.centre, outer_start.edge, outer_start.arc);

    std::vector<Point> points;
    // Arcs include both ends, so joints can come twice. A repeated point would count as inside
    // neighbouring triangles and keep ear_clip from cutting there.
    for (const Point p : raw)
        if (points.empty() || length(p - points.back()) >= 0.01F) points.push_back(p);
    // The outline is closed: its last point is its first.
    while (points.size() > 1 && length(points.back() - points.front()) < 0.01F) points.pop_back();

    shape->points = points;
    if (points.size() >= 3) shape->triangles = ear_clip(points);
    shape->outlines = {points};
    finish_shape(*shape);
    return shape;
}

}  // namespace

std::size_t WheelCacheKeyHash::operator()(const WheelCacheKey& key) const noexcept {
    std::size_t h = std::hash<std::uint64_t>{}(key.sector);
    h = h * 31 + std::hash<std::uint64_t>{}(key.count);
    h = h * 31 + key.scale;
    return h * 31 + key.hover_step;
}

std::uint8_t hover_step_of(float hover) {
    const float step = std::round(hover * static_cast<float>(HOVER_STEPS));
    // The negation sends NaN to 0 as well. The cap below comes before the cast, which would be
    // undefined out of range.
    if (!(step > 0)) return 0;
    return static_cast<std::uint8_t>(std::min(step, static_cast<float>(HOVER_STEPS)));
}

std::uint32_t wheel_scale_key(float scale) {
    // Thousandths, cut off: 1.25 becomes 1250. Scales within the same thousandth share a key, and
    // the shape is built at whichever scale asked first.
    const double key = std::trunc(static_cast<double>(scale) * 1000.0);
    if (!(key > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(key, 4294967040.0));
}

const SectorShape& sector_shape(WheelCache& cache, float scale, std::size_t sector, std::size_t count,
                                std::uint8_t hover_step) {
    hover_step = std::min<std::uint8_t>(hover_step, HOVER_STEPS);
    // First use adds a null entry, which marks the shape as not yet built. The shape is on the
    // heap, so the returned reference survives growth of the cache but not drop_wheel_cache.
    auto& slot = cache.shapes[WheelCacheKey{sector, count, wheel_scale_key(scale), hover_step}];
    if (!slot) {
        if (count == 0) slot = std::make_unique<SectorShape>();
        else if (count == 1) slot = build_annulus(scale, hover_step);
        else slot = build_sector(scale, sector, count, hover_step);
    }
    return *slot;
}

void drop_wheel_cache(WheelCache& cache) { cache.shapes.clear(); }

std::optional<std::size_t> hit_sector(std::optional<Point> pointer, Point centre, float scale, std::size_t count) {
    if (count == 0 || !pointer) return std::nullopt;
    const float dx = pointer->x - centre.x;
    const float dy = pointer->y - centre.y;
    const float d = std::hypot(dx, dy);
    // Between the two limits the angle alone decides, so a pointer in the gap between two sectors
    // still hits one of them.
    if (d < SECTOR_INNER_RADIUS * scale * HIT_DEAD_CENTRE) return std::nullopt;
    if (d > HIT_OUTSIDE_RADIUS * scale) return std::nullopt;
    constexpr double tau = 2.0 * std::numbers::pi;
    // atan2 is 0 at the right; the added quarter turn puts 0 at the top, where sector 0 begins.
    // Straight left gives 1.5 pi, index 3 of 4.
    double angle = std::fmod(std::atan2(static_cast<double>(dy), static_cast<double>(dx)) + std::numbers::pi / 2, tau);
    if (angle < 0) angle += tau;
    // Adding tau to a tiny negative angle can round to tau itself.
    if (angle >= tau) angle = 0;
    const auto index = static_cast<std::size_t>(std::floor(angle / (tau / static_cast<double>(count))));
    return std::min(index, count - 1);
}

SectorAngles sector_angles(std::size_t sector, std::size_t count) {
    if (count == 0) return {};
    const float step = TAU / static_cast<float>(count);
    // A sector's end and its neighbour's start come from the same expression, so they agree
    // exactly. With 4 sectors, sector 1 runs from 0 to PI / 2.
    return {static_cast<float>(sector) * step - PI / 2, static_cast<float>(sector + 1) * step - PI / 2};
}

Point label_point(std::size_t sector, std::size_t count, float scale, float hover) {
    const auto [a0, a1] = sector_angles(sector, count);
    // A single sector's middle angle would be at the bottom; its start angle puts the label at the
    // top.
    const float angle = count == 1 ? a0 : (a0 + a1) / 2;
    const float radius = (SECTOR_OUTER_RADIUS * scale + SECTOR_INNER_RADIUS * scale + SECTOR_HOVER_GROWTH * scale * hover) / 2;
    return {std::cos(angle) * radius, std::sin(angle) * radius};
}

LabelRoom label_room(WheelCache& cache, float scale, std::size_t sector, std::size_t count) {
    if (count == 0) return {};
    if (count == 1) {
        const float room = 132.0F * scale * 2.0F * 0.6F;
        return {room, room};
    }
    // Hover step 0 keeps the room, and with it line breaks and font size, steady while the sector
    // grows.
    const SectorShape& shape = sector_shape(cache, scale, sector, count, 0);
    const Point at = label_point(sector, count, scale, 0);
    const auto& outline = shape.points;
    auto room_over = [&](std::initializer_list<float> offsets) {
        float nearest = -1;
        for (const float offset : offsets) {
            const float y = at.y + offset * scale;
            for (std::size_t i = 0; i < outline.size(); ++i) {
                const Point p = outline[i];
                const Point q = outline[(i + 1) % outline.size()];
                // The half-open test gives a corner shared by a passing outline to one edge and
                // skips level edges, so the division below is not by zero.
                if (!((p.y <= y && y < q.y) || (q.y <= y && y < p.y))) continue;
                const float x = p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
                const float distance = std::fabs(x - at.x);
                if (nearest < 0 || distance < nearest) nearest = distance;
            }
        }
        if (nearest < 0) return 0.0F;
        // Doubled because the text is centred, less a margin: a nearest edge at 40 leaves 70 at
        // scale 1.
        return std::max(0.0F, 2 * nearest - 10.0F * scale);
    };
    return {room_over({11.0F, 21.0F}), room_over({5.0F, 15.0F, 17.0F, 27.0F})};
}

}  // namespace quintavel::ui
