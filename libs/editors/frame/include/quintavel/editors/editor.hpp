// The contract every editor implements, the record handed to it, and the prepared edit it gives
// the apply thread. The window host owns no editing logic: everything tool-specific is behind
// `Editor`; running the edit is `EditJob`'s.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/sound_output.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

using desktop::UiLanguage;
using ui::MessageId;

// What the window lends its editor while it draws: the store its pictures become textures in,
// the device its sound plays on, the pointer shape it wishes for this frame and the way to ask
// for another frame. The window owns them; tests hand in fakes.
struct EditorServices {
    TextureStore* textures = nullptr;                  // none: the editor draws without pictures
    SoundDevice* sound = nullptr;                      // none: nothing plays
    std::shared_ptr<platform::RepaintSignal> repaint;  // none: nobody is asked
    std::optional<Cursor> cursor;                      // this frame's wish; the window takes it

    // This frame's pointer shape (the last call wins).
    void request_cursor(Cursor shape) { cursor = shape; }
    // The wish made since the last call, which clears it.
    std::optional<Cursor> take_cursor_request() { return std::exchange(cursor, std::nullopt); }
    // A new frame after `seconds` (at once for 0).
    void request_repaint_after(double seconds) const;
};

// Built for each call of `Editor::ui` and `Editor::build_job`.
struct EditorContext {
    const ui::Palette& palette;
    const desktop::Settings& settings;
    UiLanguage lang;
    EditorServices& services;
};

// A prepared edit: `run` does it on the calling thread, reporting progress (an optional fraction)
// whenever it has news, and gives the made file's path; a set cancel flag makes it stop with the
// Cancelled error.
class EditJob {
public:
    virtual ~EditJob() = default;
    using Progress = std::function<void(std::optional<float>)>;
    virtual std::expected<std::string, platform::CoreError> run(const platform::CancelFlag& cancel,
                                                             const Progress& progress) = 0;
};

// One editor's content. Moved to the UI thread, never shared.
class Editor {
public:
    virtual ~Editor() = default;
    // The window title and the editor's name in the automatic-apply line.
    virtual MessageId title_id() const = 0;
    // The window's initial inner size in points.
    virtual std::pair<float, float> window_size() const { return {620.0F, 760.0F}; }
    // Draws the content and applies the user's changes to the editor's state.
    virtual void ui(const EditorContext& context) = 0;
    // The Apply button's text (message 22 "Apply" unless the editor says otherwise).
    virtual MessageId apply_label_id() const { return MessageId::Apply; }
    // Whether Apply may start now.
    virtual bool is_ready() const = 0;
    // Whether every preview the editor asked for has arrived (or failed): a snapshot waits for it.
    virtual bool previews_settled() const { return true; }
    // Puts every choice back to its start value.
    virtual void reset() {}
    // Freezes the current choices into a job, or an error text shown unchanged.
    virtual std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) = 0;
    // Fills in a representative choice for unattended runs.
    virtual void fill_demo_input() {}
    // True when the editor lays out its own scrolling.
    virtual bool scrolls_itself() const { return false; }
};

}  // namespace quintavel::editors
