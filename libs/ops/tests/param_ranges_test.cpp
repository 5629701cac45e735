// The ranges of the parameter tables are the ranges the edits accept: every end is taken, the
// nearest value past it is refused with an error that names the parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "quintavel/ops/av_edits.hpp"
#include "quintavel/ops/compress_target.hpp"
#include "quintavel/ops/param_table.hpp"
#include "quintavel/ops/pictures.hpp"
#include "media_fixtures.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

using quintavel::testing::hd_video;

namespace fs = std::filesystem;
using tools::MediaInfo;

// True just for std::optional, through the specialisation below. expect_defaults_inside uses it to
// choose between reading a field directly and looking inside it first.
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// Strips one std::optional, so int and std::optional<int> both give int. check_field can then
// build a bare value and assign it to either sort of member.
template <class T>
struct Plain {
    using type = T;
};
template <class T>
struct Plain<std::optional<T>> {
    using type = T;
};

// The values just past the ends of a range, in the field's own type.
template <class V>
V below(double low) {
    // An integer steps by one: a low end of 1 gives 0. A floating type is cast to V first and then
    // stepped with nextafter, because one step of a double would round away again in a float
    // field. The end must leave room in V for that step.
    if constexpr (std::is_integral_v<V>) return static_cast<V>(low - 1);
    else return std::nextafter(static_cast<V>(low), -std::numeric_limits<V>::infinity());
}
template <class V>
V above(double high) {
    // The mirror of below: a high end of 10 gives 11 in an integer field, and the next larger
    // representable value in a floating one.
    if constexpr (std::is_integral_v<V>) return static_cast<V>(high + 1);
    else return std::nextafter(static_cast<V>(high), std::numeric_limits<V>::infinity());
}

class ParamRanges : public ::testing::Test {
protected:
    ParamRanges() {
        converters.capabilities = {"libx264", "aac", "filter:subtitles"};
        quintavel::testing::write_file(subtitles, "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    }

    // The error of the edit's own check of its parameters, or none when it passes them.
    std::optional<EditError> refusal(const Edit& edit) {
        // A generic lambda, because the checks return results with different value types. Only the
        // error matters here, so the value is dropped.
        auto error_of = [](const auto& result) -> std::optional<EditError> {
            if (result) return std::nullopt;
            return result.error();
        };
        // The two image edits and Compress have a parameter check of their own that can be called
        // directly. The remaining edits reach theirs through build_av_job, which also needs paths
        // and media information.
        if (const auto* p = std::get_if<ImageAdjust>(&edit)) return error_of(check_adjustments(*p));
        if (const auto* p = std::get_if<ImageFrame>(&edit)) return error_of(frame_style_from(*p, converters, 1000));
        if (const auto* p = std::get_if<Compress>(&edit)) return error_of(compress_options(*p));
        // These are positions in the Edit variant, so they depend on the order of its
        // alternatives: adding or moving one before or among them means changing both numbers.
        // Edits in this span get an .mp3 path, the others an .mp4 path.
        const bool sound = edit.index() >= 14 && edit.index() <= 20;
        const std::vector<fs::path> inputs = {sound ? "/s/song.mp3" : "/v/clip.mp4"};
        const std::vector<MediaInfo> infos = {hd_video()};
        return error_of(build_av_job(edit, inputs, AvMeasurements{}, infos, converters));
    }

    // The field F of BASE set to each end of its range and just past it; false when it has none.
    template <class R, class F>
    bool check_field(const R& base, const F& f) {
        using V = typename Plain<typename F::Value>::type;
        // This has to be decided at compile time: for a string field the casts and the stepping in
        // the other branch would not compile.
        if constexpr (!std::is_arithmetic_v<V>) {
            return false;
        } else {
            if (!f.range) return false;
            // Works on a fresh copy of the base each time, so a single field differs from it and
            // an earlier value cannot influence the next check.
            const auto with = [&](V value) {
                R record = base;
                record.*(f.member) = value;
                return refusal(Edit(record));
            };
            const std::string name = std::string(R::EDIT_NAME) + "." + std::string(f.key);
            for (const V end : {static_cast<V>(f.range->low), static_cast<V>(f.range->high)}) {
                auto e = with(end);
                // An end fails the test only when the error is a Param error naming this very
                // field; a complaint about something else is let through. The message may
                // dereference e because it is built only when the expectation fails, and then e
                // holds an error.
                EXPECT_FALSE(e && e->kind == EditError::Kind::Param && e->name == f.key)
                    << name << " = " << end << ": " << edit_error_text(*e);
            }
            for (const V past : {below<V>(f.range->low), above<V>(f.range->high)}) {
                auto e = with(past);
                // Stricter than the check of the ends: any error will not do, it must be a Param
                // error carrying this field's key.
                EXPECT_TRUE(e && e->kind == EditError::Kind::Param && e->name == f.key)
                    << name << " = " << past << ": " << (e ? edit_error_text(*e) : "taken");
            }
            return true;
        }
    }

    // Every ranged field of R, on BASE.
    template <class R>
    void check_ranges(const R& base) {
        // Visits the table's fields with a fold and counts those that had a range. The count must
        // not be zero, or a table that lost its ranges would pass with nothing tested.
        const std::size_t checked = std::apply(
            [&](const auto&... f) { return (std::size_t{0} + ... + (check_field(base, f) ? 1u : 0u)); },
            Params<R>::fields);
        EXPECT_GT(checked, 0u) << R::EDIT_NAME;
    }

    tools::Converters converters;
    quintavel::testing::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path subtitles = dir / "subs.srt";
};

TEST_F(ParamRanges, EveryEndIsTakenAndThePastIsRefused) {
    check_ranges(VideoSpeed{});
    check_ranges(VideoSplit{});
    check_ranges(VideoSubtitles{subtitles.string(), std::nullopt});
    check_ranges(AudioNormalize{});
    check_ranges(AudioChannels{});
    check_ranges(AudioBitrate{});
    check_ranges(ImageAdjust{});
    check_ranges(ImageFrame{});
    check_ranges(Compress{});
}

// The edits whose ranges are checked only on real files (a PDF, a picture): their ends are
// those of the messages the edits' own tests hold.
template <class R>
bool checked_on_files() {
    return std::is_same_v<R, PdfRedact> || std::is_same_v<R, ImageResize>;
}

template <class R>
bool has_range() {
    return std::apply([](const auto&... f) { return (false || ... || f.range.has_value()); }, Params<R>::fields);
}

TEST(ParamRangesCoverage, EveryRangedEditIsCheckedAbove) {
    // Compared as an ordered list, so the names stand in the order of the Edit alternatives. An
    // edit that gains a range fails here until it is added both to this list and to the calls in
    // EveryEndIsTakenAndThePastIsRefused.
    const std::vector<std::string_view> above = {"video_speed",  "video_split",  "video_subtitles",
                                                 "audio_normalize", "audio_channels", "audio_bitrate",
                                                 "image_adjust", "image_frame",  "compress"};
    std::vector<std::string_view> ranged;
    // The fold over the comma operator runs from left to right, which is what puts the names in
    // variant order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((has_range<std::variant_alternative_t<I, Edit>>() && !checked_on_files<std::variant_alternative_t<I, Edit>>()
              ? ranged.push_back(std::variant_alternative_t<I, Edit>::EDIT_NAME)
              : void()),
         ...);
    }(std::make_index_sequence<EDIT_COUNT>{});
    EXPECT_EQ(ranged, above);
}

// Each default of a ranged field lies inside its range.
template <class R>
void expect_defaults_inside() {
    [[maybe_unused]] const R defaults{};
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    // Leaves only the lambda of this one field; the fold then goes on to the next.
                    if (!f.range) return;
                    const auto& value = defaults.*(f.member);
                    using T = std::remove_cvref_t<decltype(value)>;
                    if constexpr (!std::is_arithmetic_v<typename Plain<T>::type>) {
                        return;
                    } else if constexpr (is_optional<T>) {
                        // An unset optional has no default to compare, so it passes.
                        if (value) {
                            EXPECT_TRUE(in_range(static_cast<double>(*value), *f.range)) << f.key;
                        }
                    } else {
                        EXPECT_TRUE(in_range(static_cast<double>(value), *f.range)) << R::EDIT_NAME << "." << f.key;
                    }
                }(),
                ...);
        },
        Params<R>::fields);
}

// Covers every alternative of Edit, including the two that checked_on_files keeps out of the test
// above.
TEST(ParamRangesCoverage, DefaultsLieInsideTheirRanges) {
    []<std::size_t... I>(std::index_sequence<I...>) {
        (expect_defaults_inside<std::variant_alternative_t<I, Edit>>(), ...);
    }(std::make_index_sequence<EDIT_COUNT>{});
}

}  // namespace
}  // namespace quintavel::ops
