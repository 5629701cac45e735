/*
 * Hands out the font files linked into the program as read-only byte spans, one for each pair of
 * begin and end symbols. No bytes are copied, so the spans stay valid for the whole run.
 */
#include "office_fonts.hpp"

// The bounds of each file, set by the generated office_fonts.S.
#define QV_FONT(n)                                      \
    extern "C" const std::uint8_t qv_office_font_##n##_begin[]; \
    extern "C" const std::uint8_t qv_office_font_##n##_end[];
QV_FONT(0)
QV_FONT(1)
QV_FONT(2)
QV_FONT(3)
QV_FONT(4)
QV_FONT(5)
QV_FONT(6)
QV_FONT(7)
QV_FONT(8)
QV_FONT(9)
#undef QV_FONT

namespace quintavel::cli {

namespace {

// `end` is one past the last byte, so both symbols have to belong to the same font number.
std::span<const std::uint8_t> between(const std::uint8_t* begin, const std::uint8_t* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

// A pair left out here would still compile and leave an empty span at the end.
std::array<std::span<const std::uint8_t>, OFFICE_FONT_COUNT> office_fonts() {
    return {
        between(qv_office_font_0_begin, qv_office_font_0_end), between(qv_office_font_1_begin, qv_office_font_1_end),
        between(qv_office_font_2_begin, qv_office_font_2_end), between(qv_office_font_3_begin, qv_office_font_3_end),
        between(qv_office_font_4_begin, qv_office_font_4_end), between(qv_office_font_5_begin, qv_office_font_5_end),
        between(qv_office_font_6_begin, qv_office_font_6_end), between(qv_office_font_7_begin, qv_office_font_7_end),
        between(qv_office_font_8_begin, qv_office_font_8_end), between(qv_office_font_9_begin, qv_office_font_9_end),
    };
}

}  // namespace quintavel::cli
