// Pointer, keys and the XDND selection, read through two private X connections: one for the
// quick pointer and key queries, one for the selection (which may wait for its owner's answer),
// so a slow drag source never holds up `input_state`.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

#include "quintavel/platform/input.hpp"
#include "x11_detail.hpp"

namespace quintavel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The limit for one conversion. The caller holds the selection mutex meanwhile, so other users of
// that connection can wait as long.
constexpr auto SELECTION_ANSWER_LIMIT = std::chrono::milliseconds(200);

// A connection opened on first use; a display that cannot be opened is not tried again.
struct QueryConnection {
    std::mutex mutex;
    bool tried = false;
    Display* display = nullptr;
    KeyCode escape = 0;
};

// The connection that talks to the selection's owner. `mutex` covers every field and all use of
// `display`; the helpers below that take a `SelectionConnection&` expect the caller to hold it.
struct SelectionConnection {
    std::mutex mutex;
    bool tried = false;
    Display* display = nullptr;
    Window window = None;
    Atom selection = None;
    Atom type_list = None;
    Atom uri_list = None;
    Atom targets = None;
    Atom incr = None;
    Atom transfer = None;
    // When this stays false, no owner changes are reported and `change_count` stays 0.
    bool fixes = false;
    int fixes_event_base = 0;
    std::int64_t change_count = 0;
};

QueryConnection& query_connection() {
    static QueryConnection connection;
    return connection;
}

SelectionConnection& selection_connection() {
    static SelectionConnection connection;
    return connection;
}

// Protocol errors on our own connections (a drag source's window that vanished between two
// requests) are noted and ignored instead of ending the process; errors on other connections go
// to the handler that was installed before.
std::mutex trap_mutex;
// These three are set up by `ErrorTrap` while it holds `trap_mutex`.
Display* trap_display = nullptr;
bool trap_hit = false;
XErrorHandler trap_previous = nullptr;

int trap_handler(Display* display, XErrorEvent* error) {
    if (display == trap_display) {
        trap_hit = true;
        return 0;
    }
    return trap_previous != nullptr ? trap_previous(display, error) : 0;
}

// Xlib has one error handler for the whole process, so the lock lets only one trap exist at a
// time. The mutex is not recursive: a second trap opened in the same scope would deadlock.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : lock_(trap_mutex) {
        trap_display = display;
        trap_hit = false;
        trap_previous = XSetErrorHandler(trap_handler);
    }
    // Whether any request made so far under the trap failed.
    bool failed() {
        // Errors arrive after the request that caused them; the round trip brings in those still
        // on their way before the flag is read.
        XSync(trap_display, False);
        return trap_hit;
    }
    ~ErrorTrap() {
        // Late errors must arrive while `trap_handler` is still installed, or they would go to the
        // previous handler.
        XSync(trap_display, False);
        XSetErrorHandler(trap_previous);
        trap_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    std::lock_guard<std::mutex> lock_;
};

Display* query_display(QueryConnection& c) {
    if (!c.tried) {
        // Set before the attempt, so that a failed open is remembered as well and later calls
        // return null at once.
        c.tried = true;
        c.display = XOpenDisplay(nullptr);
        // This is 0 when no key produces Escape, and `input_state` then leaves `escape` unset.
        if (c.display != nullptr) c.escape = XKeysymToKeycode(c.display, XK_Escape);
    }
    return c.display;
}

Display* selection_display(SelectionConnection& c) {
    if (c.tried) return c.display;
    c.tried = true;
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) return nullptr;
    Display* d = c.display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // A window that is never mapped: it serves as the requestor of conversions, holds the property
    // the answer is written to and receives the owner change events. An `InputOnly` window must
    // have border width 0.
    c.window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &attributes);
    // With False the atom is created if it does not exist yet, so the later comparisons work even
    // before any drag program has started.
    c.selection = XInternAtom(d, "XdndSelection", False);
    c.type_list = XInternAtom(d, "XdndTypeList", False);
    c.uri_list = XInternAtom(d, "text/uri-list", False);
    c.targets = XInternAtom(d, "TARGETS", False);
    c.incr = XInternAtom(d, "INCR", False);
    c.transfer = XInternAtom(d, "QUINTAVEL_DRAG_TRANSFER", False);
    int error_base = 0;
    if (XFixesQueryExtension(d, &c.fixes_event_base, &error_base)) {
        c.fixes = true;
        XFixesSelectSelectionInput(d, c.window, c.selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    XSync(d, False);
    return d;
}

// Counts an owner change of the selection; false for any other event.
bool note_owner_change(SelectionConnection& c, const XEvent& event) {
    // The server assigns extension event numbers at run time, so the type is compared with the
    // base plus the offset.
    if (!c.fixes || event.type != c.fixes_event_base + XFixesSelectionNotify) return false;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection == c.selection) ++c.change_count;
    return true;
}

// Takes every event that has arrived, counting owner changes.
void drain_events(SelectionConnection& c) {
    // The round trip makes sure that events the server sent before it are in the queue; False
    // keeps them there for the loop below.
    XSync(c.display, False);
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        // Other events are dropped, among them the late answer to a conversion that had already
        // timed out.
        note_owner_change(c, event);
    }
}

// The whole value of a property of our window, deleting it; none for an incremental transfer.
struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::string bytes;       // format 8
    std::vector<Atom> atoms;  // format 32
};

std::optional<PropertyValue> take_property(SelectionConnection& c) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, not bytes. True deletes the property once it has been read
    // to its end.
    if (XGetWindowProperty(c.display, c.window, c.transfer, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
        return std::nullopt;
    }
    PropertyValue value;
    value.type = type;
    value.format = format;
    if (data != nullptr) {
        if (format == 8) value.bytes.assign(reinterpret_cast<const char*>(data), count);
        if (format == 32) {
            // Xlib hands out format 32 items as `long`, which is 8 bytes on 64-bit Linux, so
            // reading them as 32-bit integers would give wrong atoms.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            value.atoms.assign(longs, longs + count);
        }
        XFree(data);
    }
    // None means the property does not exist. `INCR` announces a value sent in pieces, which is
    // not followed up here.
    if (type == None || type == c.incr) return std::nullopt;
    return value;
}

// Asks the selection's owner for `target` and waits for the answer (at most the limit).
std::optional<PropertyValue> convert_selection(SelectionConnection& c, Atom target) {
    Display* d = c.display;
    // Removes what an earlier answer may have left, so that old data is not read as the new value.
    XDeleteProperty(d, c.window, c.transfer);
    XConvertSelection(d, c.selection, target, c.transfer, c.window, CurrentTime);
    XFlush(d);
    const auto deadline = Clock::now() + SELECTION_ANSWER_LIMIT;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // Owner changes share this queue with the answer. They must be counted here, since
            // `drain_events` will not see them again.
            if (note_owner_change(c, event)) continue;
            if (event.type != SelectionNotify) continue;
            const auto& notify = event.xselection;
            // An answer to an earlier, timed-out request for another target may still arrive, such
            // as one for `TARGETS` while `text/uri-list` is awaited; it is skipped.
            if (notify.requestor != c.window || notify.selection != c.selection || notify.target != target) continue;
            // The owner cannot give this target, or there is no owner, so waiting longer is
            // pointless.
            if (notify.property == None) return std::nullopt;
            return take_property(c);
        }
        // Rounded up, so 0.4 ms left still waits 1 ms; truncation would give 0 and stop before the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        // Whether the wait ends by data, timeout or signal, the loop looks at the queue again
        // before the deadline, so an answer that came at the last moment is still taken.
        pollfd watch{ConnectionNumber(d), POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left));
    }
}

// The types the owner lists in its `XdndTypeList`; none when it has no such list.
std::optional<std::vector<Atom>> owner_type_list(SelectionConnection& c, Window owner) {
    // The window belongs to another program and may vanish before it is read; Xlib's default
    // handler would end the process on that error.
    ErrorTrap trap(c.display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads at most 4096 atoms. False leaves the property in place, as it belongs to the owner.
    const int status = XGetWindowProperty(c.display, owner, c.type_list, 0, 4096, False, XA_ATOM, &type, &format,
                                          &count, &after, &data);
    std::optional<std::vector<Atom>> atoms;
    if (status == Success && !trap.failed() && type == XA_ATOM && format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        atoms.emplace(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return atoms;
}

// The list on the owner's window is tried first because reading it needs no answer from the owner.
// Only when there is none is the owner asked for `TARGETS`, which can take up to the limit. A list
// that exists decides alone, even an empty one.
bool offers_file_urls(SelectionConnection& c, Window owner) {
    auto types = owner_type_list(c, owner);
    if (!types) {
        auto targets = convert_selection(c, c.targets);
        if (!targets) return false;
        types = std::move(targets->atoms);
    }
    return std::ranges::find(*types, c.uri_list) != types->end();
}

}  // namespace

// `XInitThreads` has to come before the other Xlib calls of the process; repeated calls here do
// nothing.
void init_x11_threads() {
    static std::once_flag once;
    std::call_once(once, [] { XInitThreads(); });
}

namespace {

// The pointer on the root window and the state of the buttons and modifier keys.
struct PointerSample {
    std::optional<PointerLocation> location;
    unsigned int mask = 0;
};

PointerSample query_pointer(Display* d) {
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    PointerSample sample;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &win_x, &win_y, &sample.mask);
    // `root` is still None only if the query filled in nothing; the location is then left empty
    // instead of reporting 0, 0.
    if (root != None) sample.location = PointerLocation{root_x, root_y};
    return sample;
}

}  // namespace

std::optional<PointerLocation> pointer_location() {
    auto& c = query_connection();
    std::lock_guard lock(c.mutex);
    Display* d = query_display(c);
    if (d == nullptr) return std::nullopt;
    return query_pointer(d).location;
}

InputState input_state() {
    auto& c = query_connection();
    std::lock_guard lock(c.mutex);
    InputState state;
    Display* d = query_display(c);
    if (d == nullptr) return state;
    const PointerSample pointer = query_pointer(d);
    const unsigned int mask = pointer.mask;
    state.location = pointer.location;
    state.button_down = (mask & Button1Mask) != 0;
    state.shift = (mask & ShiftMask) != 0;
    // The names do not match the keys: Ctrl sets `command`, Mod1 (usually Alt) sets `control` and
    // Mod4 (usually Super) sets `option`.
    state.command = (mask & ControlMask) != 0;
    state.control = (mask & Mod1Mask) != 0;
    state.option = (mask & Mod4Mask) != 0;
    if (c.escape != 0) {
        char keys[32] = {};
        XQueryKeymap(d, keys);
        // The keymap has one bit per key code, lowest bit first: code 9 is bit 1 of byte 1 (9 / 8
        // = 1, 9 % 8 = 1).
        state.escape = (static_cast<unsigned char>(keys[c.escape / 8]) >> (c.escape % 8) & 1U) != 0;
    }
    return state;
}

DragPasteboardState drag_pasteboard_state() {
    auto& c = selection_connection();
    std::lock_guard lock(c.mutex);
    DragPasteboardState state;
    if (selection_display(c) == nullptr) return state;
    drain_events(c);
    const Window owner = XGetSelectionOwner(c.display, c.selection);
    state.has_file_urls = owner != None && offers_file_urls(c, owner);
    // Read last, because the conversion inside `offers_file_urls` may count further owner changes.
    state.change_count = c.change_count;
    return state;
}

// Opening the connection ahead of time starts the counting of owner changes; those before it are
// not in `change_count`.
void open_drag_pasteboard() {
    auto& c = selection_connection();
    std::lock_guard lock(c.mutex);
    (void)selection_display(c);
}

std::vector<std::string> dragged_file_paths() {
    auto& c = selection_connection();
    std::lock_guard lock(c.mutex);
    if (selection_display(c) == nullptr) return {};
    if (XGetSelectionOwner(c.display, c.selection) == None) return {};
    const auto value = convert_selection(c, c.uri_list);
    // A URI list is text, so it must come as format 8; with another format `bytes` would be empty.
    if (!value || value->format != 8) return {};
    return file_paths_from_uri_list(value->bytes);
}

// Asks only the server, not the owner, yet it can still wait for the mutex while another thread's
// conversion runs.
bool detail::drag_source_present() {
    auto& c = selection_connection();
    std::lock_guard lock(c.mutex);
    if (selection_display(c) == nullptr) return false;
    return XGetSelectionOwner(c.display, c.selection) != None;
}

}  // namespace quintavel::platform
