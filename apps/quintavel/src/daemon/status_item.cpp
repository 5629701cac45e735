/*
 * Puts the daemon's icon and menu into the desktop's status area through the app indicator
 * library. make_desktop_status_item first asks the session bus whether a status area host is
 * there, then writes the icon file and builds the menu and indicator around it. GTK and bus menu
 * signals return through static functions that recover the object from their data pointer and call
 * the caller's handlers, so the item must keep its address. watch_status_host works separately and
 * reports a host that appears, which lets a caller try again after a refusal. GTK calls here
 * belong on the thread that runs the main loop.
 */
#include "status_item.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/logo.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* ICON_NAME = "quintavel-status";

// Takes over the error: the message is copied before the error is freed, so the caller must not
// touch it afterwards. A null error gives the fallback.
std::string take_error(GError* error, std::string_view fallback) {
    if (!error) return std::string(fallback);
    std::string text = error->message ? error->message : std::string(fallback);
    g_error_free(error);
    return text;
}

// Whether a status area host is on the session bus; the error text when the bus cannot be asked.
std::expected<bool, std::string> status_host_present(GDBusConnection* bus) {
    GError* error = nullptr;
    // Asks the bus itself about the name's owner, which does not start the service. The call
    // blocks for up to 2000 ms, and its floating argument is consumed by the call.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", WATCHER_NAME), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) return std::unexpected(take_error(error, "the session bus did not answer"));
    // Must be a gboolean, not a bool: g_variant_get writes a whole gboolean through the pointer.
    gboolean present = FALSE;
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
    return present == TRUE;
}

// Writes the logo as ICON_NAME.png into a folder only this user can read; the folder, or none
// when the logo or the file is not to be had.
std::optional<fs::path> write_status_icon() {
    std::vector<std::uint8_t> pixels = platform::logo_icon(STATUS_ICON_SIDE);
    // Four bytes per pixel are expected, so a side of 22 would need 22 * 22 * 4 = 1936 bytes. Any
    // other size is refused, since the pixbuf below reads the buffer by these dimensions without
    // knowing its length.
    if (pixels.size() != std::size_t{STATUS_ICON_SIDE} * STATUS_ICON_SIDE * 4) return std::nullopt;
    auto runtime = platform::ensure_runtime_dir();
    if (!runtime) return std::nullopt;
    const fs::path folder = *runtime / "icons";
    // A folder left by an earlier run is fine here; the checks that follow decide whether it can
    // be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info{};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused, as is a
    // folder owned by another user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
    // The mask picks the group and other bits: 0755 leaves 0055 and is tightened to 0700, while
    // 0700 leaves zero and needs no change.
    if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;

    const int side = static_cast<int>(STATUS_ICON_SIDE);
    // The pixbuf borrows the pixels without copying them and gets no function to free them, so the
    // vector has to outlive it. Rows are side * 4 bytes apart, with no padding.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    const fs::path file = folder / (std::string(ICON_NAME) + ".png");
    // Written under a second name in the same folder and then renamed, so a reader of the final
    // name never meets a half-written image.
    const fs::path temp = folder / (std::string(ICON_NAME) + ".png.part");
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, temp.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        (void)take_error(error, "");
        std::error_code ec;
        fs::remove(temp, ec);
        return std::nullopt;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return std::nullopt;
    }
    return folder;
}

// Owns one reference each to the menu, the indicator, the exported menu's root and the bus
// connection. The entries are held by the menu and are only borrowed here. build() has to run once
// before set_labels(), which needs the entries to exist.
class DesktopStatusItem final : public StatusItem {
public:
    // Holds the session bus, so the indicator finds it connected rather than connecting anew.
    DesktopStatusItem(StatusItemHandlers handlers, GDBusConnection* bus) : handlers_(std::move(handlers)), bus_(bus) {}
    DesktopStatusItem(const DesktopStatusItem&) = delete;
    DesktopStatusItem& operator=(const DesktopStatusItem&) = delete;

    ~DesktopStatusItem() override {
        if (menu_root_) {
            // The handler carries a pointer to this object, and the root may live on through other
            // references, so it is disconnected before our own reference goes.
            if (about_to_show_ != 0) g_signal_handler_disconnect(menu_root_, about_to_show_);
            g_object_unref(menu_root_);
        }
        if (indicator_) {
            // Hides the item before our reference is dropped, as the indicator could outlive it.
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(indicator_);
        }
        if (menu_) g_object_unref(menu_);
        g_object_unref(bus_);
    }

    void build(const ui::MenuLabels& labels, const std::optional<fs::path>& icon_folder) {
        menu_ = gtk_menu_new();
        // A new widget starts with a floating reference; sinking it makes this object an owner,
        // which the unref in the destructor matches.
        g_object_ref_sink(menu_);
        settings_ = gtk_menu_item_new_with_label("");
        quit_ = gtk_menu_item_new_with_label("");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), settings_);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), quit_);
        set_labels(labels);
        connect(settings_, "activate", &DesktopStatusItem::on_settings);
        connect(quit_, "activate", &DesktopStatusItem::on_quit);
        connect(menu_, "show", &DesktopStatusItem::on_menu_shown);
        // For a GtkMenu this shows the entries but not the menu itself, so the "show" handler
        // connected above does not fire during the build.
        gtk_widget_show_all(menu_);

        indicator_ = app_indicator_new("quintavel", icon_folder ? ICON_NAME : "",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        // The theme path tells the host where to look up the icon name, as the file is outside the
        // installed icon themes. Without a file the title stands in as a text label.
        if (icon_folder) {
            app_indicator_set_icon_theme_path(indicator_, icon_folder->c_str());
            app_indicator_set_icon_full(indicator_, ICON_NAME, STATUS_ITEM_TITLE.data());
        } else {
            app_indicator_set_label(indicator_, STATUS_ITEM_TITLE.data(), STATUS_ITEM_TITLE.data());
        }
        app_indicator_set_title(indicator_, STATUS_ITEM_TITLE.data());
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        // Comes after the menu is set, because the indicator has no menu server to follow before
        // that.
        follow_exported_menu();
        // Activated last, so the item appears with its icon, title and menu already in place.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    void set_labels(const ui::MenuLabels& labels) override {
        // The temporary string supplies the terminated text GTK expects and lives until the call
        // returns; GTK keeps its own copy.
        gtk_menu_item_set_label(GTK_MENU_ITEM(settings_), std::string(labels.settings).c_str());
        gtk_menu_item_set_label(GTK_MENU_ITEM(quit_), std::string(labels.quit).c_str());
    }

private:
    using Slot = void (*)(GtkWidget*, gpointer);

    // The status area shows the menu from its copy on the bus and never shows the GTK menu
    // itself: the host's "about to show" on the exported menu's root is the press that opens it.
    void follow_exported_menu() {
        GObject* server = nullptr;
        // g_object_get hands out a new reference, so the server is released below, while the
        // root's is kept for the destructor.
        g_object_get(indicator_, "dbus-menu-server", &server, nullptr);
        if (!server) return;
        // Reading a property the class does not have would log a GLib warning, hence the check.
        // Without a root the item still works, but only the GTK menu's own "show" can then report
        // an opening.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(server), "root-node")) {
            g_object_get(server, "root-node", &menu_root_, nullptr);
        }
        g_object_unref(server);
        if (!menu_root_) return;
        about_to_show_ = g_signal_connect_data(menu_root_, "about-to-show",
                                               reinterpret_cast<GCallback>(&DesktopStatusItem::on_about_to_show), this,
                                               nullptr, GConnectFlags{});
    }

    // Connected directly rather than through connect(), since this signal comes from a plain
    // GObject and expects a gboolean result.
    static gboolean on_about_to_show(GObject*, gpointer self) {
        auto* item = static_cast<DesktopStatusItem*>(self);
        if (item->handlers_.menu_shown) item->handlers_.menu_shown();
        return FALSE;
    }

    // The cast drops the type, so a slot is only right for signals that pass the widget and the
    // data pointer and return nothing.
    void connect(GtkWidget* widget, const char* signal, Slot slot) {
        g_signal_connect_data(widget, signal, reinterpret_cast<GCallback>(slot), this, nullptr, GConnectFlags{});
    }

    static void on_settings(GtkWidget*, gpointer self) {
        auto* item = static_cast<DesktopStatusItem*>(self);
        if (item->handlers_.clicked) item->handlers_.clicked(MenuItem::Settings);
    }
    static void on_quit(GtkWidget*, gpointer self) {
        auto* item = static_cast<DesktopStatusItem*>(self);
        if (item->handlers_.clicked) item->handlers_.clicked(MenuItem::Quit);
    }
    static void on_menu_shown(GtkWidget*, gpointer self) {
        auto* item = static_cast<DesktopStatusItem*>(self);
        if (item->handlers_.menu_shown) item->handlers_.menu_shown();
    }

    StatusItemHandlers handlers_;
    GtkWidget* menu_ = nullptr;
    GtkWidget* settings_ = nullptr;
    GtkWidget* quit_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    GObject* menu_root_ = nullptr;
    // Zero means not connected; GObject never gives a handler that id.
    gulong about_to_show_ = 0;
};

void on_host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    const auto* appeared = static_cast<const std::function<void()>*>(data);
    if (*appeared) (*appeared)();
}

}  // namespace

void watch_status_host(std::function<void()> appeared) {
    // Kept for the life of the process, like the watch itself.
    auto* kept = new std::function<void()>(std::move(appeared));
    // The watch's id is not kept, so nothing here ends it. The deleter would free the function if
    // the watch were removed, and the null handler means a vanishing host goes unreported.
    g_bus_watch_name(G_BUS_TYPE_SESSION, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared, nullptr, kept,
                     [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::expected<std::unique_ptr<StatusItem>, std::string> make_desktop_status_item(const ui::MenuLabels& labels,
                                                                                 StatusItemHandlers handlers) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return std::unexpected(take_error(error, "no session bus"));
    auto host = status_host_present(bus);
    // A failed question and a clear "no" both refuse the item but keep separate texts. The bus
    // reference is released here because no item has taken it over yet.
    if (!host || !*host) {
        g_object_unref(bus);
        if (!host) return std::unexpected(host.error());
        return std::unexpected(std::string("no status area host (") + WATCHER_NAME + ") on the session bus");
    }
    // From here the item owns the bus reference and its destructor drops it.
    auto item = std::make_unique<DesktopStatusItem>(std::move(handlers), bus);
    // A missing icon is no reason to refuse the item: build() falls back to the title.
    item->build(labels, write_status_icon());
    return item;
}

}  // namespace quintavel::app
