// The hidden office worker: `quintavel-cli --office-worker INPUT OUTPUT [CHARACTERS]` converts one
// office document to PDF for the conversion engine.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace quintavel::cli {

// The first argument that starts the program as the office worker.
inline constexpr std::string_view OFFICE_WORKER_FLAG = "--office-worker";

// Runs the worker with the raw arguments after "--office-worker" (byte strings, used as given).
// Gives 0 when done, 1 when the conversion failed, 2 for wrong arguments.
std::uint8_t run_office_worker(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace quintavel::cli
