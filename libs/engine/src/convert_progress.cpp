/*
 * Merges the progress of several files into one value for a single listener. A report carries a
 * file index, updates that file's slot under the mutex, and the mean of the slots goes to the
 * listener. Copies share one table, so a callback from progress_fn still works after the original
 * object is gone.
 */
#include "quintavel/engine/convert_progress.hpp"

#include <utility>

namespace quintavel::engine {

ConvertProgress::ConvertProgress(std::size_t file_count, Listener listener)
    : table_(std::make_shared<Table>()) {
    table_->fractions.assign(file_count, 0.0f);
    table_->listener = std::move(listener);
}

void ConvertProgress::report(std::size_t index, std::optional<float> fraction) const {
    Table& table = *table_;
    std::optional<float> combined;
    {
        std::lock_guard lock(table.mutex);
        // An index past the end is dropped without calling the listener.
        if (index >= table.fractions.size()) return;
        if (table.fractions.size() == 1) {
            // A lone file passes its empty fraction through; among several it counts as 0, so 1.0,
            // 0.5, empty and 0 give 0.375.
            combined = fraction;
        } else {
            table.fractions[index] = fraction.value_or(0.0f);
            double sum = 0;
            for (float f : table.fractions) sum += f;
            combined = static_cast<float>(sum / static_cast<double>(table.fractions.size()));
        }
    }
    // The listener runs outside the lock so that it may take its own locks freely.
    if (table.listener) table.listener(combined);
}

platform::ProgressFn ConvertProgress::progress_fn(std::size_t index) const {
    return [progress = *this, index](std::optional<float> fraction) { progress.report(index, fraction); };
}

void report_convert_progress(const ConvertProgress& progress, std::size_t index, std::optional<float> fraction) {
    progress.report(index, fraction);
}

}  // namespace quintavel::engine
