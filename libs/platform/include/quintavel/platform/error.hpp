// The conversion engine's error value and its texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quintavel::platform {

struct CoreError {
    enum class Kind : std::uint8_t {
        UnknownOperation,   // text: the id
        NotAConversionJob,  // text: the id (or a path)
        ToolNotFound,       // text: the program's display name
        NotAFile,           // path
        ToolFailed,         // text: display name; message: what went wrong
        Cancelled,
        InvalidSettings,    // text
        ParseSettings,      // text: the settings reader's error
        SerializeSettings,  // text: the settings writer's error
        Io,                 // text: the I/O error's own text; code when it came from the system
    };

    Kind kind = Kind::Io;
    std::string text;
    std::string message;
    std::filesystem::path path;
    std::error_code code;

    static CoreError unknown_operation(std::string id);
    static CoreError not_a_conversion_job(std::string id);
    static CoreError tool_not_found(std::string display_name);
    static CoreError not_a_file(std::filesystem::path path);
    static CoreError tool_failed(std::string display_name, std::string message);
    static CoreError cancelled();
    static CoreError invalid_settings(std::string text);
    static CoreError parse_settings(std::string text);
    static CoreError serialize_settings(std::string text);
    static CoreError io(std::error_code code);
    static CoreError io(std::string text);
    // errno-style error: the text of the system error.
    static CoreError io_errno(int err);

    bool operator==(const CoreError&) const = default;
};

// The display text of the error; callers show it unchanged.
std::string core_error_text(const CoreError& error);

// A failure of in-process work: ToolFailed with the product name, read "Quintavel failed: ...".
CoreError own_failure(std::string message);
CoreError own_failure_str(std::string_view message);

template <class T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace quintavel::platform
