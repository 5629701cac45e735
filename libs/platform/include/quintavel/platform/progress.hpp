// Progress callbacks and the cooperative cancel flag of jobs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quintavel::platform {

// Called on the job's thread: no fraction when the work starts or its length is unknown,
// fractions (0.0 to 1.0) while it runs, 1.0 when it has succeeded.
using ProgressFn = std::function<void(std::optional<float>)>;

// A shared atomic flag; copies share the same flag. The caller sets it to ask a job to stop.
class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_relaxed); }
    void reset() const { flag_->store(false, std::memory_order_relaxed); }
    bool is_cancelled() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quintavel::platform
