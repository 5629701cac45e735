/*
 * Keeps a process-wide list of warnings, each paired with the output file it concerns, until
 * someone collects them. The recording functions append under one mutex and drop the oldest
 * entries beyond the limit; `take_output_warnings` removes and returns those of a single output.
 * The list is reached through the guard from `lock_warning_list`, which holds the lock for as long
 * as it lives.
 */
#include "quintavel/core/warnings.hpp"

namespace quintavel::core {

namespace {

std::mutex& warning_mutex() {
    // A local static is created on first use, and safely so when several threads arrive at once.
    static std::mutex m;
    return m;
}

WarningPairs& warning_pairs() {
    static WarningPairs pairs;
    return pairs;
}

// The caller must hold the lock. Entries leave from the front, so the newest survive.
void trim(WarningPairs& pairs) {
    while (pairs.size() > WARNING_LIST_LIMIT) pairs.pop_front();
}

}  // namespace

WarningListGuard lock_warning_list() {
    // std::mutex cannot be poisoned: a holder that failed has unwound and released it.
    return WarningListGuard(std::unique_lock<std::mutex>(warning_mutex()), warning_pairs());
}

std::string office_note_message(const OfficeNote& note) {
    if (note.kind == OfficeNote::Kind::MissingFonts) {
        std::string names;
        // Puts the separator before every name but the first: Chinese and Korean give "Chinese,
        // Korean".
        auto add = [&](bool set, const char* name) {
            if (!set) return;
            if (!names.empty()) names += ", ";
            names += name;
        };
        add(note.chinese, "Chinese");
        add(note.japanese, "Japanese");
        add(note.korean, "Korean");
        return "this computer has no font for " + names +
               " text, so it is empty boxes in the PDF; install one (on Linux: noto-fonts-cjk) and convert again";
    }
    bool one = note.count == 1;
    return std::to_string(note.count) + " part" + (one ? "" : "s") +
           " of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) " +
           (one ? "was" : "were") + " left out of the PDF; LibreOffice converts them";
}

void record_office_warnings(const std::filesystem::path& output, const std::vector<OfficeNote>& notes) {
    if (notes.empty()) return;
    auto guard = lock_warning_list();
    for (const auto& note : notes) guard->emplace_back(output, office_note_message(note));
    // Trimmed once after the whole batch, with the lock still held.
    trim(guard.pairs());
}

void record_warning(const std::filesystem::path& output, std::string message) {
    auto guard = lock_warning_list();
    guard->emplace_back(output, std::move(message));
    trim(guard.pairs());
}

std::vector<std::string> take_output_warnings(const std::filesystem::path& output) {
    auto guard = lock_warning_list();
    std::vector<std::string> taken;
    // Entries of other outputs move here in their old order, which `trim` relies on to find the
    // oldest.
    WarningPairs kept;
    for (auto& [path, message] : guard.pairs()) {
        // path equality compares component by component
        if (path == output) taken.push_back(std::move(message));
        else kept.emplace_back(std::move(path), std::move(message));
    }
    guard.pairs() = std::move(kept);
    return taken;
}

// Latin-1 bytes equal the first 256 code points, so two UTF-8 bytes are enough: E9 becomes C3 A9.
// The result is appended to `out`.
void latin1_text(std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace quintavel::core
