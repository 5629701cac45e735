// LibreOffice, headless, on one file with a throw-away profile of its own.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/office.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "office_process.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;

namespace {

// A new, private (0700) folder in the system's temporary folder for LibreOffice's profile.
platform::CoreResult<fs::path> make_profile_folder() {
    std::error_code ec;
    // The error_code overload reports a missing or unusable temporary folder through ec instead of
    // throwing, and /tmp then takes its place.
    fs::path base = fs::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    return platform::make_work_folder(base, "office-profile");
}

}  // namespace

// Turns the folder into the file URL that the UserInstallation setting takes. Bytes outside the
// plain set are percent-encoded one by one, so a space becomes %20 and a two-byte UTF-8 character
// becomes two escapes.
std::string libreoffice_profile_url(const fs::path& profile) {
    std::string text = platform::utf8_lossy(profile.native());
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string url = text.starts_with('/') ? "file://" : "file:///";
    // Read as unsigned char: a negative char would be widened to a large value in the %02X below
    // and no longer fit two digits.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

std::vector<std::string> libreoffice_args(const fs::path& profile, std::string_view spec, const fs::path& out_folder,
                                          const fs::path& input) {
    return {
        "-env:UserInstallation=" + libreoffice_profile_url(profile),
        "--headless",
        "--norestore",
        "--convert-to",
        std::string(spec),
        "--outdir",
        out_folder.native(),
        input.native(),
    };
}

platform::CoreResult<fs::path> convert_with_libreoffice(const fs::path& program, const fs::path& input, const fs::path& work,
                                              std::string_view extension, std::optional<std::string_view> filter,
                                              const platform::CancelFlag& cancel) {
    const std::string spec(filter ? *filter : extension);
    // A filter has the form extension:name, and the part before the colon is the extension of the
    // file to look for later. "pdf:some_filter" gives "pdf"; without a colon find returns npos and
    // the whole text is kept.
    const std::string made_extension = spec.substr(0, spec.find(':'));
    // A subfolder of its own keeps the result apart from whatever else lies in `work`, such as an
    // input of the same name.
    const fs::path out = work / "out";
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));

    auto profile = make_profile_folder();
    if (!profile) return std::unexpected(profile.error());
    // Removed with everything LibreOffice put in it, whatever happens below.
    platform::TempPaths profile_folder;
    profile_folder.push(*profile);

    // LibreOffice reports no progress the engine could read; its standard output is drained and
    // dropped, the end of its standard error kept for the message.
    const std::string display(platform::tool_display_name(platform::ToolKind::LibreOffice));
    // No time limit is passed, so a run ends by itself, by the cancel flag or by a failed poll.
    // The profile folder must outlive this call, which returns once the program has ended or has
    // been stopped.
    auto ran = detail::run_with_tails(platform::tool_command(program, libreoffice_args(*profile, spec, out, input)),
                                      RUNNER_POLL_INTERVAL, cancel, std::nullopt);
    if (!ran) {
        switch (ran.error().kind) {
            case detail::TailRunStop::Kind::StartFailed:
                return std::unexpected(platform::CoreError::tool_failed(display, ran.error().code.message()));
            case detail::TailRunStop::Kind::Cancelled: return std::unexpected(platform::CoreError::cancelled());
            case detail::TailRunStop::Kind::TimedOut:
            // Both leave the switch for the I/O error below; TimedOut is listed to keep the switch
            // complete, as no limit was given.
            case detail::TailRunStop::Kind::PollFailed: break;
        }
        return std::unexpected(platform::CoreError::io(ran.error().code));
    }
    // The result's name is worked out from the input's stem, so "report.docx" converted to pdf is
    // expected as "out/report.pdf".
    fs::path made = out / (platform::output_stem(input) + "." + made_extension);
    struct stat st {};
    // Exit status and file are both tested, since a success status alone does not prove that a
    // result was written under the expected name.
    const bool exists = ::stat(made.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!ran->status.success() || !exists)
        return std::unexpected(platform::CoreError::tool_failed(display, tool_error_text(ran->stderr_tail)));
    // An empty file is no result either.
    if (auto written = require_written(made, display); !written) return std::unexpected(written.error());
    return made;
}

}  // namespace quintavel::tools
