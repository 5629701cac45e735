#include "params_file.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "quintavel/ops/edit_json.hpp"

namespace quintavel::cli {

std::expected<std::string, CliError> read_params_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec(errno, std::system_category());
        return std::unexpected(usage_error(path, ec.message()));
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

std::expected<ops::Edit, CliError> edit_from_params_text(std::string_view path, const std::string& text,
                                                         const ops::Edit& command_edit) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        // Drop the library's "[json.exception.NAME] " tag.
        if (message.starts_with("[")) {
            if (auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
        }
        return std::unexpected(usage_error(path, message));
    }
    if (value.is_null()) value = nlohmann::json::object();
    if (!value.is_object()) return std::unexpected(usage_error(path, "the parameters must be a JSON object"));
    const std::string name(ops::catalogue_entry(command_edit).name);
    if (auto given = value.find("edit"); given != value.end() && given->is_string()) {
        const std::string& named = given->get_ref<const std::string&>();
        if (named != name) {
            return std::unexpected(
                usage_error(path, "these are parameters for `" + named + "`, not `" + name + "`"));
        }
    }
    value["edit"] = name;
    auto edit = ops::edit_from_json(std::move(value));
    if (!edit) return std::unexpected(usage_error(path, edit.error()));
    return std::move(*edit);
}

std::expected<ops::Edit, CliError> edit_from_params_file(const std::string& path, const ops::Edit& command_edit) {
    auto text = read_params_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return edit_from_params_text(path, *text, command_edit);
}

}  // namespace quintavel::cli
