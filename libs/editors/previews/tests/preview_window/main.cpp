// A test window around the media previews, for checks on a (virtual) display:
//
//   quintavel-editors-preview-window video FILE
//   quintavel-editors-preview-window audio FILE
//
// shows the video preview of FILE (the frame, the filmstrip as one row of strip pictures and the
// transport row) or its audio preview (the waveform card with the play head and the playback
// row). With QUINTAVEL_SNAPSHOT set it writes that window as a PNG once the pictures or the
// waveform have arrived (or after 30 s without them), prints where they were drawn ("frame X0 Y0
// X1 Y1", "strip ...", or "wave ...", in window points) and ends. QUINTAVEL_SNAPSHOT_THEME=dark
// draws it dark.
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/widgets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel;
using namespace std::chrono_literals;

constexpr float WINDOW_WIDTH = 920.0F;
constexpr float WINDOW_HEIGHT = 560.0F;
// The status messages get the same heights as the frame and the waveform they stand in for.
constexpr float FRAME_HEIGHT = 380.0F;
constexpr float WAVE_HEIGHT = 160.0F;
constexpr double GIVE_UP_SECONDS = 30.0;

// Set when the snapshot could not be written.
bool snapshot_failed = false;

// Both corners start at zero, so a snapshot taken after the time limit, with a status message
// still showing, prints "0 0 0 0" for an area that was never drawn.
struct Rect {
    ImVec2 min;
    ImVec2 max;
};

// The length goes along with the text because a string_view need not end in a null character.
void print_rect(std::string_view name, const Rect& rect) {
    std::printf("%.*s %.0f %.0f %.0f %.0f\n", static_cast<int>(name.size()), name.data(), rect.min.x, rect.min.y,
                rect.max.x, rect.max.y);
    // Output to a pipe is buffered in blocks; flushing lets a reader have the line while the
    // window is still open.
    std::fflush(stdout);
}

// Holds exactly one of the two previews, chosen in the constructor. Each update draws that
// preview, learns from it whether its content has arrived, and takes the snapshot, if one was
// asked for, once.
class PreviewApp : public platform::WindowApp {
public:
    PreviewApp(bool audio, fs::path file, tools::Converters converters, std::optional<ui::SnapshotRequest> snapshot)
        : textures_(editors::make_gl_texture_store()),
          sound_(editors::make_system_sound_device()),
          snapshot_(std::move(snapshot)),
          opened_(std::chrono::steady_clock::now()) {
        desktop::Appearance appearance;
        // Theme 1 is dark and 0 is light; another value, or no snapshot, leaves the default
        // appearance.
        if (snapshot_ && snapshot_->theme == 1) appearance.theme = desktop::Theme::Dark;
        if (snapshot_ && snapshot_->theme == 0) appearance.theme = desktop::Theme::Light;
        // The lookup answers Failed for each name it is asked, so no desktop default found through
        // it can change the colours.
        palette_ = ui::resolve_palette(appearance, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
        ui::apply_palette_style(palette_);
        // The services hold plain pointers; textures_ and sound_ keep ownership and must not be
        // replaced while a preview is alive.
        services_.textures = textures_.get();
        services_.sound = sound_.get();
        if (audio) {
            audio_.emplace(editors::new_audio_preview(std::move(file), converters));
        } else {
            video_.emplace(editors::new_video_preview(std::move(file), converters));
        }
    }
    PreviewApp(const PreviewApp&) = delete;
    PreviewApp& operator=(const PreviewApp&) = delete;
    ~PreviewApp() override {
        // The preview's textures go before the store that made them.
        video_.reset();
        audio_.reset();
    }

    void update(platform::WindowFrame& frame) override {
        ui::set_repaint_signal(frame.repaint_signal());
        // Set before the preview is polled, so that the poll already works with this frame's
        // signal.
        services_.repaint = frame.repaint_signal();
        const ui::Color fill = palette_.window;
        // The ImGui window is drawn without a background, so the clear colour is what shows behind
        // the widgets. Its channels go from 0..255 to 0..1.
        frame.set_clear_color(fill.r / 255.0F, fill.g / 255.0F, fill.b / 255.0F, fill.a / 255.0F);

        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        bool arrived = false;
        if (video_) arrived = video_window();
        if (audio_) arrived = audio_window();
        ImGui::End();

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_).count();
        // The taken flag keeps later frames from asking again while the capture is still on its
        // way.
        if (snapshot_ && !snapshot_->taken && (arrived || seconds > GIVE_UP_SECONDS)) take_snapshot(frame);
        // Keeps frames coming when nothing else asks for one; without it a preview that never
        // arrives might not reach the check of the time limit.
        if (snapshot_) frame.request_repaint_after(100ms);
    }

private:
    // The video preview; true once the frame and the strip are on screen.
    bool video_window() {
        editors::VideoPreview& video = *video_;
        editors::poll_video_preview(video, services_);
        const desktop::UiLanguage lang = desktop::UiLanguage{};
        // While a message takes the frame's place nothing below is drawn and the stored rectangles
        // keep their old values.
        if (editors::video_status_message(video, palette_, lang, FRAME_HEIGHT)) return false;
        const editors::PictureView view = editors::frame_view(video, palette_.card, FRAME_HEIGHT);
        frame_rect_ = Rect{view.response.min, view.response.max};

        ImGui::Dummy(ImVec2(0, 4));
        const ImVec2 strip_min = ImGui::GetCursorScreenPos();
        // Starting at the minimum gives an empty strip a rectangle of no size.
        ImVec2 strip_max = strip_min;
        for (std::size_t i = 0; i < video.strip_textures.size(); ++i) {
            const editors::Texture& texture = *video.strip_textures[i];
            const float height = static_cast<float>(editors::FILMSTRIP_HEIGHT);
            // Keeps the texture's proportions: at a strip height of 60, a texture of 160 x 90
            // would be about 107 wide.
            const float width = height * static_cast<float>(texture.width()) / static_cast<float>(texture.height());
            // Skipped for the first picture, which would otherwise join the line of the spacer
            // above.
            if (i > 0) ImGui::SameLine(0.0F, 2.0F);
            ImGui::Image(texture.id(), ImVec2(width, height));
            strip_max = ImGui::GetItemRectMax();
        }
        // Reserves the height of the missing strip, so the transport row does not jump when the
        // pictures arrive.
        if (video.strip_textures.empty()) ImGui::Dummy(ImVec2(0, static_cast<float>(editors::FILMSTRIP_HEIGHT)));
        strip_rect_ = Rect{strip_min, strip_max};
        ImGui::Dummy(ImVec2(0, 4));
        editors::transport_row(video, editors::EditorContext{palette_, settings_, lang, services_}, true);
        // The row ends by moving the cursor below itself; only an item there may grow the window.
        ImGui::Dummy(ImVec2(0, 0));
        return video.frame_texture.has_value() && !video.strip_textures.empty();
    }

    // The audio preview; true once the waveform is on screen.
    bool audio_window() {
        editors::AudioPreview& audio = *audio_;
        editors::poll_audio_preview(audio, services_);
        const desktop::UiLanguage lang = desktop::UiLanguage{};
        if (editors::audio_status_message(audio, palette_, lang, WAVE_HEIGHT)) return false;
        const auto [card, strip] = editors::waveform_card(palette_.card, WAVE_HEIGHT);
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        // The draw list paints in call order, so the play head has to follow the waveform to stay
        // visible on top of it.
        editors::paint_waveform(painter, strip, editors::merged_peaks(audio), palette_.accent);
        editors::paint_play_head(painter, strip, palette_.text, audio.position, audio.duration());
        // The pointer is sensed over the whole card, but the time comes from the strip's edges,
        // where the waveform is painted.
        editors::seek_on_waveform(audio, card, strip.left, strip.right);
        wave_rect_ = Rect{ImVec2(strip.left, strip.top), ImVec2(strip.right, strip.bottom)};
        ImGui::Dummy(ImVec2(0, 4));
        (void)editors::playback_row(audio, editors::EditorContext{palette_, settings_, lang, services_});
        return !editors::merged_peaks(audio).empty();
    }

    void take_snapshot(platform::WindowFrame& frame) {
        // Set before the capture is requested, because its answer comes in a later frame.
        snapshot_->taken = true;
        if (video_) {
            print_rect("frame", frame_rect_);
            print_rect("strip", strip_rect_);
        }
        if (audio_) print_rect("wave", wave_rect_);
        // The callback runs after this call has returned, so the frame object and this app must
        // both still exist then.
        platform::WindowFrame* target = &frame;
        frame.capture_next_frame([this, target](platform::CapturedImage image) {
            if (auto saved = ui::save_snapshot_png(snapshot_->path, image); !saved) {
                std::cerr << saved.error() << "\n";
                snapshot_failed = true;
            }
            // Closes after a failed save too; the failure reaches the caller through the exit
            // code.
            target->close();
        });
        // The capture is of the next frame, so one has to be drawn.
        frame.request_repaint();
    }

    // Members are destroyed in reverse order, so the store and the sound device, declared before
    // the previews, outlast them.
    std::unique_ptr<editors::TextureStore> textures_;
    std::unique_ptr<editors::SoundDevice> sound_;  // outlives the previews' playbacks
    editors::EditorServices services_;
    desktop::Settings settings_;
    // Empty for normal use: the window then stays open until the user closes it.
    std::optional<ui::SnapshotRequest> snapshot_;
    std::chrono::steady_clock::time_point opened_;
    ui::Palette palette_;
    std::optional<editors::VideoPreview> video_;
    std::optional<editors::AudioPreview> audio_;
    Rect frame_rect_;
    Rect wave_rect_;
    Rect strip_rect_;
};

}  // namespace

// Ends with 2 for wrong arguments, 1 when the window or the snapshot failed, and 0 otherwise.
int main(int argc, char** argv) {
    // A wrong argument count leaves the mode empty, which leads to the usage text before argv[2]
    // is read.
    const std::string_view mode = argc == 3 ? std::string_view(argv[1]) : std::string_view();
    if (mode != "video" && mode != "audio") {
        std::cerr << "usage: quintavel-editors-preview-window video|audio FILE\n";
        return 2;
    }
    const fs::path file = fs::absolute(argv[2]);
    tools::Converters converters;
    converters.ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);

    platform::WindowOptions options;
    options.title = "Preview";
    options.app_id = "quintavel-preview-window";
    options.width = WINDOW_WIDTH;
    options.height = WINDOW_HEIGHT;
    // The ImGui settings are made in this callback because they need the context, which does not
    // exist before run_window sets the window up.
    const auto result = platform::run_window(options, [&](platform::WindowFrame&)
                                                 -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its layout file, so earlier runs
        // cannot affect this one.
        io.IniFilename = nullptr;
        ui::font_definitions(io);
        return std::make_unique<PreviewApp>(mode == "audio", file, converters, ui::snapshot_from_env());
    });
    if (!result) {
        std::cerr << "preview window: " << result.error() << "\n";
        return 1;
    }
    return snapshot_failed ? 1 : 0;
}
