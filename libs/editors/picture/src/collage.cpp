// The collage editor.
#include "quintavel/editors/collage.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/file_list.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Lets the user arrange several pictures on one canvas and builds an edit job from the chosen
// settings. The pictures arrive through load_, which ui() polls on each call; until they are there
// the options are drawn disabled. preview_spec() and collage_params() read the same option fields,
// the first scaling lengths down to the preview, the second passing them in output pixels. The
// order field holds indices into the inputs, so rearranging does not touch the pictures
// themselves. A change reported by draw_options() clears preview_made_, and the next ui() call
// composes the "collage" texture again.
struct CanvasChoice {
    MessageId label;
    std::uint32_t width;
    std::uint32_t height;
};
constexpr std::array<CanvasChoice, 5> CANVAS_CHOICES = {{
    {MessageId::Square, 1, 1},
    {MessageId::Portrait, 4, 5},
    {MessageId::Landscape, 3, 2},
    {MessageId::Wide, 16, 9},
    {MessageId::Story, 9, 16},
}};

struct LayoutChoice {
    MessageId label;
    ops::CollageLayout layout;
};
constexpr std::array<LayoutChoice, 4> LAYOUT_CHOICES = {{
    {MessageId::Grid, ops::CollageLayout::Grid},
    {MessageId::Row, ops::CollageLayout::Row},
    {MessageId::Column, ops::CollageLayout::Column},
    {MessageId::Featured, ops::CollageLayout::Featured},
}};

// The upper end, in output pixels, of both the spacing slider and the corners slider.
constexpr std::uint32_t MAX_SPACING = 120;

std::string ratio_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + ":" + std::to_string(height);
}

// Places the next chip on this line when it fits, else on the next one.
void wrap_before_chip(std::string_view label, bool first, float line_left, float line_right) {
    // The first chip has no earlier chip on its line to measure from, so it stays where the row
    // put it.
    if (first) return;
    ImFont* font = ui::font_for(ui::FontFamily::Bold, 13.0F);
    // The chip is not drawn yet, so its width is worked out from the text plus 28 points around
    // it. Without the bold font the current font gives the estimate.
    const float width =
        (font != nullptr ? font->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, label.data(), label.data() + label.size()).x
                         : ImGui::CalcTextSize(label.data(), label.data() + label.size()).x) +
        28.0F;
    // With the last chip ending at 200, a spacing of 8 and a right edge of 300, a chip 90 wide
    // ends at 298 and stays on the line, while one 95 wide would end at 303 and wraps.
    const float last_right = ImGui::GetItemRectMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (last_right + spacing + width <= line_right) {
        ImGui::SameLine();
    } else {
        // ImGui has already moved down a line here, but to the window's own left edge, so only x
        // has to be set back to the start of the chips.
        ImGui::SetCursorScreenPos(ImVec2(line_left, ImGui::GetCursorScreenPos().y));
    }
}

// A colour-picker button bound to an 8-bit RGBA colour; true when it was changed.
bool color_picker_button(const char* id, ui::Color& color) {
    float value[4] = {color.r / 255.0F, color.g / 255.0F, color.b / 255.0F, color.a / 255.0F};
    if (!ImGui::ColorEdit4(id, value,
                           ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                               ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf))
        return false;
    // Rounding brings an untouched byte back to itself even when the division left it slightly
    // below the whole number; truncating could lower it by one. The clamp comes first because a
    // value outside 0 to 1 would not fit the byte.
    const auto channel = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
    };
    const ui::Color picked{channel(value[0]), channel(value[1]), channel(value[2]), channel(value[3])};
    // A movement too small to alter any byte counts as no change, which spares the caller a new
    // preview.
    if (picked.packed() == color.packed()) return false;
    color = picked;
    return true;
}

}  // namespace

// Multiplies before dividing, so the integer division drops only the last fraction: 1:1 gives the
// preview width itself and 3:2 gives two thirds of it. The 64-bit product leaves room for large
// terms. A zero ratio width returns 1 instead of dividing by zero, and a very flat ratio still
// gets one row.
std::uint32_t collage_preview_height(std::uint32_t ratio_width, std::uint32_t ratio_height) {
    if (ratio_width == 0) return 1;
    const std::uint64_t height = std::uint64_t{ratio_height} * COLLAGE_PREVIEW_WIDTH / ratio_width;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(height, 1, UINT32_MAX));
}

// Keeps a length at the same share of the canvas width: 16 at an output width of 2048 is 1/128, so
// the result is 1/128 of the preview width, rounded to the nearest pixel. With a zero output width
// there is no share to compute and the value comes back unscaled.
std::uint32_t collage_preview_length(std::uint32_t value, std::uint32_t output_width) {
    if (output_width == 0) return value;
    return static_cast<std::uint32_t>(
        std::llround(static_cast<double>(value) * COLLAGE_PREVIEW_WIDTH / static_cast<double>(output_width)));
}

// Up to four inputs start with two columns, so four of them fill a 2 by 2 grid; five or more start
// with three.
std::uint32_t collage_start_columns(std::size_t inputs) { return inputs > 4 ? 3 : 2; }

// The load job is given inputs_ and not the parameter, which has been moved from by then. reset()
// also depends on inputs_, because it sizes the order from it.
CollageEditor::CollageEditor(std::vector<fs::path> inputs, const tools::Converters& converters, JobMode jobs)
    : inputs_(std::move(inputs)), converters_(converters) {
    load_ = start_collage_load_job(jobs, inputs_, converters_);
    reset();
}

// Takes a load result that already exists, so no job is started. Whether it holds pictures or an
// error decides what is_ready() says from the start.
CollageEditor::CollageEditor(std::vector<fs::path> inputs, const tools::Converters& converters,
                             CollageMessage loaded)
    : inputs_(std::move(inputs)), converters_(converters) {
    load_.outcome = std::move(loaded);
    reset();
}

// Null stands both for a load still running and for one that failed; ui() tells the two apart by
// looking at load_.outcome itself.
const std::vector<CollagePicture>* CollageEditor::poll_pictures() {
    const CollageMessage* outcome = poll_job_slot(load_);
    return outcome != nullptr && *outcome ? &**outcome : nullptr;
}

// Looks at the stored outcome without polling, so a finished job shows here only once its result
// has been put into load_. The first test guards the dereference in the second.
bool CollageEditor::is_ready() const { return load_.outcome && *load_.outcome; }

// Restores the starting options and the order 0, 1, 2 and so on, but keeps load_, so the pictures
// need not be read again. Clearing preview_made_ makes the next ui() call compose them with the
// restored settings.
void CollageEditor::reset() {
    order.resize(inputs_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    columns = collage_start_columns(inputs_.size());
    ratio = {1, 1};
    width = 2048;
    spacing = 16;
    corners = 0;
    background = ui::WHITE;
    whole = false;
    layout = ops::CollageLayout::Grid;
    preview_made_ = false;
}

// The first position and positions past the end are ignored. Testing for zero before subtracting
// keeps position - 1 from wrapping round.
void CollageEditor::move_up(std::size_t position) {
    if (position > 0 && position < order.size()) std::swap(order[position], order[position - 1]);
}

// Adding one to the position, rather than taking one from the size, keeps the test right for an
// empty order, where size - 1 would wrap.
void CollageEditor::move_down(std::size_t position) {
    if (position + 1 < order.size()) std::swap(order[position], order[position + 1]);
}

// Lengths go out unscaled because they are already in output pixels. The ratio travels as text
// such as "4:5" and the background as a hex string.
ops::ImageCollage CollageEditor::collage_params() const {
    ops::ImageCollage params;
    params.layout = layout;
    params.columns = columns;
    params.ratio = ratio_text(ratio.first, ratio.second);
    params.width = width;
    params.spacing = spacing;
    params.corners = corners;
    params.whole = whole;
    params.background = ui::color_to_hex(background);
    return params;
}

// The same index picks from the loaded pictures once they are ready and from inputs_ before that,
// so both lists have to be in the same sequence. An index past the end is skipped, which can make
// the result shorter than order.
std::vector<fs::path> CollageEditor::ordered_inputs() const {
    std::vector<fs::path> paths;
    const std::vector<CollagePicture>* pictures = is_ready() ? &**load_.outcome : nullptr;
    for (const std::size_t index : order) {
        if (pictures != nullptr) {
            if (index < pictures->size()) paths.push_back((*pictures)[index].path);
        } else if (index < inputs_.size()) {
            paths.push_back(inputs_[index]);
        }
    }
    return paths;
}

imaging::CollageSpec CollageEditor::preview_spec() const {
    imaging::CollageSpec spec;
    // The layout is handed over as a plain number, so the enumerator values must agree with the
    // numbers the collage code reads.
    spec.layout = static_cast<std::uint32_t>(layout);
    spec.columns = columns;
    spec.width = COLLAGE_PREVIEW_WIDTH;
    spec.height = collage_preview_height(ratio.first, ratio.second);
    // Scaling by the output width keeps the preview in proportion: a spacing of 16 is 1/128 of a
    // 2048 canvas but 1/256 of a 4096 one, so gaps look thinner when a larger width is picked.
    spec.spacing = collage_preview_length(spacing, width);
    spec.corners = collage_preview_length(corners, width);
    spec.background = {background.r, background.g, background.b, background.a};
    spec.whole = whole;
    return spec;
}

// Before the pictures are ready the result is an error with an empty text.
std::expected<std::unique_ptr<EditJob>, std::string> CollageEditor::build_job(const EditorContext& context) {
    if (!is_ready()) return std::unexpected(std::string());
    return make_edit_job(context, ops::Edit(collage_params()), ordered_inputs(), converters_, {});
}

void CollageEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // Polling comes before the branches below, so a load that has just finished is shown in this
    // frame. The last branch uses this pointer unchecked, because it runs only when the outcome
    // holds pictures.
    const std::vector<CollagePicture>* pictures = poll_pictures();
    // Leaves 300 points for the options but gives the preview at least 220: with 700 available it
    // gets 400, with 450 it gets 220 instead of 150.
    const float preview_height = std::max(ImGui::GetContentRegionAvail().y - 300.0F, 220.0F);
    if (const CollageMessage* outcome = load_.outcome ? &*load_.outcome : nullptr; outcome == nullptr) {
        message_panel(preview_height, message(context.lang, MessageId::Loading), palette.text_muted, palette.card);
    } else if (!*outcome) {
        message_panel(preview_height, message(context.lang, MessageId::CantOpenThisFile) + "\n" + outcome->error(), palette.text_muted,
                      palette.card);
    } else {
        const imaging::CollageSpec spec = preview_spec();
        TextureStore* store = context.services.textures;
        // Composing runs once per change instead of on every frame. Without a texture store the
        // flag stays false, so the work is done as soon as a store is present.
        if (store != nullptr && !preview_made_) {
            std::vector<codec::RgbaPicture> laid_out;
            laid_out.reserve(order.size());
            for (const std::size_t index : order)
                if (index < pictures->size()) laid_out.push_back((*pictures)[index].picture);
            store->put("collage", imaging::make_collage(laid_out, spec));
            preview_made_ = true;
        }
        const std::optional<ImTextureID> texture = store != nullptr ? store->find("collage") : std::nullopt;
        if (texture)
            (void)picture_view(*texture, static_cast<float>(spec.width), static_cast<float>(spec.height),
                               preview_height, palette.card);
        else
            message_panel(preview_height, "", palette.text_muted, palette.card);
    }
    gap_after_item(6.0F);

    // The preview above is already drawn when an option changes, so clearing the flag takes effect
    // on the next call.
    bool changed = false;
    ImGui::BeginDisabled(!is_ready());
    draw_options(context, changed);
    ImGui::EndDisabled();
    if (changed) preview_made_ = false;
}

void CollageEditor::draw_options(const EditorContext& context, bool& changed) {
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    labelled_row(message(lang, MessageId::Style), palette, [&] {
        for (std::size_t i = 0; i < LAYOUT_CHOICES.size(); ++i) {
            if (i > 0) ImGui::SameLine();
            const LayoutChoice& choice = LAYOUT_CHOICES[i];
            // A click on the chip that is already selected is dropped, so it does not cause a new
            // preview.
            if (ui::chip_button(message(lang, choice.label), layout == choice.layout, palette).clicked &&
                layout != choice.layout) {
                layout = choice.layout;
                changed = true;
            }
        }
    });

    // The column count is offered for the grid only; it keeps its value while another layout hides
    // the row.
    if (layout == ops::CollageLayout::Grid) {
        labelled_row(message(lang, MessageId::Columns), palette, [&] {
            const std::uint32_t low = 1;
            // There can be no more columns than inputs. The lower bound of 1 keeps the range valid
            // when there are no inputs.
            const std::uint32_t high = std::max<std::uint32_t>(static_cast<std::uint32_t>(inputs_.size()), 1);
            const float top = ImGui::GetCursorPosY();
            ImGui::SetCursorPosY(top + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
            const std::optional<std::uint32_t> value = count_field("##collage-columns", columns, low, high, 120.0F);
            if (value && *value != columns) {
                columns = *value;
                changed = true;
            }
            // The field was shifted down to centre it, so the cursor returns to the top and a
            // blank item claims the full row height. The row is then equally tall whatever the
            // frame height is.
            ImGui::SetCursorPosY(top);
            ImGui::Dummy(ImVec2(0, OPTION_ROW_HEIGHT));
        });
    }

    labelled_row(message(lang, MessageId::Canvas), palette, [&] {
        // Both edges are taken before the first chip is drawn, because each chip moves the cursor
        // they are measured from.
        const float line_left = ImGui::GetCursorScreenPos().x;
        const float line_right = line_left + ImGui::GetContentRegionAvail().x;
        for (std::size_t i = 0; i < CANVAS_CHOICES.size(); ++i) {
            const CanvasChoice& choice = CANVAS_CHOICES[i];
            const std::string label =
                message(lang, choice.label) + " \xC2\xB7 " + ratio_text(choice.width, choice.height);
            wrap_before_chip(label, i == 0, line_left, line_right);
            const bool selected = ratio.first == choice.width && ratio.second == choice.height;
            if (ui::chip_button(label, selected, palette).clicked && !selected) {
                ratio = {choice.width, choice.height};
                changed = true;
            }
        }
    });

    labelled_row(message(lang, MessageId::Width), palette, [&] {
        const float top = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(top + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
        ImGui::SetNextItemWidth(140.0F);
        if (ImGui::BeginCombo("##collage-width", size_chip_label(width).c_str())) {
            for (const std::uint32_t choice : SIZE_CHIP_VALUES) {
                if (ImGui::Selectable(size_chip_label(choice).c_str(), choice == width) && choice != width) {
                    width = choice;
                    changed = true;
                }
            }
            ImGui::EndCombo();
        }
        ImGui::SetCursorPosY(top);
        ImGui::Dummy(ImVec2(0, OPTION_ROW_HEIGHT));
    });

    labelled_row(message(lang, MessageId::ImageFit), palette, [&] {
        // The two chips show one flag from opposite sides, and each reacts only when a click would
        // flip it.
        if (ui::chip_button(message(lang, MessageId::FillCellsCropEdges), !whole, palette).clicked && whole) {
            whole = false;
            changed = true;
        }
        ImGui::SameLine();
        if (ui::chip_button(message(lang, MessageId::ShowWholeImages), whole, palette).clicked && !whole) {
            whole = true;
            changed = true;
        }
    });

    if (ImGui::CollapsingHeader(message(lang, MessageId::SpacingBackground).c_str())) {
        const auto length_row = [&](MessageId label, const char* id, std::uint32_t& value) {
            labelled_row(message(lang, label), palette, [&] {
                float slider = static_cast<float>(value);
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - 28.0F) * 0.5F);
                if (slider_row(id, slider, 0.0F, static_cast<float>(MAX_SPACING), 1.0F,
                               std::to_string(value) + " px")
                        .changed) {
                    // The slider works in floats while the setting is whole pixels, so a move from
                    // 16 to 16.4 rounds back to 16 and is not a change.
                    const auto moved = static_cast<std::uint32_t>(std::lround(slider));
                    if (moved != value) {
                        value = moved;
                        changed = true;
                    }
                }
            });
        };
        length_row(MessageId::Spacing, "collage-spacing", spacing);
        length_row(MessageId::Corners, "collage-corners", corners);
        labelled_row(message(lang, MessageId::Color), palette, [&] {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
            if (color_picker_button("##collage-background", background)) changed = true;
        });
    }

    if (ImGui::CollapsingHeader(message(lang, MessageId::ImageOrder).c_str())) {
        ListMove move;
        const std::vector<CollagePicture>* pictures = is_ready() ? &**load_.outcome : nullptr;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The buttons have the same labels in every row; the row index keeps their ImGui ids
            // apart.
            ImGui::PushID(static_cast<int>(i));
            const MoveButtons buttons = move_buttons(i, order.size());
            const std::string number = std::to_string(i + 1) + ".";
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(number.c_str());
            ImGui::SameLine();
            ImGui::BeginDisabled(!buttons.up);
            // The move is only noted here and applied after the loop, so the order stays fixed
            // while its rows are drawn. A disabled button cannot be clicked, so the neighbour's
            // index is formed only where move_buttons() allows the step.
            if (ImGui::SmallButton("\xE2\x96\xB2")) move = std::pair{i, i - 1};
            ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::BeginDisabled(!buttons.down);
            if (ImGui::SmallButton("\xE2\x96\xBC")) move = std::pair{i, i + 1};
            ImGui::EndDisabled();
            ImGui::SameLine();
            std::string name;
            // While loading, the name comes from the input path instead of the loaded picture. An
            // index outside the inputs leaves the name empty.
            if (order[i] < inputs_.size())
                name = list_file_name(pictures != nullptr && order[i] < pictures->size()
                                          ? (*pictures)[order[i]].path.string()
                                          : inputs_[order[i]].string());
            ImGui::TextUnformatted(name.c_str());
            ImGui::PopID();
        }
        if (move) {
            apply_list_move(order, move);
            changed = true;
        }
    }
}

std::unique_ptr<Editor> make_collage_editor(std::vector<fs::path> inputs, const tools::Converters& converters) {
    return std::make_unique<CollageEditor>(std::move(inputs), converters);
}

}  // namespace quintavel::editors
