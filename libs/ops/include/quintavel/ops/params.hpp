// The parameter records of the 31 edits and the shared values inside them.
//
// Every record is a plain value with a default for every field. The order in which the fields
// are declared is also their position in the positional JSON form and in the JSON Schema, so it
// must not change. Units: seconds; pixels of pictures and video frames from the top left corner
// of the picture as shown; points (72 to the inch) of PDF pages from the top left corner of the
// page as shown; colours as "#rrggbb" texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quintavel::ops {

// ---------------------------------------------------------------------------------------------
// Shared values
// ---------------------------------------------------------------------------------------------

// A rectangle of a picture in pixels from its top left corner. In JSON every field must be
// given; a whole area left out of a record is 0, 0, 0, 0.
struct Area {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Area&) const = default;
};

// A width and a height in pixels; both must be given in JSON.
struct Size {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Size&) const = default;
};

// A stretch of time in seconds; both ends must be given in JSON.
struct Span {
    double from = 0;
    double to = 0;
    bool operator==(const Span&) const = default;
};

// A pair of 32-bit floats: a point (x, y) in pixels of a picture, or (u, v) from 0 to 1 across
// the box of a free outline.
struct Point {
    float x = 0;
    float y = 0;
    bool operator==(const Point&) const = default;
};

// An area of the video picture for a stretch of time.
struct TimedArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    double from = 0;
    std::optional<double> to;  // none: the end of the video
    bool operator==(const TimedArea&) const = default;
};

// An area of PDF pages, in points from the top left corner of the page as shown.
struct PageArea {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::string pages;  // a page list; empty: every page
    bool operator==(const PageArea&) const = default;
};

// What a ShapedArea covers inside its box.
enum class Outline : std::uint8_t { Rect = 0, Ellipse = 1, Free = 2 };

// An area of a picture to cover: a box in pixels and the outline inside it.
struct ShapedArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    Outline outline = Outline::Rect;
    std::vector<Point> points;  // for Free: (u, v) pairs from 0 to 1 across the box
    bool operator==(const ShapedArea&) const = default;
};

// The picture of the sound visualiser.
enum class Shape : std::uint8_t {
    Landscape = 0,  // 1920 x 1080
    Portrait = 1,   // 1080 x 1920
    Square = 2,     // 1080 x 1080
};

// How the pictures of a collage are laid out.
enum class CollageLayout : std::uint8_t {
    Grid = 0,      // rows of `columns` cells
    Row = 1,
    Column = 2,
    Featured = 3,  // the first picture large on the left, the others stacked on the right
};

// The ten kinds of annotation mark; every field of a kind must be given in JSON.
struct MarkArrow {
    Point from;
    Point to;
    bool operator==(const MarkArrow&) const = default;
};
struct MarkRectangle {
    Point a;
    Point b;
    bool operator==(const MarkRectangle&) const = default;
};
struct MarkEllipse {
    Point a;
    Point b;
    bool operator==(const MarkEllipse&) const = default;
};
struct MarkPen {
    std::vector<Point> points;
    bool operator==(const MarkPen&) const = default;
};
struct MarkHighlight {
    std::vector<Point> points;
    bool operator==(const MarkHighlight&) const = default;
};
struct MarkText {
    Point at;
    std::string text;
    float size = 0;
    bool operator==(const MarkText&) const = default;
};
struct MarkCallout {
    Point at;
    Point tip;
    std::string text;
    float size = 0;
    bool operator==(const MarkCallout&) const = default;
};
struct MarkNumber {
    Point at;
    std::uint32_t n = 0;
    float size = 0;
    bool operator==(const MarkNumber&) const = default;
};
struct MarkMagnifier {
    Point center;
    float radius = 0;
    float zoom = 0;
    bool operator==(const MarkMagnifier&) const = default;
};
struct MarkPicture {
    Point a;
    Point b;
    std::filesystem::path path;
    bool operator==(const MarkPicture&) const = default;
};

// The kind of a mark with its own fields, in this order (named by "shape" in JSON).
using MarkShape = std::variant<MarkArrow, MarkRectangle, MarkEllipse, MarkPen, MarkHighlight, MarkText,
                               MarkCallout, MarkNumber, MarkMagnifier, MarkPicture>;

// "arrow", "rectangle", "ellipse", "pen", "highlight", "text", "callout", "number", "magnifier",
// "picture", by the index of the kind.
inline constexpr std::string_view MARK_SHAPE_NAMES[] = {
    "arrow", "rectangle", "ellipse", "pen", "highlight", "text", "callout", "number", "magnifier", "picture",
};
inline std::string_view mark_shape_name(const MarkShape& shape) { return MARK_SHAPE_NAMES[shape.index()]; }

// "#ef4444", the default colour of a mark.
std::string default_mark_color();

// One mark drawn on a picture.
struct Mark {
    MarkShape shape;
    std::string color = "#ef4444";
    float width = 6;  // line width in pixels
    bool operator==(const Mark&) const = default;
};

// ---------------------------------------------------------------------------------------------
// PDF edits
// ---------------------------------------------------------------------------------------------

// pdf_pages: reorder, remove, repeat or turn the pages of one PDF.
struct PdfPages {
    static constexpr std::string_view EDIT_NAME = "pdf_pages";
    std::string pages;   // page list with optional turns; empty: every page once
    std::string remove;  // page list of pages to leave out, applied after `pages`
    std::string rotate;  // page:turn items such as 2:90,5-7:180
    bool same_width = false;
    bool operator==(const PdfPages&) const = default;
};

// pdf_split: cut one PDF into several.
struct PdfSplit {
    static constexpr std::string_view EDIT_NAME = "pdf_split";
    std::string ranges;                  // one part per item; empty (and no `every`): one per page
    std::optional<std::uint64_t> every;  // instead of `ranges`: a part every this many pages
    bool operator==(const PdfSplit&) const = default;
};

// pdf_merge: join PDFs into one, in the order given.
struct PdfMerge {
    static constexpr std::string_view EDIT_NAME = "pdf_merge";
    bool same_width = false;
    bool operator==(const PdfMerge&) const = default;
};

// pdf_redact: remove areas of pages for good.
struct PdfRedact {
    static constexpr std::string_view EDIT_NAME = "pdf_redact";
    std::vector<PageArea> areas;
    std::string color = "#000000";
    std::uint32_t dpi = 200;
    bool operator==(const PdfRedact&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Video edits
// ---------------------------------------------------------------------------------------------

// video_trim: keep one section of a video.
struct VideoTrim {
    static constexpr std::string_view EDIT_NAME = "video_trim";
    double from = 0;
    std::optional<double> to;  // none: the end of the video
    bool exact = true;         // encode again for a frame-exact cut (MP4); false copies the streams
    bool keep_audio = true;
    bool operator==(const VideoTrim&) const = default;
};

// video_crop: crop to an area, then turn, then optionally scale to an exact size.
struct VideoCrop {
    static constexpr std::string_view EDIT_NAME = "video_crop";
    Area area;
    std::uint32_t turn = 0;  // clockwise degrees after cropping: 0, 90, 180 or 270
    std::optional<Size> size;
    bool operator==(const VideoCrop&) const = default;
};

// video_speed: play faster or slower.
struct VideoSpeed {
    static constexpr std::string_view EDIT_NAME = "video_speed";
    double factor = 1;
    bool keep_pitch = true;
    bool operator==(const VideoSpeed&) const = default;
};

// video_split: cut a video into clips.
struct VideoSplit {
    static constexpr std::string_view EDIT_NAME = "video_split";
    std::vector<double> at;              // where to cut, in seconds
    std::optional<std::uint32_t> parts;  // instead of `at`: this many clips of equal length
    bool operator==(const VideoSplit&) const = default;
};

// video_frames: save frames of a video as PNG pictures.
struct VideoFrames {
    static constexpr std::string_view EDIT_NAME = "video_frames";
    std::vector<double> at;       // the moments, in seconds
    std::optional<double> every;  // instead of `at`: a frame every this many seconds
    bool operator==(const VideoFrames&) const = default;
};

// video_join: join videos one after another, each fitted to the first one's size.
struct VideoJoin {
    static constexpr std::string_view EDIT_NAME = "video_join";
    bool operator==(const VideoJoin&) const = default;
};

// video_redact: cover areas of a video, each for a stretch of time.
struct VideoRedact {
    static constexpr std::string_view EDIT_NAME = "video_redact";
    std::vector<TimedArea> areas;
    bool blur = false;
    std::string color = "#000000";
    bool operator==(const VideoRedact&) const = default;
};

// video_resize: change a video's size, keeping its proportions.
struct VideoResize {
    static constexpr std::string_view EDIT_NAME = "video_resize";
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    bool operator==(const VideoResize&) const = default;
};

// video_mute: a copy of a video without its sound.
struct VideoMute {
    static constexpr std::string_view EDIT_NAME = "video_mute";
    bool operator==(const VideoMute&) const = default;
};

// video_subtitles: draw subtitles into the picture.
struct VideoSubtitles {
    static constexpr std::string_view EDIT_NAME = "video_subtitles";
    std::string file;                   // SRT, VTT, ASS or SSA in UTF-8
    std::optional<std::uint32_t> size;  // letter size against a 288-line picture; none: the file's own
    bool operator==(const VideoSubtitles&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Audio edits
// ---------------------------------------------------------------------------------------------

// audio_trim: keep one section of a sound file.
struct AudioTrim {
    static constexpr std::string_view EDIT_NAME = "audio_trim";
    double from = 0;
    std::optional<double> to;  // none: the end of the file
    bool auto_ = false;        // JSON key "auto": cut the silence at both ends instead
    bool shorten_pauses = false;
    bool operator==(const AudioTrim&) const = default;
};

// audio_normalize: even out the loudness to a target.
struct AudioNormalize {
    static constexpr std::string_view EDIT_NAME = "audio_normalize";
    double lufs = -16;
    double lra = 11;
    double peak = -1.5;
    bool operator==(const AudioNormalize&) const = default;
};

// audio_bleep: replace sections with a beep.
struct AudioBleep {
    static constexpr std::string_view EDIT_NAME = "audio_bleep";
    std::vector<Span> at;
    bool operator==(const AudioBleep&) const = default;
};

// audio_channels: mono or stereo, with a volume for each side.
struct AudioChannels {
    static constexpr std::string_view EDIT_NAME = "audio_channels";
    bool mono = false;
    float left = 1;
    float right = 1;
    bool operator==(const AudioChannels&) const = default;
};

// audio_visualize: the waveform as bars, a video or a still picture.
struct AudioVisualize {
    static constexpr std::string_view EDIT_NAME = "audio_visualize";
    bool still = false;
    Shape shape = Shape::Landscape;
    std::string color = "#f97316";
    bool operator==(const AudioVisualize&) const = default;
};

// audio_fade: fade in at the start, out at the end, or both.
struct AudioFade {
    static constexpr std::string_view EDIT_NAME = "audio_fade";
    double fade_in = 0;
    double fade_out = 0;
    bool operator==(const AudioFade&) const = default;
};

// audio_bitrate: encode the sound again at a bitrate, in the same format.
struct AudioBitrate {
    static constexpr std::string_view EDIT_NAME = "audio_bitrate";
    std::uint32_t kbps = 128;
    bool operator==(const AudioBitrate&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Picture edits
// ---------------------------------------------------------------------------------------------

// image_crop: turn, mirror, then crop, and optionally resize the result exactly.
struct ImageCrop {
    static constexpr std::string_view EDIT_NAME = "image_crop";
    Area area;               // in pixels of the picture after the turn and the flips
    std::uint32_t turn = 0;  // clockwise, done first: 0, 90, 180 or 270
    bool flip_h = false;
    bool flip_v = false;
    std::optional<Size> size;
    bool operator==(const ImageCrop&) const = default;
};

// image_adjust: the eighteen sliders of the photo editor; all 0 leaves the picture unchanged.
struct ImageAdjust {
    static constexpr std::string_view EDIT_NAME = "image_adjust";
    float exposure = 0;  // stops
    float brightness = 0;
    float contrast = 0;
    float highlights = 0;
    float shadows = 0;
    float whites = 0;
    float blacks = 0;
    float gamma = 0;
    float temperature = 0;
    float tint = 0;
    float saturation = 0;
    float vibrance = 0;
    float hue = 0;  // degrees
    float clarity = 0;
    float sharpness = 0;
    float noise_reduction = 0;
    float grain = 0;
    float dehaze = 0;
    bool operator==(const ImageAdjust&) const = default;
};

// image_frame: the picture on a new canvas with a gradient, a colour or another picture behind.
struct ImageFrame {
    static constexpr std::string_view EDIT_NAME = "image_frame";
    std::optional<std::uint32_t> gradient;     // 1 to 9; gradient 1 when no fill is given at all
    std::optional<std::string> color;          // a plain colour instead
    std::optional<std::filesystem::path> image;  // another picture instead, covering the canvas
    float blur = 3;     // percent of the photo's longer side
    float padding = 8;  // percent of the longer side
    float corners = 2;  // percent of the longer side
    float shadow = 2;   // percent of the longer side; 0: no shadow
    std::optional<std::string> ratio;  // width:height such as 4:5; none: photo plus padding
    bool operator==(const ImageFrame&) const = default;
};

// image_collage: several pictures in one, in the order given.
struct ImageCollage {
    static constexpr std::string_view EDIT_NAME = "image_collage";
    CollageLayout layout = CollageLayout::Grid;
    std::optional<std::uint32_t> columns;  // none: 2, or 3 for more than four pictures
    std::string ratio = "1:1";
    std::uint32_t width = 2048;
    bool whole = false;
    std::uint32_t spacing = 16;
    std::uint32_t corners = 0;
    std::string background = "#ffffff";
    bool operator==(const ImageCollage&) const = default;
};

// image_redact: cover areas of a picture, filled with a colour or blurred.
struct ImageRedact {
    static constexpr std::string_view EDIT_NAME = "image_redact";
    std::vector<ShapedArea> areas;
    bool blur = false;
    std::string color = "#000000";  // "#rrggbb" or "#rrggbbaa"
    bool operator==(const ImageRedact&) const = default;
};

// image_annotate: draw marks on a picture, in this order.
struct ImageAnnotate {
    static constexpr std::string_view EDIT_NAME = "image_annotate";
    std::vector<Mark> marks;
    bool operator==(const ImageAnnotate&) const = default;
};

// image_resize: change a picture's size, keeping its proportions.
struct ImageResize {
    static constexpr std::string_view EDIT_NAME = "image_resize";
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> percent;  // instead of width and height
    bool operator==(const ImageResize&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Other edits
// ---------------------------------------------------------------------------------------------

// metadata: change the metadata of a picture, video, sound file or PDF.
struct MetadataChange {
    static constexpr std::string_view EDIT_NAME = "metadata";
    bool remove_all = false;     // a photo keeps its orientation
    bool remove_camera = false;  // camera, its settings, the GPS position and the dates
    std::vector<std::string> remove;          // group/key names, group/key#2 for a second field
    std::map<std::string, std::string> set;   // name to new value, keys in ascending byte order
    bool operator==(const MetadataChange&) const = default;
};

// compress: make a file smaller with a preset, optionally toward a target size.
struct Compress {
    static constexpr std::string_view EDIT_NAME = "compress";
    bool strong = false;
    std::optional<double> target_percent;
    std::optional<double> target_mb;
    std::optional<std::uint32_t> max_side;  // pictures: longest side at most this many pixels
    bool half = false;                      // pictures: half the width and the height
    std::optional<std::uint32_t> video_height;
    bool operator==(const Compress&) const = default;
};

// strip_metadata: remove everything that can be removed; a photo keeps its orientation.
struct StripMetadata {
    static constexpr std::string_view EDIT_NAME = "strip_metadata";
    bool operator==(const StripMetadata&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Default builders shared by the JSON reading and the JSON Schema
// ---------------------------------------------------------------------------------------------

template <class R>
concept RedactRecord = std::same_as<R, VideoRedact> || std::same_as<R, ImageRedact>;

// The default of VideoRedact and ImageRedact: no areas, no blur, colour "#000000".
template <RedactRecord R>
R default_redact() {
    return R{};
}
// still false, shape landscape, colour "#f97316".
AudioVisualize default_audio_visualize();
// no areas, colour "#000000", 200 dpi.
PdfRedact default_pdf_redact();
// grid, no columns, ratio "1:1", width 2048, not whole, spacing 16, corners 0, white background.
ImageCollage default_image_collage();

}  // namespace quintavel::ops
