// The PPTX reader of the office converter: the slide size, the slides in presentation order, and
// on each slide its text shapes (with positions taken from the layout or master when the slide
// leaves them out), pictures and what cannot be drawn (charts, SmartArt, tables, embedded objects,
// pictures in other formats).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "office_slides.hpp"
#include "quintavel/package/package.hpp"
#include "quintavel/platform/ascii.hpp"

namespace quintavel::office::detail {

namespace {

// Turns the bytes of a presentation package into slides with placed shapes, text runs and picture
// bytes. read_pptx follows relationships from the package root to the presentation part, then to
// each slide, its layout and its master. Each XML part is streamed through a handler that collects
// plain data, and positions and text sizes a slide leaves out are settled only afterwards, when
// layout and master are known. Layouts and masters are parsed once and shared between slides,
// while a running byte count limits the pictures of the whole presentation. Damage to a slide's
// XML fails the whole read, whereas a missing slide or an undrawable element only adds a warning.
constexpr double EMU_PER_POINT = 12700;
constexpr std::size_t SHAPE_LIMIT = 100000;
constexpr std::size_t TEXT_LIMIT = std::size_t{64} << 20;
// Pictures of one presentation are read up to this many bytes in all.
constexpr std::uint64_t PICTURE_BYTES_LIMIT = std::uint64_t{512} << 20;

// ---- Small parsers --------------------------------------------------------------------------

std::optional<long long> parse_integer(std::string_view text) {
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (text.starts_with('+')) text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12pt", an empty string and a value too large for long long
    // all give nullopt, which callers treat as "not given".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Converts a length in EMU to points, for example 9144000 / 12700 = 720. Text that is not an
// integer gives nullopt, so callers can keep their own default.
std::optional<double> emu_points(std::string_view text) {
    auto value = parse_integer(text);
    if (!value) return std::nullopt;
    // Anything beyond a few kilometres is nonsense; keep it finite and small.
    const double points = static_cast<double>(*value) / EMU_PER_POINT;
    return std::clamp(points, -1e6, 1e6);
}

bool on_value(std::string_view text) { return text == "1" || text == "true" || text == "on"; }

// Reads exactly six hex digits as 0xRRGGBB, so "FF8000" gives 0xFF8000. The length is checked
// first because from_chars is given a fixed range of six characters.
std::optional<std::uint32_t> hex_colour(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + 6, value, 16);
    if (ec != std::errc() || end != text.data() + 6) return std::nullopt;
    return value;
}

// Reads one part into the handler, with namespaces; document type declarations are refused, so
// no entity is ever defined or fetched.
std::expected<void, std::string> parse_part(const package::detail::ZipPackage& zip, const std::string& name, package::detail::XmlHandler& handler) {
    auto bytes = zip.read(name, OFFICE_PART_LIMIT);
    if (!bytes) return std::unexpected(bytes.error());
    // Checked again after the read, so that the XML parser is never handed a part above the limit.
    if (bytes->size() > OFFICE_PART_LIMIT) return std::unexpected(name + " is larger than 256 MiB");
    auto parsed = package::detail::parse_xml(*bytes, handler);
    if (parsed) return {};
    // Only a malformed part is reported with its line number. A message raised by a handler is
    // passed on as it stands, without the part's name.
    const package::detail::XmlFailure& failure = parsed.error();
    switch (failure.kind) {
    case package::detail::XmlFailure::Kind::doctype:
        return std::unexpected(name + ": document type declarations are not allowed");
    case package::detail::XmlFailure::Kind::out_of_memory:
        return std::unexpected(std::string("out of memory"));
    case package::detail::XmlFailure::Kind::handler:
        return std::unexpected(failure.message);
    case package::detail::XmlFailure::Kind::malformed:
        break;
    }
    return std::unexpected(name + ": " + failure.message + " at line " + std::to_string(failure.line));
}

// ---- Relationships ---------------------------------------------------------------------------

struct Relationship {
    // For an external relationship this is the raw Target text instead, so test external before
    // looking it up in the package.
    std::string target;  // resolved part name
    std::string type;
    bool external = false;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

// Collects the relationships of one .rels part by Id. The base folder is that of the part owning
// the relationships, not the _rels folder, because relative targets are resolved against the
// owner.
class RelsHandler : public package::detail::XmlHandler {
public:
    explicit RelsHandler(std::string base) : base_(std::move(base)) {}
    Relationships rels;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name != "Relationship") return;
        Relationship rel;
        rel.external = package::detail::attribute(attrs, "TargetMode") == "External";
        rel.target = rel.external ? std::string(package::detail::attribute(attrs, "Target")) : package::detail::resolve_target(base_, package::detail::attribute(attrs, "Target"));
        rel.type = std::string(package::detail::attribute(attrs, "Type"));
        // emplace keeps the first entry when an Id occurs twice.
        rels.emplace(std::string(package::detail::attribute(attrs, "Id")), std::move(rel));
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}

private:
    std::string base_;
};

// The relationships of PART ("ppt/slides/slide1.xml" -> "ppt/slides/_rels/slide1.xml.rels");
// none when it has no such part.
std::expected<Relationships, std::string> relationships_of(const package::detail::ZipPackage& zip, std::string_view part) {
    // An empty part name stands for the package itself: folder and file are then both empty and
    // the name becomes "_rels/.rels", which is how read_pptx finds the presentation part.
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    const std::string rels_name = folder + "_rels/" + file + ".rels";
    RelsHandler handler(folder);
    // A part without relationships gives an empty map, while a relationships part that exists but
    // cannot be parsed is an error.
    if (zip.has(rels_name))
        if (auto parsed = parse_part(zip, rels_name, handler); !parsed) return std::unexpected(parsed.error());
    return std::move(handler.rels);
}

// Compares only the last segment of a relationship type URI, so the namespace in front may differ.
// The slash test makes it a whole segment: ".../slideLayout" matches "slideLayout", but
// ".../mySlideLayout" or a bare "slideLayout" does not.
bool type_is(std::string_view type, std::string_view last) {
    return type.size() > last.size() && type.ends_with(last) && type[type.size() - last.size() - 1] == '/';
}

// "First" means first by Id in string order, the order of the map, so "rId10" comes before "rId2".
// External targets are passed over because callers use the result as a part name.
std::optional<std::string> first_target_of_type(const Relationships& rels, std::string_view type) {
    for (const auto& [id, rel] : rels)
        if (!rel.external && type_is(rel.type, type)) return rel.target;
    return std::nullopt;
}

// ---- presentation.xml --------------------------------------------------------------------------

class PresentationHandler : public package::detail::XmlHandler {
public:
    // In points, 10 by 7.5 inches. This size stays when the file gives none that can be used.
    double width = 720, height = 540;
    std::vector<std::string> slide_ids;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name == "sldSz") {
            auto cx = emu_points(package::detail::attribute(attrs, "cx"));
            auto cy = emu_points(package::detail::attribute(attrs, "cy"));
            // Both sides are accepted or rejected together, so a bad height never leaves a new
            // width beside the default height. 12192000 by 6858000 EMU gives 960 by 540 points;
            // the upper bound of 14400 points is 200 inches.
            if (cx && cy && *cx >= 1 && *cy >= 1 && *cx <= 14400 && *cy <= 14400) {
                width = *cx;
                height = *cy;
            }
        } else if (name == "sldId" && slide_ids.size() < OFFICE_SLIDE_LIMIT) {
            slide_ids.emplace_back(package::detail::attribute(attrs, "id", RELATIONSHIPS_NS));
            // The relationship id is the key read_pptx looks up. When it is empty the plain id is
            // kept, so the slide still has an entry that is either found or named in a warning.
            if (slide_ids.back().empty()) slide_ids.back() = std::string(package::detail::attribute(attrs, "id"));
        }
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}

    static constexpr std::string_view RELATIONSHIPS_NS =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
};

// ---- Shapes of a slide, layout or master -------------------------------------------------------

// A placeholder's identity: its type ("title", "body", ...; "" when not given) and index.
struct Placeholder {
    std::string type;
    // Left empty when absent or unreadable, which differs from index 0: matching_placeholder
    // compares indexes only when the slide's placeholder has one.
    std::optional<long long> idx;
};

// A shape as read, before its position is settled from the layout or master.
struct ReadShape {
    SlideShape shape;
    // Set once an offset has been read. Without it a placeholder takes its rectangle from the
    // layout or master, and any other shape is dropped.
    bool has_rect = false;
    std::optional<Placeholder> placeholder;
    // Keeps read_pptx from replacing the size of empty paragraphs with the style's default.
    bool explicit_size = false;  // some run had its own size
    // Used only for shapes of the picture kind; when empty it matches no relationship and the
    // picture is reported as linked.
    std::string embed;           // picture relationship id
};

// Where child coordinates of a group go in its parent's space.
struct GroupTransform {
    // The starting values leave scale at 1 and the child origin at 0, so apply then only shifts by
    // the offset.
    double off_x = 0, off_y = 0, scale_x = 1, scale_y = 1, child_x = 0, child_y = 0;
    SlideRect apply(SlideRect r) const {
        return SlideRect{off_x + (r.x - child_x) * scale_x, off_y + (r.y - child_y) * scale_y, r.width * scale_x,
                         r.height * scale_y};
    }
};

// Default sizes of the master's text styles.
struct TextStyles {
    // In points; a style stays empty when the master gives no usable first-level size, and
    // default_size then supplies a fixed value.
    std::optional<double> title, body, other;
};

// Reads one slide, layout or master. A shape is built in current_ between its start and end tags,
// with stack_ telling where a nested element belongs, and finish_shape then moves it to shapes or
// turns it into a warning. The run and group state carries over between calls, so each part needs
// a fresh handler.
class ShapesHandler : public package::detail::XmlHandler {
public:
    std::vector<ReadShape> shapes;
    std::vector<OfficeWarning> unsupported;
    TextStyles styles;

    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (skip_depth_ > 0) {
            // Counts nesting inside the skipped branch: Choice sets 1, a child raises it to 2, and
            // the two end tags bring it back to 0. Skipped elements never reach stack_, so end
            // must test the counter before it pops.
            ++skip_depth_;
            return;
        }
        // Of alternate content, only the fallback is read (every reader understands it).
        if (name == "Choice") {
            skip_depth_ = 1;
            return;
        }
        // Pushed before anything is read, so parent(0) is the element itself and parent(1) the one
        // around it.
        stack_.emplace_back(name);
        if (name == "txStyles") in_styles_ = true;
        // Inside the master's text styles nothing but default sizes is read; returning here keeps
        // those elements away from the shape code below.
        if (in_styles_) {
            read_style(name, attrs);
            return;
        }
        if (name == "grpSp") {
            groups_.push_back(GroupState{});
            return;
        }
        if (name == "sp" || name == "pic" || name == "graphicFrame" || name == "cxnSp") {
            if (current_) return;  // a shape inside a shape: not in valid files
            current_ = ReadShape{};
            current_kind_ = std::string(name);
            if (name == "pic") current_->shape.kind = SlideShape::Kind::Picture;
            return;
        }
        // Handled before the current_ test because a group's own frame is read while no shape is
        // open.
        if (name == "xfrm" || name == "off" || name == "ext" || name == "chOff" || name == "chExt") {
            read_xfrm(name, attrs);
            return;
        }
        // Everything below fills in the open shape, so the same elements outside a shape are
        // ignored.
        if (!current_) return;
        ReadShape& s = *current_;
        if (name == "ph") {
            Placeholder ph;
            ph.type = std::string(package::detail::attribute(attrs, "type"));
            if (auto idx = parse_integer(package::detail::attribute(attrs, "idx"))) ph.idx = *idx;
            s.placeholder = ph;
        } else if (name == "graphicData") {
            const std::string_view uri = package::detail::attribute(attrs, "uri");
            std::string what = "embedded object";
            if (uri.ends_with("/chart")) what = "chart";
            else if (uri.ends_with("/diagram")) what = "SmartArt diagram";
            else if (uri.ends_with("/table")) what = "table";
            // Kept until finish_shape, which names it in the warning for the frame.
            graphic_ = what;
        } else if (name == "blip") {
            s.embed = std::string(package::detail::attribute(attrs, "embed"));
        } else if (name == "prstGeom") {
            // finish_shape keeps a fill only when this is "rect".
            geometry_ = std::string(package::detail::attribute(attrs, "prst"));
        } else if (name == "srgbClr") {
            read_colour(attrs);
        } else if (name == "bodyPr") {
            static constexpr std::string_view INSETS[] = {"lIns", "tIns", "rIns", "bIns"};
            // An inset that is missing or unreadable leaves the shape's existing value alone.
            // 91440 EMU gives 7.2 points, and negative insets become 0.
            for (int i = 0; i < 4; ++i)
                if (auto v = emu_points(package::detail::attribute(attrs, INSETS[i]))) s.shape.insets[i] = std::clamp(*v, 0.0, 1e4);
            const std::string_view anchor = package::detail::attribute(attrs, "anchor");
            // 1 is centred and 2 is bottom; any other value counts as top.
            s.shape.anchor = anchor == "ctr" ? 1 : anchor == "b" ? 2 : 0;
        } else if (name == "p" && in("txBody")) {
            // Runs are added to the last paragraph, so this must happen before the runs inside it
            // are read.
            if (s.shape.paragraphs.size() < SHAPE_LIMIT) s.shape.paragraphs.emplace_back();
            run_ = SlideRun{};
        } else if (name == "pPr" && !s.shape.paragraphs.empty()) {
            const std::string_view algn = package::detail::attribute(attrs, "algn");
            s.shape.paragraphs.back().align = algn == "ctr" ? 1 : algn == "r" ? 2 : 0;
        } else if ((name == "r" || name == "fld") && !s.shape.paragraphs.empty()) {
            run_ = SlideRun{};
            in_run_ = true;
        } else if ((name == "rPr" || name == "endParaRPr") && !s.shape.paragraphs.empty()) {
            // Sizes are in hundredths of a point, so "1800" gives 18. Values outside 1 to 4000
            // points are ignored and count as not given.
            if (auto sz = parse_integer(package::detail::attribute(attrs, "sz")); sz && *sz >= 100 && *sz <= 400000) {
                if (name == "rPr") {
                    run_.size = static_cast<double>(*sz) / 100;
                    run_size_set_ = true;
                    s.explicit_size = true;
                } else {
                    s.shape.paragraphs.back().empty_size = static_cast<double>(*sz) / 100;
                }
            }
            if (name == "rPr") {
                run_.bold = on_value(package::detail::attribute(attrs, "b"));
                run_.italic = on_value(package::detail::attribute(attrs, "i"));
            }
        } else if (name == "br" && !s.shape.paragraphs.empty()) {
            // A break becomes a run of its own, added at once, so it keeps its place between the
            // text runs around it.
            SlideRun br;
            br.line_break = true;
            add_run(std::move(br));
        } else if (name == "t" && in_run_) {
            in_text_ = true;
        }
    }

    void end(std::string_view, std::string_view name) override {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return;
        }
        // Mirrors the push in start; the skip test above keeps the two in step.
        if (!stack_.empty()) stack_.pop_back();
        if (name == "txStyles") in_styles_ = false;
        if (in_styles_) return;
        if (name == "t") in_text_ = false;
        if ((name == "r" || name == "fld") && in_run_) {
            in_run_ = false;
            // Zero marks a size still to be settled, which read_pptx replaces once the master's
            // styles are known.
            if (!run_size_set_) run_.size = 0;  // settled later from the placeholder's style
            run_size_set_ = false;
            // Runs without text are dropped here, while line breaks are added directly in start
            // and so are kept.
            if (!run_.text.empty()) add_run(std::move(run_));
            run_ = SlideRun{};
        }
        if (name == "grpSp" && !groups_.empty()) {
            // The shapes of a group end before the group does, so finish_shape still sees each
            // group around the shape.
            groups_.pop_back();
            return;
        }
        // Only the end tag of the same kind that opened the shape closes it; end tags of nested
        // elements pass by.
        if (current_ && name == current_kind_) finish_shape();
    }

    void text(std::string_view data) override {
        if (skip_depth_ > 0 || !in_text_ || !in_run_) return;
        // The limit counts the text of the whole part. A piece that would exceed it is left out
        // and parsing goes on without an error.
        if (text_bytes_ + data.size() > TEXT_LIMIT) return;
        text_bytes_ += data.size();
        // Appended, not assigned, because a parser may deliver one text element in several pieces.
        run_.text += data;
    }

private:
    // The rectangle is the group's frame in its parent's space; the child values describe the
    // coordinate space that the shapes inside it use.
    struct GroupState {
        SlideRect rect;
        double child_x = 0, child_y = 0, child_w = 0, child_h = 0;
        bool has_child = false;
    };

    // Looks at any depth above the current element, unlike parent, which tests one exact level.
    bool in(std::string_view name) const {
        return std::find(stack_.begin(), stack_.end(), name) != stack_.end();
    }
    // Gives an empty name when asked for a level above the root, so callers can compare without
    // checking the depth.
    std::string_view parent(std::size_t up) const {
        return stack_.size() > up ? std::string_view(stack_[stack_.size() - 1 - up]) : std::string_view();
    }

    void add_run(SlideRun run) {
        if (!current_ || current_->shape.paragraphs.empty()) return;
        auto& runs = current_->shape.paragraphs.back().runs;
        if (runs.size() < SHAPE_LIMIT) runs.push_back(std::move(run));
    }

    void read_xfrm(std::string_view name, std::span<const package::detail::XmlAttribute> attrs) {
        // Inside a group's own properties: the group's frame; inside a shape: the shape's.
        const bool group_frame = !current_ && !groups_.empty() && in("grpSpPr");
        if (name == "xfrm") return;
        // The name "ext" is also used for extension entries elsewhere in these files, so only
        // direct children of xfrm count as positions.
        if (parent(1) != "xfrm") return;
        if (!group_frame && !current_) return;
        // An open shape always wins over the group around it, because group_frame is true only
        // while no shape is being read.
        SlideRect* rect = group_frame ? &groups_.back().rect : &current_->shape.rect;
        if (name == "off") {
            rect->x = emu_points(package::detail::attribute(attrs, "x")).value_or(0);
            rect->y = emu_points(package::detail::attribute(attrs, "y")).value_or(0);
            // The offset alone marks the shape as placed. With a size but no offset it still
            // inherits its whole rectangle.
            if (!group_frame) current_->has_rect = true;
        } else if (name == "ext") {
            // Negative sizes become 0, and so do unreadable ones.
            rect->width = std::max(0.0, emu_points(package::detail::attribute(attrs, "cx")).value_or(0));
            rect->height = std::max(0.0, emu_points(package::detail::attribute(attrs, "cy")).value_or(0));
        } else if (group_frame && name == "chOff") {
            groups_.back().child_x = emu_points(package::detail::attribute(attrs, "x")).value_or(0);
            groups_.back().child_y = emu_points(package::detail::attribute(attrs, "y")).value_or(0);
            groups_.back().has_child = true;
        } else if (group_frame && name == "chExt") {
            groups_.back().child_w = emu_points(package::detail::attribute(attrs, "cx")).value_or(0);
            groups_.back().child_h = emu_points(package::detail::attribute(attrs, "cy")).value_or(0);
        }
    }

    void read_colour(std::span<const package::detail::XmlAttribute> attrs) {
        auto colour = hex_colour(package::detail::attribute(attrs, "val"));
        if (!colour || !current_) return;
        // A colour counts only directly inside a solid fill: in run properties it colours the
        // text, in the shape's own properties it fills the shape. The colour of an outline has
        // "ln" between solidFill and spPr, so it is not taken for the shape's fill.
        if (in("rPr") && in_run_ && parent(1) == "solidFill") {
            run_.colour = *colour;
        } else if (parent(1) == "solidFill" && parent(2) == "spPr") {
            current_->shape.fill = *colour;
        }
    }

    void read_style(std::string_view name, std::span<const package::detail::XmlAttribute> attrs) {
        // Only the first list level is used, so deeper levels do not overwrite the style's size.
        if (name != "defRPr" || parent(1) != "lvl1pPr") return;
        auto sz = parse_integer(package::detail::attribute(attrs, "sz"));
        if (!sz || *sz < 100 || *sz > 400000) return;
        const double size = static_cast<double>(*sz) / 100;
        if (in("titleStyle")) styles.title = size;
        else if (in("bodyStyle")) styles.body = size;
        else if (in("otherStyle")) styles.other = size;
    }

    void finish_shape() {
        // The shape is moved out and current_ cleared before the rest, so the handler is ready for
        // the next shape whichever branch is taken.
        ReadShape s = std::move(*current_);
        current_.reset();
        if (current_kind_ == "graphicFrame") {
            // A graphic frame leaves only this warning and no shape. Connectors match neither
            // branch and are dropped without one.
            unsupported.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement, graphic_.empty() ? "embedded object" : graphic_, "not drawn"});
        } else if (current_kind_ == "sp" || current_kind_ == "pic") {
            // Fills are drawn for rectangles only; other outlines would be wrong as boxes.
            if (geometry_ != "rect") s.shape.fill.reset();
            // Child coordinates of the groups around the shape, innermost first.
            for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
                GroupTransform t;
                t.off_x = it->rect.x;
                t.off_y = it->rect.y;
                // Scales only when the group gives an origin and a positive size for its child
                // space, which also avoids dividing by zero. With the group at x 100 and width
                // 200, and a child space from 0 with width 400, the scale is 0.5: a child at x 40
                // with width 100 lands at 120 with width 50.
                if (it->has_child && it->child_w > 0 && it->child_h > 0) {
                    t.scale_x = it->rect.width / it->child_w;
                    t.scale_y = it->rect.height / it->child_h;
                    t.child_x = it->child_x;
                    t.child_y = it->child_y;
                }
                // Each step moves the rectangle into the space of the next group out, so after the
                // outermost group it is in slide coordinates.
                s.shape.rect = t.apply(s.shape.rect);
            }
            if (shapes.size() < SHAPE_LIMIT) shapes.push_back(std::move(s));
        }
        // Cleared so that the next shape does not take over this one's outline or description.
        current_kind_.clear();
        graphic_.clear();
        geometry_.clear();
    }

    std::vector<std::string> stack_;
    std::vector<GroupState> groups_;
    std::optional<ReadShape> current_;
    std::string current_kind_;
    std::string graphic_;
    std::string geometry_;
    SlideRun run_;
    bool run_size_set_ = false;
    bool in_run_ = false;
    bool in_text_ = false;
    bool in_styles_ = false;
    int skip_depth_ = 0;
    std::size_t text_bytes_ = 0;
};

// Both title types share one default size and may inherit a place from each other.
bool is_title(const Placeholder& ph) { return ph.type == "title" || ph.type == "ctrTitle"; }

// The layout's or master's shape that a slide's placeholder takes its place from.
const ReadShape* matching_placeholder(const std::vector<ReadShape>& shapes, const Placeholder& ph, bool by_index) {
    // The first pass matches by index, which tells apart several placeholders of the same type. It
    // finds nothing when by_index is false or the slide gives no index. Candidates without a
    // rectangle are passed over, as they have no place to lend.
    for (const ReadShape& s : shapes) {
        if (!s.placeholder || !s.has_rect) continue;
        if (by_index && ph.idx && s.placeholder->idx == ph.idx) return &s;
    }
    // The second pass goes by type, where a missing type counts as "body". The first match in
    // document order is used, so a "ctrTitle" on the slide can take the place of a "title" in the
    // master.
    const std::string type = ph.type.empty() ? "body" : ph.type;
    for (const ReadShape& s : shapes) {
        if (!s.placeholder || !s.has_rect) continue;
        std::string other = s.placeholder->type.empty() ? "body" : s.placeholder->type;
        if (other == type || (is_title(ph) && is_title(*s.placeholder))) return &s;
    }
    return nullptr;
}

struct ShapeSource {
    std::vector<ReadShape> shapes;
    TextStyles styles;
    std::vector<OfficeWarning> unsupported;
};

// Uses a new handler for each part, so the text limit and the parsing state start afresh.
std::expected<ShapeSource, std::string> read_shapes(const package::detail::ZipPackage& zip, const std::string& part) {
    ShapesHandler handler;
    if (auto parsed = parse_part(zip, part, handler); !parsed) return std::unexpected(parsed.error());
    return ShapeSource{std::move(handler.shapes), handler.styles, std::move(handler.unsupported)};
}

// Shapes of a layout or master, read once per part.
class InheritedShapes {
public:
    // Holds only a reference, so the package must outlive this object.
    explicit InheritedShapes(const package::detail::ZipPackage& zip) : zip_(zip) {}
    // Gives null when the part is missing or cannot be parsed, and that result is cached too, so
    // it is not tried again for each slide. The pointer stays valid while further parts are added,
    // because std::map does not move its elements; read_pptx relies on this when it holds a layout
    // and a master together.
    const ShapeSource* get(const std::string& part) {
        auto it = cache_.find(part);
        if (it == cache_.end()) {
            std::optional<ShapeSource> source;
            if (zip_.has(part))
                if (auto read = read_shapes(zip_, part)) source = std::move(*read);
            it = cache_.emplace(part, std::move(source)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

private:
    const package::detail::ZipPackage& zip_;
    std::map<std::string, std::optional<ShapeSource>, std::less<>> cache_;
};

// Chooses the size in points for runs that give none. A shape that is no placeholder, or one of
// another type such as a footer, uses the master's "other" style; a placeholder without a type
// counts as body text.
double default_size(const Placeholder* ph, const TextStyles& styles) {
    if (ph && is_title(*ph)) return styles.title.value_or(40);
    if (ph && (ph->type.empty() || ph->type == "body" || ph->type == "subTitle" || ph->type == "obj"))
        return styles.body.value_or(24);
    return styles.other.value_or(18);
}

}  // namespace

// Fails only when the package, the presentation part, a slide's XML or a needed relationships part
// cannot be read. Anything else that is left out with a notice goes to warnings, which is appended
// to and not cleared.
std::expected<Presentation, std::string> read_pptx(std::span<const std::uint8_t> bytes,
                                                   std::vector<OfficeWarning>& warnings) {
    package::detail::ZipPackage zip;
    if (auto opened = zip.open_bytes(bytes); !opened) return std::unexpected("parse error: " + opened.error());

    auto package_rels = relationships_of(zip, "");
    if (!package_rels) return std::unexpected("parse error: " + package_rels.error());
    // The conventional part name is used when the package relationships do not name the main part.
    std::string presentation_part = first_target_of_type(*package_rels, "officeDocument").value_or("ppt/presentation.xml");
    if (!zip.has(presentation_part)) return std::unexpected(std::string("parse error: the file has no presentation part"));

    PresentationHandler pres;
    if (auto parsed = parse_part(zip, presentation_part, pres); !parsed)
        return std::unexpected("parse error: " + parsed.error());
    auto pres_rels = relationships_of(zip, presentation_part);
    if (!pres_rels) return std::unexpected("parse error: " + pres_rels.error());

    Presentation result;
    result.width = pres.width;
    result.height = pres.height;
    InheritedShapes inherited(zip);
    // Counts over all slides, so it stands outside the loop.
    std::uint64_t picture_bytes = 0;

    for (const std::string& id : pres.slide_ids) {
        auto rel = pres_rels->find(id);
        // The tests run in this order because the target is a part name only for an internal
        // relationship that was found. A slide failing them is reported and skipped, and the rest
        // are still read.
        if (rel == pres_rels->end() || rel->second.external || !zip.has(rel->second.target)) {
            warnings.push_back(OfficeWarning{OfficeWarning::Kind::Skipped, "slide " + id,
                                             "parse error: a slide of the presentation is missing from the file"});
            continue;
        }
        const std::string& part = rel->second.target;
        auto source = read_shapes(zip, part);
        // Unlike a missing slide, one that is present but cannot be parsed ends the whole read.
        if (!source) return std::unexpected("parse error: " + source.error());
        auto rels = relationships_of(zip, part);
        if (!rels) return std::unexpected("parse error: " + rels.error());

        // The layout and its master, for placeholders without a place of their own.
        const ShapeSource* layout = nullptr;
        const ShapeSource* master = nullptr;
        if (auto layout_part = first_target_of_type(*rels, "slideLayout")) {
            // May be null for a layout that cannot be read. The master is looked up separately
            // through the layout's relationships, so it can still be used then.
            layout = inherited.get(*layout_part);
            if (auto layout_rels = relationships_of(zip, *layout_part))
                if (auto master_part = first_target_of_type(*layout_rels, "slideMaster"))
                    master = inherited.get(*master_part);
        }
        const TextStyles styles = master ? master->styles : TextStyles{};

        Slide slide;
        // Charts, diagrams, tables and embedded objects of this slide are not drawn.
        warnings.insert(warnings.end(), source->unsupported.begin(), source->unsupported.end());
        for (ReadShape& read : source->shapes) {
            // A reference, so the changes below apply to the shape that is finally moved into the
            // slide.
            SlideShape& shape = read.shape;
            // A shape with no place of its own and none to inherit is not drawn anywhere.
            if (!read.placeholder && !read.has_rect) continue;
            if (read.placeholder && !read.has_rect) {
                const ReadShape* from = nullptr;
                // The layout is tried first, by index and then type. The master is searched by
                // type only.
                if (layout) from = matching_placeholder(layout->shapes, *read.placeholder, true);
                if (!from && master) from = matching_placeholder(master->shapes, *read.placeholder, false);
                if (!from) continue;  // nowhere to put it
                // The rectangle is copied as it stands: the layout's or master's own groups were
                // already applied when that part was read.
                shape.rect = from->shape.rect;
                if (shape.paragraphs.empty()) continue;
            }
            const double size = default_size(read.placeholder ? &*read.placeholder : nullptr, styles);
            for (SlideParagraph& paragraph : shape.paragraphs) {
                // Fills in the sizes left at 0 while reading. A title run without a size gets 44
                // when the master's title style says 4400, or 40 without a master.
                for (SlideRun& run : paragraph.runs)
                    if (run.size <= 0) run.size = size;
                // A size of 18 is replaced by the style's size only when no run in the shape set
                // its own; other values stay as read.
                if (paragraph.empty_size == 18 && !read.explicit_size) paragraph.empty_size = size;
            }
            if (shape.kind == SlideShape::Kind::Picture) {
                // An empty or unknown id, an external target and a part absent from the package
                // all end in the same warning.
                auto target = rels->find(read.embed);
                if (target == rels->end() || target->second.external || !zip.has(target->second.target)) {
                    warnings.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement, "linked picture", "not drawn"});
                    continue;
                }
                const std::string& name = target->second.target;
                const std::size_t dot = name.rfind('.');
                // The format is judged by the part's name alone, in lower case, so "image1.PNG" is
                // accepted. A name without a dot gives an empty extension, which is not supported.
                shape.picture_extension = dot == std::string::npos ? std::string() : platform::ascii_lowercase(name.substr(dot + 1));
                shape.picture_name = name;
                if (shape.picture_extension != "png" && shape.picture_extension != "jpg" &&
                    shape.picture_extension != "jpeg") {
                    warnings.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement, "picture " + name,
                                                     "not drawn: ." + shape.picture_extension + " pictures are not supported"});
                    continue;
                }
                auto data = zip.read(name, OFFICE_PART_LIMIT);
                // The total is tested before it is raised, so a picture that does not fit uses up
                // nothing and a smaller one after it may still be read.
                if (!data || data->size() > OFFICE_PART_LIMIT || picture_bytes + data->size() > PICTURE_BYTES_LIMIT) {
                    warnings.push_back(OfficeWarning{OfficeWarning::Kind::UnsupportedElement, "picture " + name,
                                                     "not drawn: it cannot be read"});
                    continue;
                }
                // Counted before the move, because the size of the moved-from data can no longer
                // be relied on.
                picture_bytes += data->size();
                shape.picture = std::move(*data);
            }
            // Reached only by shapes that have a place and, for pictures, loaded bytes. They keep
            // the order in which they were read.
            slide.shapes.push_back(std::move(shape));
        }
        // A slide is added even when no shape is left on it, so its page is not lost.
        result.slides.push_back(std::move(slide));
    }
    return result;
}

}  // namespace quintavel::office::detail
