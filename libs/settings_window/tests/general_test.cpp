// The General page: the quick action's files, their removal and the login item's failures.
#include "quintavel/settings_window/general.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::settings_window;
using quintavel::testing::OwnHome;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;

namespace {

constexpr std::string_view PLIST_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

const std::string INFO_PLIST = std::string(PLIST_HEAD) +
                               "<dict>\n"
                               "\t<key>NSServices</key>\n"
                               "\t<array>\n"
                               "\t\t<dict>\n"
                               "\t\t\t<key>NSMenuItem</key>\n"
                               "\t\t\t<dict>\n"
                               "\t\t\t\t<key>default</key>\n"
                               "\t\t\t\t<string>Convert with Quintavel</string>\n"
                               "\t\t\t</dict>\n"
                               "\t\t\t<key>NSMessage</key>\n"
                               "\t\t\t<string>runWorkflowAsService</string>\n"
                               "\t\t\t<key>NSRequiredContext</key>\n"
                               "\t\t\t<dict>\n"
                               "\t\t\t\t<key>NSApplicationIdentifier</key>\n"
                               "\t\t\t\t<string>com.apple.finder</string>\n"
                               "\t\t\t</dict>\n"
                               "\t\t\t<key>NSSendFileTypes</key>\n"
                               "\t\t\t<array>\n"
                               "\t\t\t\t<string>public.item</string>\n"
                               "\t\t\t</array>\n"
                               "\t\t</dict>\n"
                               "\t</array>\n"
                               "</dict>\n"
                               "</plist>\n";

std::string workflow_text(std::string_view command) {
    return std::string(PLIST_HEAD) +
           "<dict>\n"
           "\t<key>AMApplicationBuild</key>\n"
           "\t<string>523</string>\n"
           "\t<key>AMApplicationVersion</key>\n"
           "\t<string>2.10</string>\n"
           "\t<key>AMDocumentVersion</key>\n"
           "\t<string>2</string>\n"
           "\t<key>actions</key>\n"
           "\t<array>\n"
           "\t\t<dict>\n"
           "\t\t\t<key>action</key>\n"
           "\t\t\t<dict>\n"
           "\t\t\t\t<key>AMAccepts</key>\n"
           "\t\t\t\t<dict>\n"
           "\t\t\t\t\t<key>Container</key>\n"
           "\t\t\t\t\t<string>List</string>\n"
           "\t\t\t\t\t<key>Optional</key>\n"
           "\t\t\t\t\t<true/>\n"
           "\t\t\t\t\t<key>Types</key>\n"
           "\t\t\t\t\t<array>\n"
           "\t\t\t\t\t\t<string>com.apple.cocoa.string</string>\n"
           "\t\t\t\t\t</array>\n"
           "\t\t\t\t</dict>\n"
           "\t\t\t\t<key>AMActionVersion</key>\n"
           "\t\t\t\t<string>2.0.3</string>\n"
           "\t\t\t\t<key>AMApplication</key>\n"
           "\t\t\t\t<array>\n"
           "\t\t\t\t\t<string>Automator</string>\n"
           "\t\t\t\t</array>\n"
           "\t\t\t\t<key>AMProvides</key>\n"
           "\t\t\t\t<dict>\n"
           "\t\t\t\t\t<key>Container</key>\n"
           "\t\t\t\t\t<string>List</string>\n"
           "\t\t\t\t\t<key>Types</key>\n"
           "\t\t\t\t\t<array>\n"
           "\t\t\t\t\t\t<string>com.apple.cocoa.string</string>\n"
           "\t\t\t\t\t</array>\n"
           "\t\t\t\t</dict>\n"
           "\t\t\t\t<key>ActionBundlePath</key>\n"
           "\t\t\t\t<string>/System/Library/Automator/Run Shell Script.action</string>\n"
           "\t\t\t\t<key>ActionName</key>\n"
           "\t\t\t\t<string>Run Shell Script</string>\n"
           "\t\t\t\t<key>ActionParameters</key>\n"
           "\t\t\t\t<dict>\n"
           "\t\t\t\t\t<key>COMMAND_STRING</key>\n"
           "\t\t\t\t\t<string>" +
           std::string(command) +
           "</string>\n"
           "\t\t\t\t\t<key>CheckedForUserDefaultShell</key>\n"
           "\t\t\t\t\t<true/>\n"
           "\t\t\t\t\t<key>inputMethod</key>\n"
           "\t\t\t\t\t<integer>1</integer>\n"
           "\t\t\t\t\t<key>shell</key>\n"
           "\t\t\t\t\t<string>/bin/sh</string>\n"
           "\t\t\t\t\t<key>source</key>\n"
           "\t\t\t\t\t<string></string>\n"
           "\t\t\t\t</dict>\n"
           "\t\t\t\t<key>BundleIdentifier</key>\n"
           "\t\t\t\t<string>com.apple.RunShellScript</string>\n"
           "\t\t\t\t<key>CFBundleVersion</key>\n"
           "\t\t\t\t<string>2.0.3</string>\n"
           "\t\t\t\t<key>Class Name</key>\n"
           "\t\t\t\t<string>RunShellScriptAction</string>\n"
           "\t\t\t\t<key>UUID</key>\n"
           "\t\t\t\t<string>6F1D1A52-5C1E-4E0B-9C59-0A3BE7F11F01</string>\n"
           "\t\t\t</dict>\n"
           "\t\t\t<key>isViewVisible</key>\n"
           "\t\t\t<integer>1</integer>\n"
           "\t\t</dict>\n"
           "\t</array>\n"
           "\t<key>connectors</key>\n"
           "\t<dict/>\n"
           "\t<key>workflowMetaData</key>\n"
           "\t<dict>\n"
           "\t\t<key>serviceInputTypeIdentifier</key>\n"
           "\t\t<string>com.apple.Automator.fileSystemObject</string>\n"
           "\t\t<key>serviceOutputTypeIdentifier</key>\n"
           "\t\t<string>com.apple.Automator.nothing</string>\n"
           "\t\t<key>serviceProcessesInput</key>\n"
           "\t\t<integer>0</integer>\n"
           "\t\t<key>workflowTypeIdentifier</key>\n"
           "\t\t<string>com.apple.Automator.servicesMenu</string>\n"
           "\t</dict>\n"
           "</dict>\n"
           "</plist>\n";
}

fs::path workflow_folder() {
    return fs::path(std::getenv("HOME")) / "Library/Services/Convert with Quintavel.workflow";
}

// A window whose services are fakes; the login item's calls are recorded.
struct FakeWindow {
    SettingsWindow window;
    std::optional<fs::path> executable = fs::path("/opt/quintavel/bin/quintavel");
    std::optional<std::string> login_error;
    bool system_login_state = false;
    std::vector<std::pair<bool, fs::path>> login_calls;

    FakeWindow() {
        window.services.executable = [this] { return executable; };
        window.services.set_launch_at_login = [this](bool on,
                                                     const fs::path& exe) -> std::expected<void, std::string> {
            login_calls.emplace_back(on, exe);
            if (login_error) return std::unexpected(*login_error);
            system_login_state = on;
            return {};
        };
        window.services.launch_at_login_enabled = [this] { return system_login_state; };
    }
};

class QuickAction : public ::testing::Test {
protected:
    OwnHome home;
};

}  // namespace

TEST_F(QuickAction, WritesBothFilesWithTheQuotedCommand) {
    struct Case {
        std::string executable;
        std::string command;
    };
    const std::vector<Case> cases{
        {"/opt/quintavel/bin/quintavel", "exec '/opt/quintavel/bin/quintavel' overlay \"$@\""},
        // The shell sees one argument: each ' closes, adds an escaped quote and opens again.
        {"/home/u/It's Here/quintavel", "exec '/home/u/It'\\''s Here/quintavel' overlay \"$@\""},
        // XML-escaped after the quoting; double quotes stay as they are.
        {"/home/u/A&B <x>\"/quintavel", "exec '/home/u/A&amp;B &lt;x&gt;\"/quintavel' overlay \"$@\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        ASSERT_TRUE(change_quick_action(true, c.executable).has_value());
        const fs::path contents = workflow_folder() / "Contents";
        EXPECT_EQ(read_file(contents / "Info.plist"), INFO_PLIST);
        EXPECT_EQ(read_file(contents / "document.wflow"), workflow_text(c.command));
        EXPECT_TRUE(quintavel::core::services_workflow_installed());
        // Nothing else is left in the folder (no temporary files).
        EXPECT_EQ(quintavel::testing::names_in(contents), (std::vector<std::string>{"Info.plist", "document.wflow"}));
    }
    // Turning it on again rewrites the same content.
    ASSERT_TRUE(change_quick_action(true, cases[1].executable).has_value());
    ASSERT_TRUE(change_quick_action(true, cases[1].executable).has_value());
    EXPECT_EQ(read_file(workflow_folder() / "Contents/document.wflow"), workflow_text(cases[1].command));
}

TEST_F(QuickAction, UnknownExecutableOrHomeWritesNothing) {
    auto empty = change_quick_action(true, fs::path());
    ASSERT_FALSE(empty.has_value());
    EXPECT_FALSE(empty.error().empty());
    EXPECT_FALSE(fs::exists(workflow_folder().parent_path()));

    // Through the row: the error is shown and the switch stays off.
    FakeWindow fake;
    fake.executable.reset();
    change_quick_action(fake.window, true);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_FALSE(fake.window.services_installed);
    EXPECT_FALSE(fs::exists(workflow_folder()));

    ScopedEnv no_home("HOME", std::nullopt);
    auto homeless = change_quick_action(true, "/opt/quintavel/bin/quintavel");
    ASSERT_FALSE(homeless.has_value());
    EXPECT_EQ(homeless.error(), "no home directory");
}

TEST_F(QuickAction, RemovalDeletesTheFolderAndAMissingOneIsFine) {
    FakeWindow fake;
    change_quick_action(fake.window, true);
    EXPECT_EQ(fake.window.error_text, std::nullopt);
    EXPECT_TRUE(fake.window.services_installed);
    EXPECT_TRUE(fs::exists(workflow_folder() / "Contents/document.wflow"));

    fake.window.error_text = "an earlier failure";
    change_quick_action(fake.window, false);
    EXPECT_FALSE(fs::exists(workflow_folder()));
    EXPECT_FALSE(fake.window.services_installed);
    EXPECT_EQ(fake.window.error_text, std::nullopt);

    // Already gone: still a success, and the earlier error is cleared.
    fake.window.error_text = "an earlier failure";
    change_quick_action(fake.window, false);
    EXPECT_EQ(fake.window.error_text, std::nullopt);
    // Removing needs no executable.
    fake.executable.reset();
    EXPECT_TRUE(change_quick_action(false, fs::path()).has_value());
}

TEST_F(QuickAction, UnwritableFolderReportsAndShowsTheRealState) {
    // A file where the services folder should be: the folder cannot be made.
    fs::create_directories(workflow_folder().parent_path().parent_path());
    quintavel::testing::write_file(workflow_folder().parent_path(), "not a folder");
    FakeWindow fake;
    change_quick_action(fake.window, true);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_NE(fake.window.error_text->find("Contents"), std::string::npos);
    EXPECT_FALSE(fake.window.services_installed);

    // A folder in place of Info.plist: the first file fails and the workflow file is never written.
    fs::remove(workflow_folder().parent_path());
    fs::create_directories(workflow_folder() / "Contents/Info.plist/inner");
    change_quick_action(fake.window, true);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_FALSE(fs::exists(workflow_folder() / "Contents/document.wflow"));
    EXPECT_FALSE(fake.window.services_installed);
    EXPECT_EQ(quintavel::testing::names_in(workflow_folder() / "Contents"), std::vector<std::string>{"Info.plist"});
}

TEST(LaunchAtLogin, FailureShowsTheErrorAndTheSystemsState) {
    FakeWindow fake;
    fake.window.edited.launch_at_login = true;
    fake.login_error = "autostart: permission denied";
    fake.system_login_state = false;
    apply_launch_at_login(fake.window);
    EXPECT_EQ(fake.window.error_text, "autostart: permission denied");
    EXPECT_FALSE(fake.window.edited.launch_at_login);
    ASSERT_EQ(fake.login_calls.size(), 1U);
    EXPECT_EQ(fake.login_calls[0], std::make_pair(true, fs::path("/opt/quintavel/bin/quintavel")));

    // A later success leaves the earlier error on screen (the next save clears it).
    fake.login_error.reset();
    fake.window.edited.launch_at_login = true;
    apply_launch_at_login(fake.window);
    EXPECT_EQ(fake.window.error_text, "autostart: permission denied");
    EXPECT_TRUE(fake.window.edited.launch_at_login);
    EXPECT_TRUE(fake.system_login_state);
}

TEST(LaunchAtLogin, UnknownExecutableNeverWritesAnEntry) {
    FakeWindow fake;
    fake.executable.reset();
    fake.system_login_state = false;
    fake.window.edited.launch_at_login = true;
    apply_launch_at_login(fake.window);
    ASSERT_TRUE(fake.window.error_text.has_value());
    EXPECT_TRUE(fake.login_calls.empty());
    EXPECT_FALSE(fake.window.edited.launch_at_login);

    // Turning it off needs no executable.
    fake.system_login_state = true;
    fake.window.edited.launch_at_login = false;
    apply_launch_at_login(fake.window);
    ASSERT_EQ(fake.login_calls.size(), 1U);
    EXPECT_FALSE(fake.login_calls[0].first);
    EXPECT_FALSE(fake.system_login_state);
}

TEST(GeneralCard, DrawsWithoutAWindowSystem) {
    quintavel::testing::HeadlessGui gui(800, 600);
    FakeWindow fake;
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        ImGui::Begin("settings");
        general_card(fake.window, fake.window.palette, quintavel::core::UiLanguage::German);
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_TRUE(fake.login_calls.empty());
}
