// Stand-ins for the paths Ghostscript cannot take as they are: it drops every byte of its
// arguments that is not valid UTF-8, so "/data/a\xff/in.pdf" would reach it as "/data/a/in.pdf".
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;

namespace {

// The kind word of the private folder's name.
constexpr std::string_view STAND_IN_FOLDER_KIND = "gs";
// The folder taken when the system's temporary folder cannot itself be handed to Ghostscript.
constexpr std::string_view FALLBACK_TEMP_FOLDER = "/tmp";
// Longest extension kept on a link's name.
constexpr std::size_t LONGEST_KEPT_EXTENSION = 16;

bool hands_over_as_is(const fs::path& path) { return platform::is_valid_utf8(path.native()); }

// Where the private folder goes: the system's temporary folder when its own path is absolute and
// valid UTF-8, else /tmp.
fs::path stand_in_base() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec || !base.is_absolute() || !hands_over_as_is(base)) return fs::path(FALLBACK_TEMP_FOLDER);
    return base;
}

// The extension a link keeps of its target (".pdf"): none when it is not valid UTF-8 or holds "%".
fs::path kept_extension(const fs::path& file) {
    fs::path extension = file.extension();
    const std::string& text = extension.native();
    if (text.size() > LONGEST_KEPT_EXTENSION || !platform::is_valid_utf8(text) || text.find('%') != std::string::npos)
        return {};
    return extension;
}

}  // namespace

GhostscriptPaths::~GhostscriptPaths() {
    if (folder_.empty()) return;
    // Only the links and the folder go: remove_all never follows a link.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

platform::CoreResult<fs::path> GhostscriptPaths::link_to(const fs::path& target, std::string_view name,
                                               const fs::path& extension) {
    auto absolute_target = platform::absolute_path(target);
    if (!absolute_target) return std::unexpected(absolute_target.error());
    for (const auto& [linked, link] : links_) {
        if (linked.native() == absolute_target->native()) return link;
    }
    if (folder_.empty()) {
        auto made = platform::make_work_folder(stand_in_base(), STAND_IN_FOLDER_KIND);
        if (!made) return std::unexpected(made.error());
        folder_ = std::move(*made);
    }
    std::string link_name(name);
    link_name += '-';
    link_name += std::to_string(links_.size() + 1);
    link_name += extension.native();
    fs::path link = folder_ / link_name;
    if (::symlink(absolute_target->c_str(), link.c_str()) != 0) return std::unexpected(platform::CoreError::io_errno(errno));
    links_.emplace_back(std::move(*absolute_target), link);
    return link;
}

platform::CoreResult<fs::path> GhostscriptPaths::input(const fs::path& file) {
    if (hands_over_as_is(file)) return file;
    return link_to(file, "in", kept_extension(file));
}

platform::CoreResult<fs::path> GhostscriptPaths::output(const fs::path& file) {
    if (hands_over_as_is(file)) return file;
    const fs::path name = file.filename();
    if (name.empty() || !hands_over_as_is(name)) return link_to(file, "out", kept_extension(file));
    auto parent = folder(file.parent_path());
    if (!parent) return std::unexpected(parent.error());
    return *parent / name;
}

platform::CoreResult<fs::path> GhostscriptPaths::folder(const fs::path& written_into) {
    if (hands_over_as_is(written_into)) return written_into;
    return link_to(written_into, "out", fs::path());
}

platform::CoreResult<GhostscriptPaths::Handed> GhostscriptPaths::hand_over(platform::ToolKind tool, std::span<const fs::path> inputs,
                                                                 const fs::path& written) {
    Handed handed;
    if (tool != platform::ToolKind::Ghostscript) {
        handed.inputs.assign(inputs.begin(), inputs.end());
        handed.output = tool_output_path(tool, written);
        return handed;
    }
    handed.inputs.reserve(inputs.size());
    for (const fs::path& file : inputs) {
        auto stand_in = input(file);
        if (!stand_in) return std::unexpected(stand_in.error());
        handed.inputs.push_back(std::move(*stand_in));
    }
    auto stand_in = output(written);
    if (!stand_in) return std::unexpected(stand_in.error());
    handed.output = tool_output_path(tool, *stand_in);
    return handed;
}

}  // namespace quintavel::tools
