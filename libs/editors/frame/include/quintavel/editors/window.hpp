// The editor window: the frame around one editor (top bar with "How it works", help overlay,
// footer with Reset, Apply or Cancel and the outcome, body), its look, screen fit, bring-to-front
// phase, the automatic apply and the snapshot hand-over.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/apply.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"

namespace quintavel::editors {

// The cell that carries the editor from the process start to the window's creator.
struct EditorSlotCell {
    std::unique_ptr<Editor> editor;
};
using EditorSlot = std::shared_ptr<EditorSlotCell>;
EditorSlot make_editor_slot(std::unique_ptr<Editor> editor);
// Drops the editor when it is still inside, then lets go of the slot.
void drop_editor_slot(EditorSlot& slot);

// The frame's own texts, one per interface language.
enum class FrameText : std::uint8_t { HelpButton, Reset, Cancel, Show, SavedAs };
std::string_view frame_text(FrameText text, UiLanguage lang);
// The success line: "Saved as {n}" with the made file's name (empty without one).
std::string saved_as_line(UiLanguage lang, std::string_view path);

// The footer's percentage of a known fraction, no decimals ("42%"; more than 100 is shown).
std::string percent_text(float fraction);

// The lines the footer shows of a failure text in `width` points of the current font: the text
// wrapped at blanks (a word wider than the line is cut between characters), at most `max_lines`
// lines, the last one ending in an ellipsis when the text goes on.
std::vector<std::string> failure_lines(std::string_view text, float width, std::size_t max_lines);

// The screen fit: the new inner size and outer position when the window is larger than the
// screen allows (limits max(screen width - 40, 420) and max(screen height - 110, 480)); none when
// it fits.
struct WindowFit {
    float width = 0;
    float height = 0;
    float x = 0;
    float y = 0;
};
std::optional<WindowFit> fit_window(float screen_width, float screen_height, float width, float height);

// One frame's step of the automatic apply at t seconds since the window opened: calls the
// editor's `fill_demo_input` after 3 s, starts the apply through `start` after 4 s once ready, and
// gives the status once one is due ("OK path", "FAILED message", "NOT READY", "TIMEOUT").
std::optional<std::string> autoapply_step(double seconds, const ApplyState& apply, Editor& editor, bool& started,
                                          const std::function<void()>& start);
// "TITLE\tT.Ts\tSTATUS\n".
std::string autoapply_line(std::string_view title, double seconds, std::string_view status);
// Appends the line to the file (made with permissions 0666 before the mask); errors are ignored.
void append_autoapply_line(const std::filesystem::path& path, std::string_view line);

struct EditorWindow {
    std::optional<ui::SnapshotRequest> snapshot;
    desktop::Settings settings;
    std::string tool;
    std::optional<std::filesystem::path> autoapply_path;
    bool autoapply_started = false;
    std::chrono::steady_clock::time_point opened_at = std::chrono::steady_clock::now();
    // The editor's sound plays here; it outlives the editor and so every stream the editor opened.
    std::unique_ptr<SoundDevice> sound;
    std::unique_ptr<Editor> editor;
    // After the editor: the running edit is stopped and joined before the editor goes.
    ApplyState apply = ApplyIdle{};
    ui::Palette palette;
    bool style_applied = false;
    bool window_fitted = false;
    bool raised = false;
    bool help_open = false;
    // The user closed the window while an edit ran: hidden, it ends once the edit has answered.
    bool close_pending = false;
    std::unique_ptr<TextureStore> textures;
    // What the editor is lent while it draws: the store, the device, this frame's cursor wish and
    // the window's repaint signal.
    EditorServices services;
};

// What a frame does about closing: a close asked for while an edit runs hides the window and
// keeps it (the edit is never cut off half-way); once the edit has answered, the window closes.
enum class CloseStep : std::uint8_t { None, HideAndWait, Close };
CloseStep close_step(EditorWindow& window, bool close_requested);

// The window's state for the editor: palette (a snapshot's theme in place of the setting),
// QUINTAVEL_AUTOAPPLY, QUINTAVEL_SNAPSHOT and QUINTAVEL_SNAPSHOT_HELP read from the environment.
EditorWindow make_editor_window(std::unique_ptr<Editor> editor, desktop::Settings settings, std::string tool);

// One frame of the window (everything but the fonts, which go before the frame).
void update_editor_window(EditorWindow& window, platform::WindowFrame& frame);

// True once a snapshot of this process could not be written (the message went to standard
// error); the process then ends with status 1.
bool editor_snapshot_failed();

// The shell's app creator for an editor window: installs the fonts, takes the editor out of the
// slot ("the editor was already started" when it is empty) and builds the window.
std::expected<std::unique_ptr<platform::WindowApp>, std::string> create_editor_app(platform::WindowFrame& frame,
                                                                                   EditorSlot slot,
                                                                                   desktop::Settings settings,
                                                                                   std::string tool);

}  // namespace quintavel::editors
