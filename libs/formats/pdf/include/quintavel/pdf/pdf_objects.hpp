// Page dictionaries of the PDF object model: the attributes a page inherits from its page tree,
// its page boxes, size and rotation. These work on qpdf's objects directly; a missing or
// wrong-kind entry falls back to a default and never fails.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quintavel::pdf {

// The four keys a page takes from its ancestors when it lacks them, in this order.
inline constexpr std::array<std::string_view, 4> INHERITED_PAGE_KEYS = {"/Resources", "/MediaBox", "/CropBox",
                                                                         "/Rotate"};
// How many ancestors the inheritance walk visits at most (a cycle ends there).
inline constexpr int INHERITANCE_DEPTH = 64;
// The size of a page without a usable box: US Letter.
inline constexpr float DEFAULT_PAGE_WIDTH = 612;
inline constexpr float DEFAULT_PAGE_HEIGHT = 792;

// A direct copy of the page's dictionary completed with the inherited keys of its nearest
// ancestors (values copied unchanged, references stay references). A missing object or one that
// is not a dictionary gives an empty dictionary.
QPDFObjectHandle page_with_inherited_attributes(QPDF& pdf, QPDFObjGen page);
QPDFObjectHandle page_with_inherited_attributes(QPDFObjectHandle page);

// The box under `key` as x1, y1, x2, y2: the entry must be an array, directly or through one
// indirect reference; its integer and real elements are taken in order and the others dropped;
// present only when exactly four numbers remain.
std::optional<std::array<float, 4>> read_page_box(QPDFObjectHandle page, std::string_view key);

// Width and height of the CropBox, else of the MediaBox, else 612 x 792.
std::pair<float, float> page_size_points(QPDFObjectHandle page);

// The integer "Rotate" reduced to 0..359 (-90 gives 270); 0 when missing or not an integer.
std::int64_t page_rotation(QPDFObjectHandle page);

// The Euclidean remainder of degrees by 360.
std::int64_t normalize_turn(std::int64_t degrees);

}  // namespace quintavel::pdf
