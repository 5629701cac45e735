// The main() of a fuzz target, in one of two forms. Include it once, at the end of the target's
// file, when QUINTAVEL_FUZZ_MAIN is set.
//   - QUINTAVEL_FUZZ_PLAIN: a plain program for the normal build and its tests. It runs every file
//     named on the command line once, and every file below a named folder (in name order), and
//     fails when there was nothing to run.
//   - otherwise: the AFL++ persistent-mode driver of a target built with g++ and
//     -fsanitize-coverage=trace-pc: the edge map fed from the coverage callback, and a main() that
//     hands each input read from standard input to LLVMFuzzerTestOneInput; with file arguments,
//     each file is run once instead (to replay a crash). Define QUINTAVEL_FUZZ_INPUT_BYTES first
//     for a larger input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef QUINTAVEL_FUZZ_PLAIN

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path named = argv[i];
        std::error_code ec;
        if (fs::is_directory(named, ec)) {
            std::vector<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(named, ec)) {
                if (entry.is_regular_file()) found.push_back(entry.path());
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(named, ec)) {
            inputs.push_back(named);
        } else {
            std::cerr << named.string() << ": no such file or folder\n";
            return 2;
        }
    }
    if (inputs.empty()) {
        std::cerr << "no inputs to run\n";
        return 2;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << path.string() << ": cannot be read\n";
            return 2;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so that a read past its end is a read past a block.
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        static const std::uint8_t nothing = 0;
        LLVMFuzzerTestOneInput(data.empty() ? &nothing : data.data(), data.size());
    }
    std::cout << inputs.size() << " inputs run\n";
    return 0;
}

#else

#include <unistd.h>

#ifndef QUINTAVEL_FUZZ_INPUT_BYTES
#define QUINTAVEL_FUZZ_INPUT_BYTES (std::size_t{1} << 20)
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int __afl_persistent_loop(unsigned int);
extern "C" void __afl_manual_init(void);
extern "C" unsigned char* __afl_area_ptr;

namespace {
thread_local std::uintptr_t previous_location = 0;
// AFL looks for these markers in the binary to enable persistent mode and the deferred start.
__attribute__((used)) volatile const char* const PERSISTENT_SIGNATURE = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) volatile const char* const DEFER_SIGNATURE = "##SIG_AFL_DEFER_FORKSRV##";
}  // namespace

// Called by every instrumented basic block: one hit of the edge (previous block, this block).
extern "C" __attribute__((no_sanitize_address, no_sanitize_coverage)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t here = (pc ^ (pc >> 16)) & 0xFFFF;
    __afl_area_ptr[here ^ previous_location]++;
    previous_location = here >> 1;
}

int main(int argc, char** argv) {
    (void)PERSISTENT_SIGNATURE;
    (void)DEFER_SIGNATURE;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
        return 0;
    }
    __afl_manual_init();
    static std::vector<std::uint8_t> buffer(QUINTAVEL_FUZZ_INPUT_BYTES);
    while (__afl_persistent_loop(10000)) {
        ssize_t n = ::read(0, buffer.data(), buffer.size());
        if (n < 0) n = 0;
        previous_location = 0;
        LLVMFuzzerTestOneInput(buffer.data(), static_cast<std::size_t>(n));
    }
    return 0;
}

#endif
