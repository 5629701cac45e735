// The start of an editor process (`quintavel edit TOOL FILES`): the busy lock, the editor's
// catalogue row, the open dialog when no files were given, the editor and its window.
#include <GLFW/glfw3.h>

#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "editor_start.hpp"
#include "modes.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/editors/factory.hpp"
#include "quintavel/editors/help_tips.hpp"
#include "quintavel/editors/window.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/logo.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/threads.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/overlay.hpp"
#include "quintavel/ui/rings.hpp"
#include "quintavel/ui/texts.hpp"
#include "windows.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

// Releases the busy lock on every way out.
struct BusyLock {
    // Taken as the object is made and given back once by the destructor; copies are deleted
    // because a second owner would release the same lock again.
    platform::NamedLock lock = platform::mark_busy();
    BusyLock() = default;
    BusyLock(const BusyLock&) = delete;
    BusyLock& operator=(const BusyLock&) = delete;
    ~BusyLock() { platform::release_lock(lock); }
};

}  // namespace

std::vector<std::string> open_dialog_args(const engine::Operation& row, desktop::UiLanguage lang) {
    const std::string title(ui::op_title(lang, row.id, row.label));
    const std::vector<std::string_view> extensions = ui::extension_list_of_kinds(row.accepts);
    std::vector<std::string> args = {"--title=" + title,
                                     "--file-filter=" + desktop::file_dialog_filter(title, extensions)};
    const engine::EditorSpec* spec = row.kind.editor();
    // A row without an editor spec is treated like a one-file editor: the dialog then lets the
    // user pick a single file.
    if (spec != nullptr && spec->files != engine::FileCountRule::One) {
        args.emplace_back("--multiple");
        // A newline between the chosen paths keeps names holding spaces or `|` whole.
        args.emplace_back("--separator=\n");
    }
    return args;
}

// Gives 0 after a normal end or a dialog left without a choice, and 1 for an unknown tool, a
// failed window or a failed snapshot.
std::uint8_t open_editor(const OpenEditor& command) {
    // Declared first so that it is destroyed last: the mark covers the file dialog, the window and
    // the teardown of the editor.
    BusyLock busy;
    // The editor's helper threads, joined before the busy mark goes.
    platform::OwnedThreads threads;
    try {
        // Started this early so that the fonts load while the user is still in the dialog and the
        // editor is being made.
        threads.start([] { platform::guard_thread_entry([] { (void)ui::load_system_fonts(); }); });
    } catch (const std::system_error&) {
        // The fonts are then loaded when the window asks for them.
    }

    const engine::Operation* row = engine::find_editor_operation(command.tool);
    const auto no_editor = [&] {
        std::cerr << "quintavel: no editor called `" << command.tool << "`\n";
        return std::uint8_t{1};
    };
    // Both lookups must know the name. Testing them before the dialog means a mistyped tool fails
    // at once instead of after the user has chosen files.
    if (row == nullptr || !editors::is_editor_name(command.tool)) return no_editor();

    desktop::Settings settings = ui::load_window_settings();
    const desktop::UiLanguage lang = desktop::resolve_ui_language(settings.language);

    std::vector<std::string> files = command.files;
    if (files.empty()) {
        auto chosen = desktop::choose_files(open_dialog_args(*row, lang), "editor");
        // No choice is not reported as an error: nothing is printed and no window opens.
        if (!chosen) return 0;
        for (const fs::path& path : *chosen) files.push_back(path.string());
    }

    const tools::Converters converters = tools::detect_converters();
    std::vector<fs::path> inputs(files.begin(), files.end());
    auto made = editors::make_editor(command.tool, std::move(inputs), converters);
    // The factory can still refuse a name that passed the test above; the message and status are
    // the same.
    if (!made) return no_editor();
    std::unique_ptr<editors::Editor> editor = std::move(*made);

    const std::string title(ui::mac_key_names(ui::catalogue_message(lang, editor->title_id())));
    const auto [width, height] = editor->window_size();
    platform::WindowOptions options;
    options.title = title;
    options.app_id = "quintavel-editor";
    options.width = width;
    options.height = height;
    options.min_size = std::pair{420.0F, 480.0F};
    options.prepare = [](GLFWwindow* native) {
        auto icon = platform::logo_icon(64);
        // GLFW reads 64 * 64 * 4 = 16384 bytes through the bare pointer, so a buffer of another
        // size is skipped and the window keeps its default icon. GLFW copies the pixels during the
        // call, so `icon` may go right after it.
        if (icon.size() == std::size_t{64} * 64 * 4) {
            GLFWimage image{64, 64, icon.data()};
            glfwSetWindowIcon(native, 1, &image);
        }
    };

    // The slot takes over the editor and is declared outside the window run, because the callback
    // below captures it by reference.
    editors::EditorSlot slot = editors::make_editor_slot(std::move(editor));
    const std::string tool = command.tool;
    const auto result = platform::run_window(options, [&](platform::WindowFrame& frame) {
        return editors::create_editor_app(frame, slot, settings, tool);
    });
    // Dropped once the window run has ended, while the helper threads and the busy mark still
    // exist.
    editors::drop_editor_slot(slot);
    const std::uint8_t status = window_exit_status(result);
    // A window error keeps its own status; a failed snapshot only turns a 0 into 1.
    return status == 0 && editors::editor_snapshot_failed() ? std::uint8_t{1} : status;
}

}  // namespace quintavel::app
