/*
 * Builds error values and turns them into the text shown for them. Each factory fills the kind and
 * just the fields that kind needs, leaving the others empty, and core_error_text then picks its
 * fields by kind. A new kind therefore needs a factory and a matching case that read the same
 * fields. The own_failure pair reports the program's own faults as a tool failure under the
 * product name, so they come out in the same form as those of outside tools.
 */
#include "quintavel/platform/error.hpp"

#include <cstring>

#include "quintavel/platform/brand.hpp"

namespace quintavel::platform {

CoreError CoreError::unknown_operation(std::string id) { return {Kind::UnknownOperation, std::move(id), {}, {}, {}}; }
CoreError CoreError::not_a_conversion_job(std::string id) { return {Kind::NotAConversionJob, std::move(id), {}, {}, {}}; }
CoreError CoreError::tool_not_found(std::string name) { return {Kind::ToolNotFound, std::move(name), {}, {}, {}}; }
CoreError CoreError::not_a_file(std::filesystem::path path) { return {Kind::NotAFile, {}, {}, std::move(path), {}}; }
CoreError CoreError::tool_failed(std::string name, std::string message) {
    return {Kind::ToolFailed, std::move(name), std::move(message), {}, {}};
}
CoreError CoreError::cancelled() { return {Kind::Cancelled, {}, {}, {}, {}}; }
CoreError CoreError::invalid_settings(std::string text) { return {Kind::InvalidSettings, std::move(text), {}, {}, {}}; }
CoreError CoreError::parse_settings(std::string text) { return {Kind::ParseSettings, std::move(text), {}, {}, {}}; }
CoreError CoreError::serialize_settings(std::string text) { return {Kind::SerializeSettings, std::move(text), {}, {}, {}}; }
// Keeps the code beside its message, so callers can still test the code; the text overload below
// leaves the code at its default, zero.
CoreError CoreError::io(std::error_code code) { return {Kind::Io, code.message(), {}, {}, code}; }
CoreError CoreError::io(std::string text) { return {Kind::Io, std::move(text), {}, {}, {}}; }
// The system category makes errno values readable: 2 becomes "No such file or directory" on Linux.
CoreError CoreError::io_errno(int err) { return io(std::error_code(err, std::system_category())); }

std::string core_error_text(const CoreError& e) {
    using K = CoreError::Kind;
    switch (e.kind) {
        case K::UnknownOperation: return "unknown operation `" + e.text + "`";
        case K::NotAConversionJob: return "operation `" + e.text + "` is not a conversion job";
        case K::ToolNotFound: return "required tool `" + e.text + "` was not found";
        case K::NotAFile: return "`" + e.path.string() + "` is not a regular file";
        case K::ToolFailed: return e.text + " failed: " + e.message;
        case K::Cancelled: return "cancelled";
        case K::InvalidSettings: return "settings are invalid: " + e.text;
        case K::ParseSettings: return "could not parse settings: " + e.text;
        case K::SerializeSettings: return "could not serialize settings: " + e.text;
        case K::Io: return e.text;
    }
    // Reached when the kind holds a value outside the cases above; the bare text is then the
    // answer.
    return e.text;
}

CoreError own_failure(std::string message) {
    return CoreError::tool_failed(std::string(platform::PRODUCT_NAME), std::move(message));
}

CoreError own_failure_str(std::string_view message) { return own_failure(std::string(message)); }

}  // namespace quintavel::platform
