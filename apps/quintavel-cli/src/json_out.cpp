#include "json_out.hpp"

namespace quintavel::cli {

std::string json_text(const nlohmann::json& value) {
    // nlohmann::json keeps object members in a std::map, so they come out sorted by bytes.
    std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return text;
}

void print_json(std::ostream& out, const nlohmann::json& value) {
    std::string text = json_text(value);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    out.clear();
}

}  // namespace quintavel::cli
