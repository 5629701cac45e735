#include "office_worker.hpp"

namespace quintavel::cli {

std::uint8_t run_office_worker(std::span<const std::string> args, std::ostream& /*out*/, std::ostream& err) {
    if (args.size() < 2) {
        err << "usage: --office-worker <input> <output> [characters]\n";
        err.flush();
        return 2;
    }
    // The office-document converter is not part of this build yet.
    err << "the office worker is not available yet\n";
    err.flush();
    return 1;
}

}  // namespace quintavel::cli
