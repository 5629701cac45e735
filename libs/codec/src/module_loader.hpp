// Modules of our own that the programs load on first use (readers of rarely used formats whose
// libraries would otherwise load at every start).
#pragma once

#include <string>

namespace quintavel::codec::detail {

// A loaded module, or why it could not be loaded.
struct LoadedModule {
    void* handle = nullptr;
    std::string error;  // "the OpenEXR reader is not installed: ..." style text when handle is null
};

// Loads the module file `file_name` (e.g. "quintavel-exr.so") once per process. It is looked for
// only beside the running program: in the installed module folder relative to the program's own
// folder, or, for a program of the build tree, in the build tree's module folder. No search path
// of the environment is used.
const LoadedModule& load_module(const std::string& file_name, const std::string& what);

}  // namespace quintavel::codec::detail
