// The fuzz target of edit_from_json: the input is parsed as JSON text (as a `--params` file is)
// and, when it parses, read as an edit request. A read must give an edit of the named kind or a
// non-empty error text, and the same request must read the same way twice.
// Two ways to run it, as the picture codec's targets:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (input on standard input). The
//     reader is compiled with -fsanitize-coverage=trace-pc; the hook below turns those calls into
//     AFL's edge map, and AFL's runtime supplies the fork server and the persistent loop.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "quintavel/ops/edit_json.hpp"

using quintavel::ops::edit_from_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* first = reinterpret_cast<const char*>(data);
    nlohmann::json value = nlohmann::json::parse(first, first + size, nullptr, false);
    if (value.is_discarded()) return 0;
    const nlohmann::json copy = value;
    auto edit = edit_from_json(std::move(value));
    auto again = edit_from_json(copy);
    if (edit.has_value() != again.has_value()) std::abort();
    if (edit) {
        if (!(*edit == *again)) std::abort();
        if (quintavel::ops::edit_name(*edit) != copy.at("edit").get<std::string>()) std::abort();
    } else if (edit.error().empty() || edit.error() != again.error()) {
        std::abort();
    }
    return 0;
}

#ifdef QUINTAVEL_FUZZ_MAIN
#include "quintavel/fuzz_main.hpp"
#endif
