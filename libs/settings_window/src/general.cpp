// The General page's card: language, login item and the file manager's quick action.
#include "quintavel/settings_window/general.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::settings_window {

namespace fs = std::filesystem;

namespace {

std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// The language names are the same in every interface language; entry 0 is "System default".
constexpr std::array<std::string_view, 12> LANGUAGE_NAMES = {
    "",        "English",  "Русский", "Тоҷикӣ", "Español", "Deutsch",
    "Français", "Italiano", "Português", "Türkçe", "日本語",  "简体中文"};

std::string_view language_entry(std::size_t index, UiLanguage language) {
    return index == 0 ? message(language, 442) : LANGUAGE_NAMES[index];
}

void language_combo(core::Settings& settings, UiLanguage language) {
    const auto current = static_cast<std::size_t>(settings.language);
    const std::string preview(language_entry(current < LANGUAGE_NAMES.size() ? current : 0, language));
    ImGui::SetNextItemWidth(220.0F);
    if (!ImGui::BeginCombo("##lang", preview.c_str())) return;
    for (std::size_t i = 0; i < LANGUAGE_NAMES.size(); ++i) {
        const std::string entry(language_entry(i, language));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(entry.c_str(), i == current))
            settings.language = static_cast<core::LanguageChoice>(i);
        if (i == current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

std::optional<fs::path> running_executable(const SettingsWindow& window) {
    if (!window.services.executable) return std::nullopt;
    auto path = window.services.executable();
    if (path && path->empty()) return std::nullopt;
    return path;
}

constexpr std::string_view UNKNOWN_EXECUTABLE = "the program's own path cannot be found";

// Property-list text: one element a line, a tab per nesting level below the root dictionary.
class PlistText {
public:
    PlistText() {
        text_ =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n";
    }
    void open(std::string_view element) {
        line("<" + std::string(element) + ">");
        ++depth_;
    }
    void close(std::string_view element) {
        --depth_;
        line("</" + std::string(element) + ">");
    }
    void key(std::string_view name) { line("<key>" + std::string(name) + "</key>"); }
    // The value is already safe for XML.
    void string(std::string_view value) { line("<string>" + std::string(value) + "</string>"); }
    void key_string(std::string_view name, std::string_view value) {
        key(name);
        string(value);
    }
    void key_integer(std::string_view name, int value) {
        key(name);
        line("<integer>" + std::to_string(value) + "</integer>");
    }
    void key_true(std::string_view name) {
        key(name);
        line("<true/>");
    }
    void line(const std::string& element) {
        text_.append(static_cast<std::size_t>(depth_), '\t');
        text_ += element;
        text_ += '\n';
    }
    std::string finish() {
        text_ += "</plist>\n";
        return std::move(text_);
    }

private:
    std::string text_;
    int depth_ = 0;
};

// Replaces the file as a whole: a reader sees the old text or the new one, never a part.
std::expected<void, std::string> write_text(const fs::path& path, const std::string& text) {
    const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".part");
    auto written = core::write_file_atomically(path, text, temp);
    if (!written) {
        std::error_code ec;
        fs::remove(temp, ec);
        return std::unexpected(path.string() + ": " + core::core_error_text(written.error()));
    }
    return {};
}

}  // namespace

std::string quick_action_command(const fs::path& executable) {
    std::string quoted;
    for (char c : executable.native()) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    const std::string command = "exec '" + quoted + "' overlay \"$@\"";
    std::string safe;
    for (char c : command) {
        if (c == '&') safe += "&amp;";
        else if (c == '<') safe += "&lt;";
        else if (c == '>') safe += "&gt;";
        else safe += c;
    }
    return safe;
}

std::string quick_action_info_plist() {
    PlistText p;
    p.open("dict");
    p.key("NSServices");
    p.open("array");
    p.open("dict");
    p.key("NSMenuItem");
    p.open("dict");
    p.key_string("default", "Convert with Quintavel");
    p.close("dict");
    p.key_string("NSMessage", "runWorkflowAsService");
    p.key("NSRequiredContext");
    p.open("dict");
    p.key_string("NSApplicationIdentifier", "com.apple.finder");
    p.close("dict");
    p.key("NSSendFileTypes");
    p.open("array");
    p.string("public.item");
    p.close("array");
    p.close("dict");
    p.close("array");
    p.close("dict");
    return p.finish();
}

std::string quick_action_workflow(const fs::path& executable) {
    PlistText p;
    p.open("dict");
    p.key_string("AMApplicationBuild", "523");
    p.key_string("AMApplicationVersion", "2.10");
    p.key_string("AMDocumentVersion", "2");
    p.key("actions");
    p.open("array");
    p.open("dict");
    p.key("action");
    p.open("dict");
    p.key("AMAccepts");
    p.open("dict");
    p.key_string("Container", "List");
    p.key_true("Optional");
    p.key("Types");
    p.open("array");
    p.string("com.apple.cocoa.string");
    p.close("array");
    p.close("dict");
    p.key_string("AMActionVersion", "2.0.3");
    p.key("AMApplication");
    p.open("array");
    p.string("Automator");
    p.close("array");
    p.key("AMProvides");
    p.open("dict");
    p.key_string("Container", "List");
    p.key("Types");
    p.open("array");
    p.string("com.apple.cocoa.string");
    p.close("array");
    p.close("dict");
    p.key_string("ActionBundlePath", "/System/Library/Automator/Run Shell Script.action");
    p.key_string("ActionName", "Run Shell Script");
    p.key("ActionParameters");
    p.open("dict");
    p.key_string("COMMAND_STRING", quick_action_command(executable));
    p.key_true("CheckedForUserDefaultShell");
    p.key_integer("inputMethod", 1);
    p.key_string("shell", "/bin/sh");
    p.key_string("source", "");
    p.close("dict");
    p.key_string("BundleIdentifier", "com.apple.RunShellScript");
    p.key_string("CFBundleVersion", "2.0.3");
    p.key_string("Class Name", "RunShellScriptAction");
    p.key_string("UUID", "6F1D1A52-5C1E-4E0B-9C59-0A3BE7F11F01");
    p.close("dict");
    p.key_integer("isViewVisible", 1);
    p.close("dict");
    p.close("array");
    p.key("connectors");
    p.line("<dict/>");
    p.key("workflowMetaData");
    p.open("dict");
    p.key_string("serviceInputTypeIdentifier", "com.apple.Automator.fileSystemObject");
    p.key_string("serviceOutputTypeIdentifier", "com.apple.Automator.nothing");
    p.key_integer("serviceProcessesInput", 0);
    p.key_string("workflowTypeIdentifier", "com.apple.Automator.servicesMenu");
    p.close("dict");
    p.close("dict");
    return p.finish();
}

std::expected<void, std::string> change_quick_action(bool on, const fs::path& executable) {
    const auto folder = core::services_workflow_dir();
    if (!folder) return std::unexpected("no home directory");
    std::error_code ec;
    if (!on) {
        fs::remove_all(*folder, ec);
        core::refresh_services();
        if (ec && ec != std::errc::no_such_file_or_directory)
            return std::unexpected(folder->string() + ": " + ec.message());
        return {};
    }
    // A command that runs an empty path would only fail later, in the file manager.
    if (executable.empty()) return std::unexpected(std::string(UNKNOWN_EXECUTABLE));
    const fs::path contents = *folder / "Contents";
    fs::create_directories(contents, ec);
    if (ec) return std::unexpected(contents.string() + ": " + ec.message());
    if (auto written = write_text(contents / "Info.plist", quick_action_info_plist()); !written) return written;
    if (auto written = write_text(contents / "document.wflow", quick_action_workflow(executable)); !written)
        return written;
    core::refresh_services();
    return {};
}

void apply_launch_at_login(SettingsWindow& window) {
    const bool enable = window.edited.launch_at_login;
    const auto executable = running_executable(window);
    std::expected<void, std::string> applied;
    if (enable && !executable) applied = std::unexpected(std::string(UNKNOWN_EXECUTABLE));
    else if (!window.services.set_launch_at_login) applied = std::unexpected(std::string("no login item service"));
    else applied = window.services.set_launch_at_login(enable, executable.value_or(fs::path()));
    if (applied) return;
    window.error_text = applied.error();
    window.edited.launch_at_login =
        window.services.launch_at_login_enabled ? window.services.launch_at_login_enabled() : false;
}

void change_quick_action(SettingsWindow& window, bool on) {
    const auto executable = running_executable(window);
    auto changed = change_quick_action(on, executable.value_or(fs::path()));
    if (changed) window.error_text.reset();
    else window.error_text = changed.error();
    window.services_installed = core::services_workflow_installed();
}

void general_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    reset_row_separators();
    row_separator(palette.line);
    setting_row(palette, message(language, 356), 220.0F, [&] { language_combo(window.edited, language); });
    row_separator(palette.line);
    setting_row(palette, message(language, 357), 46.0F, [&] {
        if (toggle_switch(window.edited.launch_at_login, palette).clicked) apply_launch_at_login(window);
    });
    row_separator(palette.line);
    setting_row(palette, message(language, 358), 46.0F, [&] {
        bool on = window.services_installed;
        if (toggle_switch(on, palette).clicked) change_quick_action(window, on);
    });
}

}  // namespace quintavel::settings_window
