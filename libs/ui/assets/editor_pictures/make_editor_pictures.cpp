// Draws the pictures of the Editors page: each editor at work on a small sample (a landscape
// photo, a video timeline, a sound wave or PDF pages), 480 x 300 pixels, in a light and a dark
// frame, written as baseline JPEG files NAME-light.jpg and NAME-dark.jpg into the folder given.
// make_editor_pictures.sh builds and runs it; the JPEG files are committed.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Many painters below use fixed positions that suit this size, so changing W or H means going
// through them as well.
constexpr int W = 480;
constexpr int H = 300;
constexpr double PI = 3.14159265358979323846;

// Channels run from 0 to 1, as cairo takes them. Values outside that range can come out of the
// saturation change in landscape, and cairo clamps them.
struct Rgb {
    double r, g, b;
};
// Takes 0xRRGGBB. For example 0xFFB400 has the bytes 255, 180 and 0 and becomes 1.0, 0.706 and 0.
Rgb hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }
// Replaces the current source, including a gradient, and stays in force for later fills and
// strokes until the next call.
void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// frame fills the whole image and stage the rounded area inside it; panel, ink and muted serve the
// painters. dark picks the file name ending and a stronger page shadow.
struct Theme {
    bool dark;
    Rgb frame, stage, panel, ink, muted, accent, danger;
};
// The values follow the order of the fields. All the colours have one type, so two swapped entries
// would still compile.
const Theme LIGHT = {false, hex(0xF6F6F8), hex(0xEBEBF0), hex(0xFFFFFF), hex(0x1D1D22), hex(0x9A9AA5),
                     hex(0xFFB400), hex(0xE5484D)};
const Theme DARK = {true, hex(0x1E1E22), hex(0x2A2A30), hex(0x34343B), hex(0xF2F2F5), hex(0x7C7C88),
                    hex(0xFFB400), hex(0xF0575C)};

// Only adds a closed path; the caller fills, strokes or clips with it. The arcs go round from the
// top right corner, and cairo joins them with the straight sides. r must not be more than half the
// shorter side.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without this, cairo would draw a line from a current point left by earlier drawing to the
    // start of the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

void fill_rounded(cairo_t* cr, double x, double y, double w, double h, double r, Rgb c, double a = 1.0) {
    rounded(cr, x, y, w, h, r);
    set(cr, c, a);
    cairo_fill(cr);
}

// The sample photo: sky, sun, two hills and a lake, scaled into the rectangle.
void landscape(cairo_t* cr, double x, double y, double w, double h, double saturation = 1.0) {
    // Moves each channel away from or towards the grey of the same brightness: 0 gives grey, 1
    // leaves the colour alone, more than 1 strengthens it. The sun, 0xFFD35A, has grey 0.827, so
    // at 0.25 its red goes from 1 to 0.870 and its blue from 0.353 to 0.708.
    auto mix = [saturation](Rgb c) {
        const double grey = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
        return Rgb{grey + (c.r - grey) * saturation, grey + (c.g - grey) * saturation,
                   grey + (c.b - grey) * saturation};
    };
    // The clip holds cairo_paint and the shapes inside the rectangle. It is intersected with a
    // clip the caller has set, so rounded corners made by the caller survive, and the restore at
    // the end removes only this one.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, y, 0, y + h);
    const Rgb top = mix(hex(0x4A90D9)), bottom = mix(hex(0xBFE0F7));
    cairo_pattern_add_color_stop_rgb(sky, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(sky, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context keeps its own reference to the pattern while it is the source, so ours can be
    // given up here.
    cairo_pattern_destroy(sky);
    set(cr, mix(hex(0xFFD35A)));
    // Positions are fractions of the rectangle, but the radius comes from the height alone, so the
    // sun stays round when the rectangle is wide.
    cairo_arc(cr, x + w * 0.75, y + h * 0.28, h * 0.11, 0, 2 * PI);
    cairo_fill(cr);
    set(cr, mix(hex(0x5FAF5A)));
    // The shapes are painted from back to front: this hill, the nearer one, the lake, then the
    // person. cairo_fill closes each outline by itself.
    cairo_move_to(cr, x, y + h * 0.72);
    cairo_curve_to(cr, x + w * 0.2, y + h * 0.38, x + w * 0.42, y + h * 0.45, x + w * 0.6, y + h * 0.7);
    cairo_line_to(cr, x + w * 0.6, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_fill(cr);
    set(cr, mix(hex(0x3E8E47)));
    cairo_move_to(cr, x + w * 0.35, y + h * 0.8);
    cairo_curve_to(cr, x + w * 0.55, y + h * 0.48, x + w * 0.8, y + h * 0.5, x + w, y + h * 0.66);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x + w * 0.35, y + h);
    cairo_fill(cr);
    set(cr, mix(hex(0x3C7FC4)));
    cairo_rectangle(cr, x, y + h * 0.86, w, h * 0.14);
    cairo_fill(cr);
    // A person by the lake, for the tools that hide faces.
    set(cr, mix(hex(0xF1C27D)));
    // The head is centred at 0.3 of the width and 0.6 of the height. The redact and redact_video
    // painters work out the same point for their mosaic, so the three must change together.
    cairo_arc(cr, x + w * 0.3, y + h * 0.6, h * 0.06, 0, 2 * PI);
    cairo_fill(cr);
    set(cr, mix(hex(0xD9534F)));
    rounded(cr, x + w * 0.3 - h * 0.07, y + h * 0.67, h * 0.14, h * 0.2, h * 0.04);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A sound wave of bars between x0 and x1 around the centre line; `gain` shapes each bar.
void wave(cairo_t* cr, double x0, double x1, double centre, double height, Rgb colour,
          const std::function<double(double)>& gain = {}) {
    set(cr, colour);
    // Bars are 3 wide and start 5 apart, which leaves gaps of 2. The shape depends only on the
    // arguments, so a repeated call draws the same bars in the same places.
    for (double x = x0; x < x1; x += 5) {
        const double t = (x - x0) / (x1 - x0);
        // Runs from 0.25 to 1 before the gain, so even the quietest part shows a bar.
        double a = 0.25 + 0.75 * std::fabs(std::sin(t * 23.0) * std::cos(t * 7.0 + 1.0));
        // An empty function counts as false and leaves the bar as it is. The gain gets t, the
        // position from 0 to 1, and not the x coordinate.
        if (gain) a *= gain(t);
        // At least 1.5, which makes the bar at least 3 high, just enough for its two corner radii
        // of 1.5.
        const double half = std::max(1.5, a * height * 0.5);
        rounded(cr, x, centre - half, 3, half * 2, 1.5);
        cairo_fill(cr);
    }
}

// A page with lines of text.
void page(cairo_t* cr, const Theme& t, double x, double y, double w, double h, int number = 0) {
    // The shadow goes down first, a little to the right and below. Black shows less on a dark
    // stage, hence the higher opacity there. The paper itself is white in both themes.
    fill_rounded(cr, x + 2, y + 3, w, h, 4, hex(0x000000), t.dark ? 0.35 : 0.12);
    fill_rounded(cr, x, y, w, h, 4, hex(0xFFFFFF));
    set(cr, hex(0x3A3A44));
    rounded(cr, x + w * 0.12, y + h * 0.1, w * 0.5, h * 0.06, 2);
    cairo_fill(cr);
    set(cr, hex(0xB8B8C2));
    for (int i = 0; i < 6; ++i) {
        const double lw = (i % 3 == 2) ? 0.55 : 0.76;
        rounded(cr, x + w * 0.12, y + h * (0.24 + i * 0.1), w * lw, h * 0.035, 1.5);
        cairo_fill(cr);
    }
    // 0, the default, stands for a page without a number.
    if (number > 0) {
        set(cr, hex(0x6A6A76));
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, h * 0.09);
        const std::string text = std::to_string(number);
        cairo_move_to(cr, x + w * 0.45, y + h * 0.93);
        cairo_show_text(cr, text.c_str());
    }
}

// A video frame with a play mark, and a timeline of thumbnails below it.
void video(cairo_t* cr, const Theme& t, double x, double y, double w, double h) {
    fill_rounded(cr, x, y, w, h, 8, hex(0x000000));
    cairo_save(cr);
    // landscape clips to a plain rectangle, so the round corners have to come from a clip set here
    // before the call.
    rounded(cr, x, y, w, h, 8);
    cairo_clip(cr);
    landscape(cr, x, y, w, h);
    cairo_restore(cr);
    (void)t;
}

void timeline(cairo_t* cr, const Theme& t, double x, double y, double w, double h, int thumbs = 8) {
    fill_rounded(cr, x, y, w, h, 6, t.panel);
    // 4 units are kept free at each end. With w = 380 and 8 thumbnails each gets 372 / 8 = 46.5,
    // of which 44.5 show, since 2 go to the gap.
    const double tw = (w - 8) / thumbs;
    for (int i = 0; i < thumbs; ++i) {
        cairo_save(cr);
        rounded(cr, x + 4 + i * tw + 1, y + 4, tw - 2, h - 8, 3);
        cairo_clip(cr);
        // Each picture is wider than its slot and shifted 6 further left than the one before,
        // which looks like a moving camera. The saturation goes through 0.5, 0.75 and 1 and starts
        // again.
        landscape(cr, x + 4 + i * tw - i * 6, y + 4, tw + 40, h - 8, 0.5 + 0.5 * (i % 3) / 2.0);
        cairo_restore(cr);
    }
}

void arrow(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb c, double width) {
    set(cr, c);
    cairo_set_line_width(cr, width);
    // The cap style stays set on the context after the arrow, so later strokes by the same painter
    // get round ends too.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    // atan2 gives the direction for any pair of points, so the head turns with the shaft. The tip
    // lies one line width past the end point and the two back corners four widths behind it, 0.5
    // radians to either side: 5 and 20 units for a width of 5.
    const double angle = std::atan2(y1 - y0, x1 - x0);
    cairo_move_to(cr, x1 + std::cos(angle) * width, y1 + std::sin(angle) * width);
    cairo_line_to(cr, x1 - std::cos(angle - 0.5) * width * 4, y1 - std::sin(angle - 0.5) * width * 4);
    cairo_line_to(cr, x1 - std::cos(angle + 0.5) * width * 4, y1 - std::sin(angle + 0.5) * width * 4);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// x is the middle of the bar, and y and h are the extent of the selection it belongs to. The bar
// reaches 4 past it at both ends: 144, 217, 40 covers x 140 to 148 and y 213 to 261.
void handle_bar(cairo_t* cr, Rgb c, double x, double y, double h) {
    fill_rounded(cr, x - 4, y - 4, 8, h + 8, 3, c);
    set(cr, hex(0xFFFFFF), 0.9);
    cairo_rectangle(cr, x - 1, y + h / 2 - 6, 2, 12);
    cairo_fill(cr);
}

// y is the baseline of the text and not its top. The text is neither measured nor centred, so
// callers choose x to suit their words.
void label(cairo_t* cr, const char* text, double x, double y, double size, Rgb c, bool bold = true) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    set(cr, c);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

// The photo the image editors work on, in the middle of the stage.
constexpr double PX = 100, PY = 40, PW = 280, PH = 190;

using Painter = std::function<void(cairo_t*, const Theme&)>;

// name is the first part of the output file name, so it must be unique and fit for a file name.
struct Picture {
    const char* name;
    Painter paint;
};

// The list is built on the first call and shared afterwards. The painters capture nothing and get
// the context and theme as arguments, so each can be run once per theme.
const std::vector<Picture>& pictures() {
    static const std::vector<Picture> all = {
        {"crop",
         [](cairo_t* cr, const Theme& t) {
             landscape(cr, PX, PY, PW, PH);
             const double x = PX + 50, y = PY + 30, w = 170, h = 120;
             set(cr, hex(0x000000), 0.5);
             cairo_rectangle(cr, PX, PY, PW, PH);
             // The negative width draws this rectangle in the opposite direction from the one
             // before. Under cairo's default winding rule the two cancel inside it, so the fill
             // darkens everything but the crop area.
             cairo_rectangle(cr, x + w, y, -w, h);
             cairo_fill(cr);
             set(cr, hex(0xFFFFFF), 0.7);
             cairo_set_line_width(cr, 1);
             // Two lines each way at one and two thirds, gathered into one path and stroked once.
             for (int i = 1; i < 3; ++i) {
                 cairo_move_to(cr, x + w * i / 3, y);
                 cairo_line_to(cr, x + w * i / 3, y + h);
                 cairo_move_to(cr, x, y + h * i / 3);
                 cairo_line_to(cr, x + w, y + h * i / 3);
             }
             cairo_stroke(cr);
             set(cr, hex(0xFFFFFF));
             cairo_set_line_width(cr, 2);
             cairo_rectangle(cr, x, y, w, h);
             cairo_stroke(cr);
             set(cr, t.accent);
             cairo_set_line_width(cr, 5);
             // Each entry is a corner and the direction from it into the crop area, so one loop
             // draws all four brackets with arms 18 long.
             for (auto [cx, cy, dx, dy] : {std::array<double, 4>{x, y, 1, 1}, {x + w, y, -1, 1},
                                           {x, y + h, 1, -1}, {x + w, y + h, -1, -1}}) {
                 cairo_move_to(cr, cx, cy + dy * 18);
                 cairo_line_to(cr, cx, cy);
                 cairo_line_to(cr, cx + dx * 18, cy);
             }
             cairo_stroke(cr);
         }},
        {"photo",
         [](cairo_t* cr, const Theme& t) {
             landscape(cr, PX, PY, PW / 2, PH, 0.25);
             cairo_save(cr);
             // The picture is drawn at full width and only its right half is let through, so the
             // sun and the hills keep their places.
             cairo_rectangle(cr, PX + PW / 2, PY, PW / 2, PH);
             cairo_clip(cr);
             landscape(cr, PX, PY, PW, PH, 1.35);
             cairo_restore(cr);
             set(cr, hex(0xFFFFFF));
             cairo_rectangle(cr, PX + PW / 2 - 1, PY, 2, PH);
             cairo_fill(cr);
             cairo_arc(cr, PX + PW / 2, PY + PH / 2, 10, 0, 2 * PI);
             cairo_fill(cr);
             for (int i = 0; i < 2; ++i) {
                 // Two sliders, at y 252 and 270, filled to 0.55 and 0.75 of the width. The knob
                 // repeats the same expression to sit at the end of the filled part.
                 const double y = PY + PH + 22 + i * 18;
                 fill_rounded(cr, PX, y, PW, 5, 2.5, t.muted, 0.5);
                 fill_rounded(cr, PX, y, PW * (0.55 + 0.2 * i), 5, 2.5, t.accent);
                 set(cr, hex(0xFFFFFF));
                 cairo_arc(cr, PX + PW * (0.55 + 0.2 * i), y + 2.5, 6, 0, 2 * PI);
                 cairo_fill(cr);
             }
         }},
        {"annotate",
         [](cairo_t* cr, const Theme& t) {
             landscape(cr, PX, PY, PW, PH);
             arrow(cr, PX + 200, PY + 40, PX + 105, PY + 100, t.danger, 5);
             set(cr, t.danger);
             cairo_set_line_width(cr, 4);
             // The centre is at x = PX + 84, which is 0.3 of the photo's width and so the middle
             // of the person.
             cairo_arc(cr, PX + 84, PY + 125, 30, 0, 2 * PI);
             cairo_stroke(cr);
             fill_rounded(cr, PX + 150, PY + 14, 116, 34, 8, hex(0xFFFFFF));
             label(cr, "Here!", PX + 178, PY + 38, 18, hex(0x1D1D22));
         }},
        {"redact",
         [](cairo_t* cr, const Theme& t) {
             landscape(cr, PX, PY, PW, PH);
             // The same fractions as the head in landscape, which gives the point 184, 154.
             const double cx = PX + PW * 0.3, cy = PY + PH * 0.6;
             // -3 to 2 makes six squares of 8 each way, from 24 before the centre to 24 after it.
             // The outline of 50 goes just round them.
             for (int i = -3; i < 3; ++i)
                 for (int j = -3; j < 3; ++j) {
                     // The remainder keeps the sign of a negative number in C++, so it runs from
                     // -3 to 3 and v from 0.25 to 0.85. For i = -1 and j = 0, -7 % 4 is -3. The
                     // pattern is fixed, so each run draws the same mosaic.
                     const double v = 0.55 + 0.1 * ((i * 7 + j * 3) % 4);
                     set(cr, Rgb{v, v * 0.9, v * 0.8});
                     cairo_rectangle(cr, cx + i * 8, cy + j * 8, 8, 8);
                     cairo_fill(cr);
                 }
             set(cr, t.accent);
             cairo_set_line_width(cr, 2);
             cairo_rectangle(cr, cx - 25, cy - 25, 50, 50);
             cairo_stroke(cr);
         }},
        {"background",
         [](cairo_t* cr, const Theme& t) {
             cairo_pattern_t* bg = cairo_pattern_create_linear(PX - 40, PY - 20, PX + PW + 40, PY + PH + 20);
             cairo_pattern_add_color_stop_rgb(bg, 0, 0.98, 0.55, 0.45);
             cairo_pattern_add_color_stop_rgb(bg, 1, 0.55, 0.35, 0.95);
             rounded(cr, PX - 40, PY - 10, PW + 80, PH + 30, 10);
             cairo_set_source(cr, bg);
             cairo_fill(cr);
             cairo_pattern_destroy(bg);
             // The shadow has the size of the picture and lies 6 to the right and 8 below it, so
             // it has to be drawn first.
             fill_rounded(cr, PX + 22, PY + 26, PW - 40, PH - 40, 12, hex(0x000000), 0.3);
             cairo_save(cr);
             rounded(cr, PX + 16, PY + 18, PW - 40, PH - 40, 12);
             cairo_clip(cr);
             landscape(cr, PX + 16, PY + 18, PW - 40, PH - 40);
             cairo_restore(cr);
             (void)t;
         }},
        {"collage",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, PX - 10, PY - 10, PW + 20, PH + 20, 8, t.panel);
             // Two columns and two rows with a gap of 8 give tiles of 136 x 91.
             const double gw = (PW - 8) / 2, gh = (PH - 8) / 2;
             const double sats[] = {1.0, 0.3, 1.3, 0.7};
             for (int i = 0; i < 4; ++i) {
                 // The remainder picks the column and the quotient the row: tile 3 lands at 100 +
                 // 144 = 244 and 40 + 99 = 139.
                 const double x = PX + (i % 2) * (gw + 8), y = PY + (i / 2) * (gh + 8);
                 cairo_save(cr);
                 rounded(cr, x, y, gw, gh, 5);
                 cairo_clip(cr);
                 // The picture is 60 wider than the tile, so the right column can be shifted by 30
                 // and still be covered.
                 landscape(cr, x - (i % 2) * 30, y, gw + 60, gh, sats[i]);
                 cairo_restore(cr);
             }
         }},
        {"trim_video",
         [](cairo_t* cr, const Theme& t) {
             video(cr, t, PX + 20, PY - 10, PW - 40, 150);
             timeline(cr, t, 50, 215, 380, 44);
             set(cr, hex(0x000000), 0.55);
             // Darkens what is cut away, from 54 to 144 and from 330 to 426, inside the margin of
             // the timeline. The frame and the handles below use the same 144 and 330, so the
             // numbers move together.
             cairo_rectangle(cr, 54, 219, 90, 36);
             cairo_rectangle(cr, 330, 219, 96, 36);
             cairo_fill(cr);
             set(cr, t.accent);
             cairo_set_line_width(cr, 3);
             cairo_rectangle(cr, 144, 217, 186, 40);
             cairo_stroke(cr);
             handle_bar(cr, t.accent, 144, 217, 40);
             handle_bar(cr, t.accent, 330, 217, 40);
         }},
        {"crop_video",
         [](cairo_t* cr, const Theme& t) {
             video(cr, t, PX, PY - 10, PW, 170);
             set(cr, hex(0x000000), 0.5);
             cairo_rectangle(cr, PX, PY - 10, PW, 170);
             // Runs backwards from x = PX + 175 to PX + 80, so the fill spares it as in the crop
             // picture. The outline below names the same area from its left edge.
             cairo_rectangle(cr, PX + 175, PY + 10, -95, 130);
             cairo_fill(cr);
             set(cr, t.accent);
             cairo_set_line_width(cr, 3);
             cairo_rectangle(cr, PX + 80, PY + 10, 95, 130);
             cairo_stroke(cr);
             timeline(cr, t, 50, 232, 380, 34);
         }},
        {"speed",
         [](cairo_t* cr, const Theme& t) {
             video(cr, t, PX, PY - 10, PW, 160);
             fill_rounded(cr, PX + PW - 78, PY, 66, 36, 10, t.accent);
             // cairo_show_text takes UTF-8, which is how the multiplication sign has to reach it.
             label(cr, "2\u00D7", PX + PW - 62, PY + 26, 22, hex(0x1E160C));
             timeline(cr, t, 50, 220, 380, 40);
             for (int i = 0; i < 3; ++i) {
                 set(cr, t.accent);
                 cairo_move_to(cr, 215 + i * 18, 228);
                 cairo_line_to(cr, 229 + i * 18, 240);
                 cairo_line_to(cr, 215 + i * 18, 252);
                 cairo_close_path(cr);
                 cairo_fill(cr);
             }
         }},
        {"split",
         [](cairo_t* cr, const Theme& t) {
             video(cr, t, PX + 20, PY - 10, PW - 40, 140);
             const double xs[] = {50, 176, 302};
             for (int i = 0; i < 3; ++i) {
                 cairo_save(cr);
                 // The strips cover 50 to 170, 182 to 302 and 308 to 428. The clip rounds the
                 // outer corners of each one.
                 rounded(cr, xs[i] + (i > 0 ? 6 : 0), 205, 120, 50, 6);
                 cairo_clip(cr);
                 timeline(cr, t, xs[i] + (i > 0 ? 6 : 0), 205, 120, 50, 3);
                 cairo_restore(cr);
             }
             // The cut marks stand in the two gaps, at 177 to 180 and 303 to 306. The tip of the
             // triangle, x + 2.5, is the middle of the mark.
             for (double x : {176.0, 302.0}) {
                 set(cr, t.accent);
                 cairo_rectangle(cr, x + 1, 195, 3, 70);
                 cairo_fill(cr);
                 cairo_move_to(cr, x - 6, 188);
                 cairo_line_to(cr, x + 11, 188);
                 cairo_line_to(cr, x + 2.5, 198);
                 cairo_close_path(cr);
                 cairo_fill(cr);
             }
         }},
        {"frames",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 40, 70, 400, 150, 8, hex(0x141418));
             // Film perforations above and below the frames, 33 apart; the last ends at 427,
             // inside the strip that ends at 440.
             for (int i = 0; i < 12; ++i) {
                 set(cr, hex(0x55555F));
                 cairo_rectangle(cr, 48 + i * 33, 78, 16, 10);
                 cairo_rectangle(cr, 48 + i * 33, 202, 16, 10);
                 cairo_fill(cr);
             }
             for (int i = 0; i < 4; ++i) {
                 const double x = 52 + i * 96;
                 cairo_save(cr);
                 rounded(cr, x, 96, 88, 98, 4);
                 cairo_clip(cr);
                 // Shifted by 20 more for each frame. At the last one 60 + 88 = 148 of the 160
                 // units are used, so the frame is still covered.
                 landscape(cr, x - i * 20, 96, 160, 98);
                 cairo_restore(cr);
                 if (i == 1 || i == 3) {
                     set(cr, t.accent);
                     cairo_set_line_width(cr, 3);
                     // The path has to be made again, because cairo_clip used up the first one.
                     rounded(cr, x, 96, 88, 98, 4);
                     cairo_stroke(cr);
                     cairo_arc(cr, x + 76, 108, 10, 0, 2 * PI);
                     cairo_fill(cr);
                     set(cr, hex(0x1E160C));
                     cairo_set_line_width(cr, 2.5);
                     cairo_move_to(cr, x + 71, 108);
                     cairo_line_to(cr, x + 75, 112);
                     cairo_line_to(cr, x + 81, 104);
                     cairo_stroke(cr);
                 }
             }
         }},
        {"redact_video",
         [](cairo_t* cr, const Theme& t) {
             video(cr, t, PX, PY - 10, PW, 160);
             // The video starts 10 above PY and is 160 high, so the head is at y 30 + 96 = 126.
             // These numbers must follow the call above.
             const double cx = PX + PW * 0.3, cy = PY - 10 + 160 * 0.6;
             for (int i = -3; i < 3; ++i)
                 for (int j = -3; j < 3; ++j) {
                     const double v = 0.5 + 0.1 * ((i * 5 + j * 3) % 4);
                     set(cr, Rgb{v, v * 0.9, v * 0.8});
                     cairo_rectangle(cr, cx + i * 8, cy + j * 8, 8, 8);
                     cairo_fill(cr);
                 }
             timeline(cr, t, 50, 220, 380, 40);
             // Sits on the top edge of the timeline, from 214 to 220, and marks the stretch from x
             // 120 to 320.
             fill_rounded(cr, 120, 214, 200, 6, 3, t.accent);
         }},
        {"join",
         [](cairo_t* cr, const Theme& t) {
             for (int i = 0; i < 3; ++i) {
                 const double x = 60 + i * 130;
                 cairo_save(cr);
                 rounded(cr, x, 60, 100, 64, 6);
                 cairo_clip(cr);
                 // The clips show different parts of one view, 30 apart, with saturations of 0.4,
                 // 0.8 and 1.2. The third uses the last 100 of the 160 units.
                 landscape(cr, x - i * 30, 60, 160, 64, 0.4 + 0.4 * i);
                 cairo_restore(cr);
                 if (i < 2) label(cr, "+", x + 108, 102, 26, t.muted);
             }
             arrow(cr, 240, 140, 240, 182, t.accent, 4);
             timeline(cr, t, 60, 200, 360, 50, 9);
         }},
        {"normalize",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 40, 50, 400, 200, 10, t.panel);
             set(cr, t.accent, 0.8);
             cairo_set_line_width(cr, 1.5);
             // 6 units drawn, then 5 left out. The setting lasts until it is cleared, which the
             // call after the stroke does.
             const double dash[] = {6, 5};
             cairo_set_dash(cr, dash, 2, 0);
             cairo_move_to(cr, 50, 105);
             cairo_line_to(cr, 430, 105);
             cairo_move_to(cr, 50, 195);
             cairo_line_to(cr, 430, 195);
             cairo_stroke(cr);
             cairo_set_dash(cr, nullptr, 0, 0);
             // The gain varies from 0.2 to 1.1, so this wave is uneven and its loud bars cross the
             // dashed lines at 105 and 195. The next wave has a height of 90 around 150 and stays
             // between them.
             wave(cr, 55, 235, 150, 170, t.muted, [](double x) { return 0.2 + 0.9 * std::fabs(std::sin(x * 9)); });
             wave(cr, 245, 425, 150, 90, t.accent);
         }},
        {"trim_audio",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 40, 60, 400, 180, 10, t.panel);
             wave(cr, 55, 425, 150, 140, t.muted);
             cairo_save(cr);
             cairo_rectangle(cr, 150, 60, 180, 180);
             cairo_clip(cr);
             // The same call as above in another colour. Equal arguments give equal bars, so
             // inside the clip from 150 to 330 they cover the muted ones exactly.
             wave(cr, 55, 425, 150, 140, t.accent);
             cairo_restore(cr);
             handle_bar(cr, t.accent, 150, 70, 160);
             handle_bar(cr, t.accent, 330, 70, 160);
         }},
        {"bleep",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 40, 60, 400, 180, 10, t.panel);
             // The two waves leave the space between 200 and 290 free for the box, which covers
             // 205 to 285.
             wave(cr, 55, 200, 150, 140, t.muted);
             wave(cr, 290, 425, 150, 140, t.muted);
             fill_rounded(cr, 205, 110, 80, 80, 10, t.danger);
             label(cr, "BEEP", 216, 157, 19, hex(0xFFFFFF));
         }},
        {"channels",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 40, 40, 400, 210, 10, t.panel);
             label(cr, "L", 56, 100, 18, t.ink);
             label(cr, "R", 56, 180, 18, t.ink);
             wave(cr, 80, 425, 94, 60, t.accent);
             // The gain swings between 0.7 and 0.1, which makes the lower channel the quieter one.
             wave(cr, 80, 425, 174, 60, t.muted, [](double x) { return 0.4 + 0.3 * std::cos(x * 5); });
             fill_rounded(cr, 120, 226, 240, 5, 2.5, t.muted, 0.5);
             set(cr, t.accent);
             cairo_arc(cr, 270, 228.5, 8, 0, 2 * PI);
             cairo_fill(cr);
         }},
        {"visualizer",
         [](cairo_t* cr, const Theme& t) {
             fill_rounded(cr, 70, 30, 340, 220, 12, hex(0x17122B));
             cairo_pattern_t* glow = cairo_pattern_create_radial(240, 140, 10, 240, 140, 120);
             cairo_pattern_add_color_stop_rgba(glow, 0, 0.55, 0.35, 0.95, 0.6);
             // The same colour with no opacity at radius 120, which is also the radius of the
             // filled circle, so the glow ends without an edge.
             cairo_pattern_add_color_stop_rgba(glow, 1, 0.55, 0.35, 0.95, 0.0);
             cairo_set_source(cr, glow);
             cairo_arc(cr, 240, 140, 120, 0, 2 * PI);
             cairo_fill(cr);
             cairo_pattern_destroy(glow);
             for (int i = 0; i < 28; ++i) {
                 const double a = 0.3 + 0.7 * std::fabs(std::sin(i * 0.7) * std::cos(i * 0.23));
                 // Between 43 and 106 high. The top is worked out as 230 - h, so all bars stand on
                 // the same line.
                 const double h = 16 + a * 90;
                 set(cr, i % 2 ? t.accent : hex(0xFF5A8A));
                 rounded(cr, 92 + i * 10.8, 230 - h, 7, h, 3);
                 cairo_fill(cr);
             }
         }},
        {"organize_pdf",
         [](cairo_t* cr, const Theme& t) {
             const double pw = 76, ph = 100;
             const int order[] = {1, 3, 4};
             for (int i = 0; i < 3; ++i) page(cr, t, 60 + i * 100, 150, pw, ph, order[i]);
             cairo_save(cr);
             // Moving before turning makes the page turn about its own top left corner at 345, 80.
             // The page is then drawn at 0, 0.
             cairo_translate(cr, 345, 80);
             cairo_rotate(cr, 0.12);
             page(cr, t, 0, 0, pw, ph, 2);
             cairo_restore(cr);
             set(cr, t.accent);
             // The gap between pages 1 and 3 runs from 136 to 160, and the mark at 148 to 152
             // shows where page 2 is to go.
             cairo_rectangle(cr, 148, 145, 4, 110);
             cairo_fill(cr);
             arrow(cr, 330, 120, 170, 130, t.accent, 3);
         }},
        {"merge_pdf",
         [](cairo_t* cr, const Theme& t) {
             page(cr, t, 50, 50, 70, 92, 1);
             page(cr, t, 58, 58, 70, 92, 2);
             page(cr, t, 50, 160, 70, 92, 3);
             arrow(cr, 150, 150, 240, 150, t.accent, 4);
             // The pages overlap, each 14 further right and down, so only the last one is fully
             // visible and gets a number.
             for (int i = 0; i < 3; ++i) page(cr, t, 290 + i * 14, 70 + i * 14, 100, 132, i == 2 ? 3 : 0);
         }},
        {"compress",
         [](cairo_t* cr, const Theme& t) {
             page(cr, t, 60, 50, 120, 160);
             cairo_save(cr);
             rounded(cr, 70, 70, 100, 70, 4);
             cairo_clip(cr);
             landscape(cr, 70, 70, 100, 70);
             cairo_restore(cr);
             fill_rounded(cr, 80, 222, 80, 26, 8, t.muted, 0.4);
             label(cr, "12 MB", 92, 240, 14, t.ink);
             arrow(cr, 200, 130, 270, 130, t.accent, 4);
             // Three quarters of the first page in both directions, 90 x 120 against 120 x 160.
             page(cr, t, 310, 80, 90, 120);
             cairo_save(cr);
             rounded(cr, 318, 94, 74, 52, 3);
             cairo_clip(cr);
             landscape(cr, 318, 94, 74, 52);
             cairo_restore(cr);
             fill_rounded(cr, 318, 222, 74, 26, 8, t.accent);
             label(cr, "2 MB", 333, 240, 14, hex(0x1E160C));
         }},
        {"metadata",
         [](cairo_t* cr, const Theme& t) {
             cairo_save(cr);
             rounded(cr, 40, 60, 170, 180, 8);
             cairo_clip(cr);
             landscape(cr, 40, 60, 170, 180);
             cairo_restore(cr);
             fill_rounded(cr, 230, 60, 210, 180, 10, t.panel);
             for (int i = 0; i < 5; ++i) {
                 const double y = 80 + i * 32;
                 fill_rounded(cr, 246, y, 60, 10, 3, t.muted, 0.8);
                 fill_rounded(cr, 318, y, 100 - (i % 2) * 24, 10, 3, t.ink, 0.75);
                 // Strikes out the second and fourth rows, which are also the ones with the
                 // shorter value, 76 instead of 100.
                 if (i == 1 || i == 3) {
                     set(cr, t.danger);
                     cairo_set_line_width(cr, 2.5);
                     cairo_move_to(cr, 240, y + 5);
                     cairo_line_to(cr, 428, y + 5);
                     cairo_stroke(cr);
                 }
             }
         }},
    };
    return all;
}

// Returns false when the file cannot be opened or closed. Errors inside libjpeg go another way:
// its standard handler prints a message and ends the process. The surface must be W x H, in RGB24
// and flushed.
bool write_jpeg(cairo_surface_t* surface, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Has to come before jpeg_create_compress, which may already report an error through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = W;
    info.image_height = H;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and the quality after them,
    // since this call would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 86, TRUE);
    jpeg_start_compress(&info, TRUE);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(W * 3);
    // libjpeg counts next_scanline up as it takes each row, so the loop ends after H rows without
    // a counter of its own.
    while (info.next_scanline < info.image_height) {
        // The stride is in bytes and may exceed the width, so the row is found on the byte pointer
        // before the cast. Each pixel is a 32-bit number with red in bits 16 to 23: 0xFFB400 gives
        // the bytes 255, 180, 0.
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + info.next_scanline * stride);
        for (int x = 0; x < W; ++x) {
            row[x * 3] = (pixels[x] >> 16) & 255;
            row[x * 3 + 1] = (pixels[x] >> 8) & 255;
            row[x * 3 + 2] = pixels[x] & 255;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what is still buffered, so it must run before the file is closed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing flushes the last data, so a full disk may show only here.
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The folder has to exist already, since fopen does not create it.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_editor_pictures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const auto& picture : pictures()) {
        for (const Theme* theme : {&LIGHT, &DARK}) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
            cairo_t* cr = cairo_create(surface);
            // The border, then the stage the tool works on.
            set(cr, theme->frame);
            cairo_paint(cr);
            fill_rounded(cr, 10, 10, W - 20, H - 20, 14, theme->stage);
            // The clip keeps every painter on the stage, so a shape that runs over cannot touch
            // the frame.
            cairo_save(cr);
            rounded(cr, 10, 10, W - 20, H - 20, 14);
            cairo_clip(cr);
            picture.paint(cr, *theme);
            cairo_restore(cr);
            cairo_destroy(cr);
            // cairo may hold back drawing, so the surface is flushed before write_jpeg reads its
            // pixels directly.
            cairo_surface_flush(surface);
            const std::string path = folder + "/" + picture.name + (theme->dark ? "-dark.jpg" : "-light.jpg");
            // The result is kept so that the surface is released before a failure returns.
            const bool written = write_jpeg(surface, path);
            cairo_surface_destroy(surface);
            if (!written) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                // Stops at the first failure; the pictures written before it stay in the folder.
                return 1;
            }
        }
    }
    return 0;
}
