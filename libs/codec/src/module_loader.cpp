/*
 * Opens optional shared libraries with dlopen and remembers the outcome under the file name.
 * load_module looks in a map guarded by a mutex; on a miss, open_module tries the paths that
 * module_candidates derives from the running program's own location, and the first one that opens
 * wins. A module that cannot be opened is reported as text in the returned record, so a caller has
 * to test the handle before using it.
 */
#include "module_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#ifndef QUINTAVEL_MODULE_DIR_FROM_PROGRAM
#error "QUINTAVEL_MODULE_DIR_FROM_PROGRAM must name the module folder relative to the program's folder"
#endif
#ifndef QUINTAVEL_BUILD_TREE
#error "QUINTAVEL_BUILD_TREE must name the build tree"
#endif
#ifndef QUINTAVEL_BUILD_MODULE_DIR
#error "QUINTAVEL_BUILD_MODULE_DIR must name the build tree's module folder"
#endif

namespace quintavel::codec::detail {

namespace {

namespace fs = std::filesystem;

// Where the module may be, most likely first.
std::vector<fs::path> module_candidates(const std::string& file_name) {
    std::vector<fs::path> out;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.is_absolute()) return out;
    out.push_back((program.parent_path() / QUINTAVEL_MODULE_DIR_FROM_PROGRAM / file_name).lexically_normal());
    // A program that has not been installed finds its modules in its own build tree.
    const fs::path tree = fs::path(QUINTAVEL_BUILD_TREE).lexically_normal();
    const fs::path relative = program.lexically_normal().lexically_relative(tree);
    // A first component of ".." means the program lies outside the build tree: with the tree /b,
    // /b/bin/app gives bin/app and counts, while /usr/bin/app gives ../usr/bin/app and does not.
    if (!relative.empty() && *relative.begin() != "..") {
        out.push_back(fs::path(QUINTAVEL_BUILD_MODULE_DIR) / file_name);
    }
    return out;
}

LoadedModule open_module(const std::string& file_name, const std::string& what) {
    LoadedModule module;
    const auto candidates = module_candidates(file_name);
    std::string failure;
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        // RTLD_NOW makes unresolved symbols fail here, where the next candidate can still be
        // tried, instead of at a later call.
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module.handle) return module;
        const char* text = dlerror();
        failure = text ? text : path.string();
    }
    if (!failure.empty()) {
        module.error = "the " + what + " could not be loaded: " + failure;
    } else {
        module.error = "the " + what + " is not installed (" + file_name + " is missing" +
                       (candidates.empty() ? std::string() : " from " + candidates.front().parent_path().string()) +
                       ")";
    }
    return module;
}

}  // namespace

const LoadedModule& load_module(const std::string& file_name, const std::string& what) {
    static std::mutex mutex;
    static std::map<std::string, LoadedModule> loaded;
    const std::lock_guard lock(mutex);
    auto it = loaded.find(file_name);
    // Failures are stored too, so a module added later is not seen until the program restarts. Map
    // nodes do not move on insertion, which keeps returned references valid after the lock is
    // released.
    if (it == loaded.end()) it = loaded.emplace(file_name, open_module(file_name, what)).first;
    return it->second;
}

}  // namespace quintavel::codec::detail
