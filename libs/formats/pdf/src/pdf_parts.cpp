// The folder that receives the parts of a split PDF, and putting the parts in place.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"

namespace quintavel::pdf {

namespace fs = std::filesystem;

namespace {
// Hidden names tried before giving up (only a leftover of a process with our id can take one).
constexpr int PARTS_FOLDER_ATTEMPTS = 16;
}  // namespace

platform::CoreResult<fs::path> create_parts_folder(const fs::path& folder, platform::TempPaths& temps) {
    for (int attempt = 0;; ++attempt) {
        fs::path path = platform::temp_path_in(folder);
        if (::mkdir(path.c_str(), 0777) == 0) {
            temps.push(path);
            return path;
        }
        const int err = errno;
        if (err != EEXIST || attempt + 1 >= PARTS_FOLDER_ATTEMPTS) return std::unexpected(platform::CoreError::io_errno(err));
    }
}

platform::CoreResult<fs::path> publish_pdf_parts(const fs::path& parts_folder, const fs::path& folder, std::string_view stem,
                                       std::string_view suffix, platform::TempPaths& temps) {
    std::error_code ec;
    fs::directory_iterator listing(parts_folder, ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    std::vector<fs::path> files;
    while (auto file = platform::next_file_in_dir(listing)) files.push_back(std::move(*file));
    if (files.empty()) return std::unexpected(platform::own_failure("nothing was written"));

    if (files.size() == 1) return platform::publish_unique_file(files.front(), folder, stem, suffix, "pdf");

    std::string name(stem);
    name += suffix;
    auto published = platform::publish_unique_dir(parts_folder, folder, name);
    if (!published) return std::unexpected(published.error());
    temps.release(parts_folder);
    return published;
}

}  // namespace quintavel::pdf
