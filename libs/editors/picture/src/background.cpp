// The background editor.
#include "quintavel/editors/background.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/imaging/resample.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Sets a picture on a gradient, a colour or another picture, with padding, rounded corners, a
// shadow and an optional aspect ratio. draw_options() changes the settings, whose lengths are
// fractions of the picture's longer side. From the same settings preview_style() works out pixels
// of the working copy for the preview, and frame_params() percentages for build_job(), so a new
// setting has to be handled in both. ui() takes in the picture and backdrop jobs before it draws,
// and mark_changed() is called after the settings change.
constexpr std::array<ui::Color, 9> SWATCH_COLORS = {
    ui::Color::rgb(0xF8, 0xF8, 0xF6), ui::Color::rgb(0xF2, 0xC9, 0x4C), ui::Color::rgb(0xA3, 0xCF, 0x4C),
    ui::Color::rgb(0x4A, 0xA0, 0x68), ui::Color::rgb(0x40, 0x97, 0x8C), ui::Color::rgb(0x68, 0xCA, 0xDA),
    ui::Color::rgb(0x3E, 0x63, 0xD6), ui::Color::rgb(0x1E, 0x29, 0x48), ui::Color::rgb(0x7C, 0x3A, 0xED),
};
// Shown in the picker while the background is not a plain colour; it equals the seventh swatch.
constexpr ui::Color PICKER_DEFAULT = ui::Color::rgb(0x3E, 0x63, 0xD6);

// Width and height pairs of the same form as the ratio setting, so a choice can be compared with
// it directly to find the selected chip.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> RATIO_CHOICES = {{{1, 1}, {16, 9}, {9, 16}, {4, 5}}};

std::string ratio_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + ":" + std::to_string(height);
}

// The gradient's colour at t (0..1): linear between evenly spaced stops.
ImU32 gradient_color(const std::vector<std::array<std::uint8_t, 4>>& stops, float t) {
    if (stops.empty()) return IM_COL32_WHITE;
    if (stops.size() == 1) return IM_COL32(stops[0][0], stops[0][1], stops[0][2], 255);
    // With three stops, t = 0.75 gives place 1.5, halfway between the second and the third.
    const float place = std::clamp(t, 0.0F, 1.0F) * static_cast<float>(stops.size() - 1);
    // At t = 1 the place is the last stop itself. Limiting low to the last but one keeps low + 1
    // inside the list, and within then becomes 1, which gives exactly the last colour.
    const std::size_t low = std::min(static_cast<std::size_t>(place), stops.size() - 2);
    const float within = place - static_cast<float>(low);
    const auto mix = [&](int channel) {
        const float a = stops[low][static_cast<std::size_t>(channel)];
        const float b = stops[low + 1][static_cast<std::size_t>(channel)];
        return static_cast<int>(std::lround(a + (b - a) * within));
    };
    return IM_COL32(mix(0), mix(1), mix(2), 255);
}

// One round gradient swatch in a 36 x 36 cell; true when clicked.
bool gradient_swatch(std::uint32_t index, bool selected, const ui::Palette& palette) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = ImGui::InvisibleButton("gradient", ImVec2(36.0F, 36.0F));
    ImGui::PopID();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 centre(min.x + 18.0F, min.y + 18.0F);
    // Presets are numbered from 1 while the swatches count from 0; frame_params() and
    // preview_style() add the same 1.
    const auto stops = ops::preset_gradient_stops(index + 1);
    const auto color_at = [&](ImVec2 point) {
        // Runs diagonally from top left to bottom right, with the centre at 0.5. On the circle of
        // radius 11 the sum reaches about 15.6 either way, so the swatch shows roughly t = 0.11 to
        // 0.89.
        return gradient_color(stops, ((point.x - centre.x) + (point.y - centre.y)) / 40.0F + 0.5F);
    };
    ImDrawList* painter = ImGui::GetWindowDrawList();
    constexpr int SEGMENTS = 32;
    constexpr float RADIUS = 11.0F;
    // Points at a white texel of the font texture, so the triangles show their vertex colours
    // unchanged.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // The disc is a fan of 32 separate triangles. The reserved counts must match what the loop
    // writes: each PrimVtx call adds one vertex and one index, 96 of both in all.
    painter->PrimReserve(SEGMENTS * 3, SEGMENTS * 3);
    for (int i = 0; i < SEGMENTS; ++i) {
        const float a0 = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / SEGMENTS;
        const float a1 = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i + 1) / SEGMENTS;
        const ImVec2 p0(centre.x + RADIUS * std::cos(a0), centre.y + RADIUS * std::sin(a0));
        const ImVec2 p1(centre.x + RADIUS * std::cos(a1), centre.y + RADIUS * std::sin(a1));
        painter->PrimVtx(centre, uv, color_at(centre));
        painter->PrimVtx(p0, uv, color_at(p0));
        painter->PrimVtx(p1, uv, color_at(p1));
    }
    if (selected) painter->AddCircle(centre, 14.0F, ui::to_imgui(palette.text), 32, 2.0F);
    return clicked;
}

// A colour-picker button bound to an 8-bit RGBA colour; true when a colour was picked.
bool color_picker_button(const char* id, ui::Color& color) {
    // ImGui edits colours as floats from 0 to 1. The caller's colour is written back only after a
    // change, so drawing the button alone does not alter it by rounding.
    float value[4] = {color.r / 255.0F, color.g / 255.0F, color.b / 255.0F, color.a / 255.0F};
    if (!ImGui::ColorEdit4(id, value,
                           ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                               ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf))
        return false;
    const auto channel = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
    };
    color = ui::Color{channel(value[0]), channel(value[1]), channel(value[2]), channel(value[3])};
    return true;
}

}  // namespace

// Rounds to the nearest pixel: 0.08 of 1920 is 153.6 and gives 154. The limits apply before the
// cast, because converting a negative or too large double to an unsigned integer is undefined.
std::uint32_t fraction_pixels(float fraction, std::uint32_t longer_side) {
    const double pixels = std::round(static_cast<double>(fraction) * longer_side);
    return static_cast<std::uint32_t>(std::clamp(pixels, 0.0, static_cast<double>(UINT32_MAX)));
}

std::string fraction_pixel_text(float fraction, std::uint32_t longer_side) {
    return std::to_string(fraction_pixels(fraction, longer_side)) + " px";
}

// Makes a scaled copy for the preview and keeps the path beside it, because the edit job reads the
// background from the file. A picture that cannot be decoded returns the codec's error text.
BackdropMessage load_backdrop(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return std::unexpected(codec::codec_error_text(decoded.error()));
    const codec::Picture& picture = decoded->picture;
    const auto [width, height] = fit_size(picture.width, picture.height, BACKDROP_SIDE);
    auto scaled = std::make_shared<const codec::RgbaPicture>(
        codec::to_rgba8(imaging::resample(picture, width, height, codec::ResampleFilter::Triangle)));
    return Backdrop{path, std::move(scaled)};
}

// load_ is built from input_ and converters_, so they must be declared before it. The poll picks
// up a result that is already there.
BackgroundEditor::BackgroundEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)),
      converters_(converters),
      load_(start_picture_load(jobs, input_, converters_)),
      jobs_(jobs) {
    poll_picture();
}

BackgroundEditor::BackgroundEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                                   JobMode jobs)
    : input_(std::move(input)), converters_(converters), jobs_(jobs) {
    // The outcome is put in place first, so that the poll below finds it and prepares the working
    // copy without a load job.
    load_.outcome = std::move(loaded);
    poll_picture();
}

// True means that the load has ended, whether it succeeded or failed; is_ready() tells the two
// apart.
bool BackgroundEditor::poll_picture() {
    const PictureLoadMessage* loaded = poll_picture_load(load_);
    if (loaded == nullptr) return false;
    // The working copy is made once, from the first successful result, although this runs in every
    // frame.
    if (*loaded && !render_.working_copy()) render_.set_working_copy(background_working_copy((*loaded)->preview));
    return true;
}

bool BackgroundEditor::is_ready() const { return loaded_picture(load_) != nullptr; }

std::uint32_t BackgroundEditor::longer_side() const {
    if (!is_ready()) return UNLOADED_LONGER_SIDE;
    // The two dereferences depend on the is_ready() check above: the outcome must have arrived and
    // must hold a picture.
    const codec::Picture& full = *(*load_.outcome)->full;
    return std::max(full.width, full.height);
}

void BackgroundEditor::reset() {
    // The lengths below are fractions of the longer side, so the same defaults suit pictures of
    // any size: a padding of 0.08 is 80 pixels at 1000 and 320 at 4000.
    mode = BackdropMode::Gradient;
    gradient = 0;
    color = ui::Color{};
    backdrop.reset();
    blur = 0.03F;
    padding = 0.08F;
    corners = 0.02F;
    shadow = 0.02F;
    ratio.reset();
    mark_changed();
}

ops::ImageFrame BackgroundEditor::frame_params() const {
    ops::ImageFrame params;
    // The operation takes percentages, so a padding fraction of 0.08 goes over as 8. They are
    // independent of the picture's size, so the working copy does not matter here.
    params.blur = blur * 100.0F;
    params.padding = padding * 100.0F;
    params.corners = corners * 100.0F;
    params.shadow = shadow * 100.0F;
    if (ratio) params.ratio = ratio_text(ratio->first, ratio->second);
    switch (mode) {
    case BackdropMode::Gradient:
        params.gradient = gradient + 1;
        break;
    case BackdropMode::Color:
        params.color = ui::color_to_hex(color);
        break;
    case BackdropMode::Picture:
        // Without a picture file the background is white, the same fallback that preview_style()
        // uses.
        if (backdrop_path)
            params.image = *backdrop_path;
        else
            params.color = "#ffffff";
        break;
    }
    return params;
}

// side is the longer side of the picture being drawn, here the working copy. Taking the pixels
// from it keeps the proportions of the result: 0.08 is 80 pixels at 1000, just as it is 320 at
// 4000.
imaging::FrameStyle BackgroundEditor::preview_style(std::uint32_t side) const {
    imaging::FrameStyle style;
    switch (mode) {
    case BackdropMode::Gradient:
        style.background.kind = imaging::FrameBackground::Gradient{ops::preset_gradient_stops(gradient + 1)};
        break;
    case BackdropMode::Color:
        style.background.kind = imaging::FrameBackground::Solid{color.r, color.g, color.b};
        break;
    case BackdropMode::Picture:
        if (backdrop) {
            style.background.kind = imaging::FrameBackground::Image{*backdrop};
            // Only a picture background is blurred, so the style's blur is left at its default for
            // gradients and colours.
            style.blur = fraction_pixels(blur, side);
        } else {
            style.background.kind = imaging::FrameBackground::Solid{255, 255, 255};
        }
        break;
    }
    // Leaves the ratio unset for a height of zero, which could not be divided by.
    if (ratio && ratio->second != 0)
        style.ratio = static_cast<float>(ratio->first) / static_cast<float>(ratio->second);
    style.padding = fraction_pixels(padding, side);
    style.corners = fraction_pixels(corners, side);
    style.shadow = fraction_pixels(shadow, side);
    return style;
}

std::expected<std::unique_ptr<EditJob>, std::string> BackgroundEditor::build_job(const EditorContext& context) {
    if (!is_ready()) return std::unexpected(std::string());
    return make_edit_job(context, ops::Edit(frame_params()), {input_}, converters_, {});
}

// One choice at a time: while a job is waiting, further clicks do nothing. The job gets its own
// copy of the chooser and so does not reach into the editor; its result comes back through
// take_backdrop().
void BackgroundEditor::choose_backdrop() {
    if (backdrop_job_.waiting()) return;
    backdrop_job_ = start_text_job<Backdrop>(jobs_, [chooser = chooser_]() -> BackdropMessage {
        const std::optional<fs::path> chosen = chooser ? chooser() : std::nullopt;
        // A cancelled dialog is reported as an error without text, which take_backdrop() ignores
        // like any other error.
        if (!chosen) return std::unexpected(std::string());
        return load_backdrop(*chosen);
    });
    // Takes the result at once if the job has already finished; otherwise ui() collects it in a
    // later frame.
    take_backdrop();
}

// A backdrop that has arrived becomes the background; a cancelled dialog or an unreadable file
// leaves everything as it was.
void BackgroundEditor::take_backdrop() {
    std::optional<BackdropMessage> arrived = take_job_outcome(backdrop_job_);
    // The first test covers a job that has not finished, the second one that ended in an error.
    if (!arrived || !*arrived) return;
    backdrop = std::move((*arrived)->picture);
    backdrop_path = std::move((*arrived)->path);
    mode = BackdropMode::Picture;
    mark_changed();
}

void BackgroundEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // Keeps 260 points for the options: 800 available give a preview of 540, and the height never
    // goes below 200.
    const float preview_height = std::max(ImGui::GetContentRegionAvail().y - 260.0F, 200.0F);
    poll_picture();
    take_backdrop();
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(preview_height, *status, palette.text_muted, palette.card);
    } else {
        const SharedPicture& working = render_.working_copy();
        const std::uint32_t side = working ? std::max(working->width, working->height) : 0;
        // A new texture is made only when update() hands back a rendered picture; in other frames
        // the existing one is shown again.
        if (std::optional<codec::RgbaPicture> rendered = render_.update(preview_style(side)))
            update_texture(context.services.textures, texture_, "background", *rendered);
        if (texture_ && *texture_)
            (void)picture_view((*texture_)->id(), static_cast<float>((*texture_)->width()),
                               static_cast<float>((*texture_)->height()), preview_height, palette.card);
        else
            message_panel(preview_height, "", palette.text_muted, palette.card);
    }
    gap_after_item(8.0F);

    bool changed = false;
    ImGui::BeginDisabled(!is_ready());
    draw_options(context, changed);
    ImGui::EndDisabled();
    if (changed) mark_changed();
}

void BackgroundEditor::draw_options(const EditorContext& context, bool& changed) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    // The full picture's longer side, so the pixel texts beside the sliders describe the result
    // and not the smaller preview.
    const std::uint32_t side = longer_side();

    labelled_row(message(lang, MessageId::BackgroundLabel), palette, [&] {
        for (std::uint32_t i = 0; i < ops::PRESET_GRADIENTS.size(); ++i) {
            if (i > 0) ImGui::SameLine(0.0F, 0.0F);
            if (gradient_swatch(i, mode == BackdropMode::Gradient && gradient == i, palette)) {
                mode = BackdropMode::Gradient;
                gradient = i;
                changed = true;
            }
        }
        ImGui::SameLine();
        // Does not set changed, since the choice may be cancelled or arrive later; take_backdrop()
        // reports it once there is a picture.
        if (icon_button(ui::Icon::ImageAdd, message(lang, MessageId::UseAnImage), mode == BackdropMode::Picture, palette).clicked)
            choose_backdrop();

        for (std::size_t i = 0; i < SWATCH_COLORS.size(); ++i) {
            if (i > 0) ImGui::SameLine(0.0F, 0.0F);
            const ui::Color swatch = SWATCH_COLORS[i];
            const bool selected = mode == BackdropMode::Color && color.packed() == swatch.packed();
            if (ui::color_swatch(swatch, selected, palette.text).clicked) {
                mode = BackdropMode::Color;
                color = swatch;
                changed = true;
            }
        }
        ImGui::SameLine();
        // Centres the picker beside the 36-point swatches: a frame height of 24 moves it down by
        // 6.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (36.0F - ImGui::GetFrameHeight()) * 0.5F);
        // The picker works on a copy, so merely showing the default does not replace the colour
        // chosen earlier.
        ui::Color shown = mode == BackdropMode::Color ? color : PICKER_DEFAULT;
        if (color_picker_button("##background-color", shown)) {
            mode = BackdropMode::Color;
            color = shown;
            changed = true;
        }
    });

    // Draws one length setting as a slider from 0 to max. The value stays a fraction while its
    // text shows pixels: a padding of 0.08 on a side of 4000 reads 320 px.
    const auto fraction_row = [&](MessageId label, const char* id, float& value, float max) {
        labelled_row(message(lang, label), palette, [&] {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - 28.0F) * 0.5F);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(palette.text_muted));
            const bool moved = slider_row(id, value, 0.0F, max, 0.0F, fraction_pixel_text(value, side)).changed;
            ImGui::PopStyleColor();
            if (moved) changed = true;
        });
    };
    fraction_row(MessageId::Padding, "background-padding", padding, 0.4F);
    fraction_row(MessageId::Corners, "background-corners", corners, 0.15F);
    fraction_row(MessageId::Shadow, "background-shadow", shadow, 0.1F);
    // Shown only for a picture background, matching preview_style(), which applies the blur in
    // that case alone.
    if (mode == BackdropMode::Picture) fraction_row(MessageId::Blur, "background-blur", blur, 0.1F);

    labelled_row(message(lang, MessageId::Ratio), palette, [&] {
        // Clicking the choice that is already active changes nothing and so does not set changed;
        // the ratio chips below follow the same rule.
        if (ui::chip_button(message(lang, MessageId::Auto), !ratio, palette).clicked && ratio) {
            ratio.reset();
            changed = true;
        }
        for (const auto& choice : RATIO_CHOICES) {
            ImGui::SameLine();
            const bool selected = ratio == choice;
            if (ui::chip_button(ratio_text(choice.first, choice.second), selected, palette).clicked && !selected) {
                ratio = choice;
                changed = true;
            }
        }
    });
}

std::unique_ptr<Editor> make_background_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<BackgroundEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
