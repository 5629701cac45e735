// The real resident daemon on a virtual display with a session bus of its own (run under
// `xvfb-run -a dbus-run-session --`): a file drag with the convert key opens the wheel through the
// standby overlay, and the status item's menu, reached over D-Bus through a stand-in status area
// host, relabels itself and quits the daemon without leaving a process of its own behind; a daemon
// started before any host registers its item once one appears.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xdnd_source_testing.hpp"

// After everything else: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quintavel;

// --- a stand-in status area host ---------------------------------------------------------------

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Owns org.kde.StatusNotifierWatcher on the session bus from a thread of its own, says a host is
// there, and keeps the items that register: the bus name of each and the object path it gave.
class FakeWatcher {
public:
    struct Item {
        std::string bus_name;
        std::string path;
    };

    FakeWatcher() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [this] { return owned_.has_value(); });
        if (!owned_ || !*owned_) throw std::runtime_error("cannot own org.kde.StatusNotifierWatcher");
    }
    FakeWatcher(const FakeWatcher&) = delete;
    FakeWatcher& operator=(const FakeWatcher&) = delete;
    ~FakeWatcher() {
        if (loop_ != nullptr) {
            GMainContext* context = g_main_loop_get_context(loop_);
            g_main_context_invoke(
                context, [](gpointer loop) -> gboolean { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
                loop_);
        }
        thread_.join();
    }

    std::optional<Item> wait_for_item(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        return items_.front();
    }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusNodeInfo* node = bus != nullptr ? g_dbus_node_info_new_for_xml(WATCHER_XML, &error) : nullptr;
        guint registration = 0;
        if (node != nullptr) {
            static const GDBusInterfaceVTable vtable = {&FakeWatcher::on_call, &FakeWatcher::on_get, nullptr, {}};
            registration = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                             this, nullptr, &error);
        }
        if (registration == 0) {
            if (error != nullptr) g_error_free(error);
            set_owned(false);
        } else {
            loop_ = g_main_loop_new(context, FALSE);
            const guint owner = g_bus_own_name_on_connection(
                bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->set_owned(true); },
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeWatcher*>(self)->set_owned(false); },
                this, nullptr);
            g_main_loop_run(loop_);
            g_bus_unown_name(owner);
            g_dbus_connection_unregister_object(bus, registration);
            g_main_loop_unref(loop_);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) g_object_unref(bus);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    void set_owned(bool owned) {
        std::lock_guard lock(mutex_);
        if (!owned_) owned_ = owned;
        changed_.notify_all();
    }

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_data) {
        auto* self = static_cast<FakeWatcher*>(self_data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // The item names either its object path (on its own connection) or a bus name.
            Item item;
            if (service != nullptr && service[0] == '/') {
                item = Item{sender, service};
            } else {
                item = Item{service != nullptr ? service : sender, "/StatusNotifierItem"};
            }
            std::lock_guard lock(self->mutex_);
            self->items_.push_back(item);
            self->changed_.notify_all();
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer self_data) {
        auto* self = static_cast<FakeWatcher*>(self_data);
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex_);
        for (const Item& item : self->items_) g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
        return g_variant_builder_end(&names);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> owned_;
    std::vector<Item> items_;
};

// --- the item's exported menu ------------------------------------------------------------------

// A call on the session bus; the reply, or a failed test and none.
GVariant* call(const std::string& bus_name, const std::string& path, const char* interface, const char* method,
               GVariant* parameters) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        ADD_FAILURE() << "no session bus: " << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, bus_name.c_str(), path.c_str(), interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        ADD_FAILURE() << interface << "." << method << ": " << (error != nullptr ? error->message : "");
        if (error != nullptr) g_error_free(error);
    }
    return reply;
}

// The labels of the menu's top items by their ids.
std::map<std::int32_t, std::string> menu_labels(const std::string& bus_name, const std::string& menu_path) {
    std::map<std::int32_t, std::string> labels;
    GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (reply == nullptr) return labels;
    guint32 revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        std::int32_t id = 0;
        GVariant* properties = nullptr;
        GVariant* nested = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &nested);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label) && label != nullptr) labels[id] = label;
        g_variant_unref(nested);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return labels;
}

std::optional<std::int32_t> id_of(const std::map<std::int32_t, std::string>& labels, const std::string& wanted) {
    for (const auto& [id, label] : labels)
        if (label == wanted) return id;
    return std::nullopt;
}

// --- processes and the display -----------------------------------------------------------------

std::optional<fs::path> find_program(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

void xdotool(std::vector<std::string> args) {
    const auto program = find_program("xdotool");
    ASSERT_TRUE(program) << "xdotool is not installed";
    platform::RunLimits limits;
    limits.time_limit = 10s;
    const auto ran = platform::run_bounded(platform::tool_command(*program, std::move(args)), limits);
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
}

// The parent and state of a process from /proc; none when it is gone.
struct ProcStat {
    pid_t parent = 0;
    char state = '?';
};
std::optional<ProcStat> proc_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size()) return std::nullopt;
    ProcStat stat;
    stat.state = text[close + 2];
    stat.parent = static_cast<pid_t>(std::stol(text.substr(close + 4)));
    return stat;
}

// The live processes whose parent is `parent` (zombies are ended processes and not counted).
std::set<pid_t> live_children_of(pid_t parent) {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto stat = proc_stat(pid);
        if (stat && stat->parent == parent && stat->state != 'Z') found.insert(pid);
    }
    return found;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The test drag source of one file.
struct DragSource : quintavel::testing::DragSource {
    explicit DragSource(const fs::path& file) : quintavel::testing::DragSource(QUINTAVEL_XDND_SOURCE, {file.string()}) {}
};

class DaemonLive : public ::testing::Test {
protected:
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv home{"HOME", (dir / "home").string()};
    quintavel::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string()};
    quintavel::testing::ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    fs::path logs = dir / "home" / ".local" / "state" / "quintavel";
    Display* display = nullptr;

    void SetUp() override {
        fs::create_directories(logs);
        fs::create_directories(dir / "run");
        // Not the first run: no settings window, which would outlive the daemon by design.
        std::ofstream(logs / ".welcomed");
        // xdotool moves the pointer only once some client has a window.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSync(display, False);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    std::string log() const { return quintavel::testing::read_file(logs / "quintavel.log"); }
    bool log_has(const std::string& text, std::chrono::milliseconds limit) const {
        return wait_until([&] { return log().find(text) != std::string::npos; }, limit);
    }
};

TEST_F(DaemonLive, DragWithTheConvertKeyOpensTheStandbyWheelAndQuitLeavesNothing) {
    // Processes the daemon leaves behind become this process's children, so they can be seen.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    FakeWatcher watcher;

    platform::Command command{QUINTAVEL_APP_BINARY, {}, platform::Stdio::Null, platform::Stdio::Inherit, platform::Stdio::Inherit};
    auto started = platform::spawn(command);
    ASSERT_TRUE(started) << started.error().message();
    platform::Child daemon = std::move(*started);
    const pid_t daemon_pid = daemon.id();

    ASSERT_TRUE(log_has("daemon ready: menu-bar item and drag sensor installed", 30s)) << log();
    EXPECT_EQ(log().find("menu-bar item failed"), std::string::npos) << log();
    const auto item = watcher.wait_for_item(20s);
    ASSERT_TRUE(item) << "the status item did not register";
    // The standby overlay is up before the drag.
    ASSERT_TRUE(wait_until([&] { return !live_children_of(daemon_pid).empty(); }, 20s));

    // A file drag with the button down, then Shift: the convert ring under the default settings.
    const fs::path file = dir / "a.txt";
    std::ofstream(file) << "text";
    xdotool({"mousemove", "300", "200"});
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(1s);  // the sensor follows the pressed button
    {
        DragSource source(file);
        ASSERT_TRUE(log_has("DragStarted(DragStart { x: 300, y: 200 }) (mode Modifier, opens wheel: false)", 30s))
            << log();
        xdotool({"keydown", "shift"});
        EXPECT_TRUE(log_has("RingKeyDuringDrag(DragStart { x: 300, y: 200 }, PressedKeys { shift: true, ctrl: false, "
                            "alt: false, cmd: false }) (mode Modifier, opens wheel: true)",
                            30s))
            << log();
        EXPECT_TRUE(log_has(" ms: standby shown", 40s)) << log();
        xdotool({"keyup", "shift"});
        xdotool({"mouseup", "1"});
    }

    // The menu over D-Bus: its items, relabelled from the settings when it is about to show.
    GVariant* menu_property = call(item->bus_name, item->path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
    ASSERT_NE(menu_property, nullptr);
    GVariant* boxed = nullptr;
    g_variant_get(menu_property, "(v)", &boxed);
    const std::string menu_path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menu_property);

    auto labels = menu_labels(item->bus_name, menu_path);
    const auto quit = id_of(labels, "Quit Quintavel");
    ASSERT_TRUE(quit) << "no Quit item in the menu";
    EXPECT_TRUE(id_of(labels, "Settings…"));

    const fs::path settings = dir / "home" / ".config" / "quintavel" / "settings.toml";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "language = \"de\"\n";
    GVariant* shown = call(item->bus_name, menu_path, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    if (shown != nullptr) g_variant_unref(shown);
    labels = menu_labels(item->bus_name, menu_path);
    EXPECT_EQ(labels[*quit], "Quintavel beenden");
    EXPECT_TRUE(id_of(labels, "Einstellungen…"));

    // Quit: the daemon ends with status 0 and whatever it started ends with it.
    std::this_thread::sleep_for(2s);  // a new standby overlay starts after the opening
    const std::set<pid_t> children = live_children_of(daemon_pid);
    EXPECT_FALSE(children.empty());
    // The daemon may end before its answer to the click is on the bus (the caller then hears
    // "no reply"); that it ends is what counts, below.
    {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(bus, nullptr) << (error != nullptr ? error->message : "");
        GVariant* clicked = g_dbus_connection_call_sync(
            bus, item->bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", *quit, "clicked", g_variant_new_int32(0), 0U), nullptr, G_DBUS_CALL_FLAGS_NONE,
            10000, nullptr, &error);
        g_object_unref(bus);
        if (clicked != nullptr) g_variant_unref(clicked);
        if (error != nullptr) {
            EXPECT_TRUE(g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) << error->message;
            g_error_free(error);
        }
    }

    ASSERT_TRUE(wait_until(
        [&] {
            auto ended = daemon.peek_exit();
            return !ended || ended->has_value();
        },
        20s))
        << "Quit did not end the daemon";
    const auto status = daemon.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->raw;
    // Nothing of the daemon's runs on: its processes have ended (and are reaped here).
    std::set<pid_t> left = children;
    wait_until(
        [&] {
            for (auto it = left.begin(); it != left.end();) {
                int raw = 0;
                const pid_t reaped = ::waitpid(*it, &raw, WNOHANG);
                const auto stat = proc_stat(*it);
                if (reaped == *it || !stat || stat->state == 'Z') it = left.erase(it);
                else ++it;
            }
            return left.empty() && live_children_of(::getpid()).empty();
        },
        10s);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the daemon still run";
    EXPECT_TRUE(live_children_of(::getpid()).empty());
}

// A daemon started before any status area host registers its item once a host appears on the
// session bus, as a panel that starts after the app at login does.
TEST_F(DaemonLive, ItemRegistersWithAHostThatAppearsLater) {
    platform::Command command{QUINTAVEL_APP_BINARY, {}, platform::Stdio::Null, platform::Stdio::Inherit, platform::Stdio::Inherit};
    auto started = platform::spawn(command);
    ASSERT_TRUE(started) << started.error().message();
    platform::Child daemon = std::move(*started);

    ASSERT_TRUE(log_has("daemon ready: menu-bar item and drag sensor installed", 30s)) << log();
    EXPECT_NE(log().find("menu-bar item failed"), std::string::npos) << log();
    {
        FakeWatcher watcher;
        const auto item = watcher.wait_for_item(20s);
        ASSERT_TRUE(item) << "the status item did not register with the late host\n" << log();
        EXPECT_TRUE(log_has("menu-bar item: shown, a status area host appeared", 10s)) << log();
    }
    ASSERT_TRUE(daemon.kill());
    (void)daemon.wait();
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
