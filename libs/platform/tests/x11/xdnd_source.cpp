// A drag source for tests: owns the XDND selection and offers the files named on its command
// line as `text/uri-list` (and their paths as plain text), listing its types in `XdndTypeList`
// and answering TARGETS. Prints "ready" once it owns the selection and runs until it loses it,
// is killed or its time is up.
//
//   quintavel-platform-xdnd-source [--timeout SECONDS] [--text] [--no-type-list] FILE...
//
// --text offers the words as plain text only (a drag of text, not of files); --no-type-list
// leaves `XdndTypeList` unset, so the types are known only from TARGETS.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string percent_encode(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

// Closes the display connection when dropped.
struct Closer {
    explicit Closer(Display* d) : display(d) {}
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer() { XCloseDisplay(display); }
    Display* display;
};

}  // namespace

int main(int argc, char** argv) {
    long timeout_seconds = 30;
    bool text_only = false;
    bool type_list_set = true;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc) timeout_seconds = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--text") text_only = true;
        else if (arg == "--no-type-list") type_list_set = false;
        else words.emplace_back(arg);
    }

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fputs("xdnd-source: cannot open the display\n", stderr);
        return 2;
    }
    // Closed on every way out, so the program ends with nothing of the connection left over.
    const Closer closer{d};
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    const Atom type_list = XInternAtom(d, "XdndTypeList", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom uri_list = XInternAtom(d, "text/uri-list", False);
    const Atom plain = XInternAtom(d, "text/plain;charset=utf-8", False);

    std::string uris;
    std::string text;
    for (const auto& word : words) {
        uris += "file://" + percent_encode(word) + "\r\n";
        text += (text.empty() ? "" : "\n") + word;
    }
    std::vector<Atom> offered;
    if (!text_only) offered.push_back(uri_list);
    offered.push_back(plain);
    if (type_list_set) {
        XChangeProperty(d, window, type_list, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
    }
    XSetSelectionOwner(d, selection, window, CurrentTime);
    if (XGetSelectionOwner(d, selection) != window) {
        std::fputs("xdnd-source: cannot own the selection\n", stderr);
        return 2;
    }
    XSync(d, False);
    std::puts("ready");
    std::fflush(stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == SelectionClear) return 0;
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent answer{};
            answer.type = SelectionNotify;
            answer.display = d;
            answer.requestor = request.requestor;
            answer.selection = request.selection;
            answer.target = request.target;
            answer.time = request.time;
            answer.property = request.property != None ? request.property : request.target;
            if (request.target == targets) {
                std::vector<Atom> all{targets};
                all.insert(all.end(), offered.begin(), offered.end());
                XChangeProperty(d, request.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
            } else if (request.target == uri_list && !text_only) {
                XChangeProperty(d, request.requestor, answer.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
            } else if (request.target == plain) {
                XChangeProperty(d, request.requestor, answer.property, plain, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
            } else {
                answer.property = None;
            }
            XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
            XFlush(d);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd watch{ConnectionNumber(d), POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left.count()));
    }
}
