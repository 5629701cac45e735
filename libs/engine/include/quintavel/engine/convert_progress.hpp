// Progress of a conversion of several files at once, reported as one fraction: each file's job
// thread reports its own fraction, and the listener hears the mean over all files.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quintavel/platform/progress.hpp"

namespace quintavel::engine {

// The table of per-file fractions shared by the job threads of one conversion. Copies share
// the same table. Safe from any thread.
class ConvertProgress {
public:
    // Hears every combined value (on the reporting job's thread).
    using Listener = std::function<void(std::optional<float>)>;

    ConvertProgress(std::size_t file_count, Listener listener);

    // report_convert_progress for file `index`: with one file the fraction is passed on
    // unchanged (none stays none); with several, the file's fraction (0.0 for none) is stored and
    // the mean of all entries is passed on. An index outside the table is ignored.
    void report(std::size_t index, std::optional<float> fraction) const;

    // The ProgressFn to hand run_conversion for file `index`.
    platform::ProgressFn progress_fn(std::size_t index) const;

private:
    struct Table {
        std::mutex mutex;
        std::vector<float> fractions;
        Listener listener;
    };
    std::shared_ptr<Table> table_;
};

// The wheel's progress callback body: the same as `progress.report(index, fraction)`.
void report_convert_progress(const ConvertProgress& progress, std::size_t index, std::optional<float> fraction);

}  // namespace quintavel::engine
