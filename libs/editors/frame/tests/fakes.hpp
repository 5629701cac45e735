// Editors and jobs of the tests: a job that reports what it is told and a plain editor around it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "quintavel/editors/editor.hpp"

namespace quintavel::editors::testing {

// Reports the given fractions, then gives the result.
class FakeJob : public EditJob {
public:
    FakeJob(std::vector<std::optional<float>> steps, std::expected<std::string, platform::CoreError> result)
        : steps_(std::move(steps)), result_(std::move(result)) {}
    // The order matters: the progress steps go out first, then the hook runs, and cancellation is
    // looked at only after it, so a cancel made on this flag while `on_run` runs still turns the
    // result into the cancelled error.
    std::expected<std::string, platform::CoreError> run(const platform::CancelFlag& cancel, const Progress& progress) override {
        for (const auto& step : steps_) progress(step);
        if (on_run) on_run(cancel);
        // Comes before the cancellation check, so it wins over a cancel, and it leaves `run` as an
        // exception instead of an error value.
        if (throws) throw std::runtime_error("out of memory while resizing");
        if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        return result_;
    }
    std::function<void(const platform::CancelFlag&)> on_run;
    bool throws = false;

private:
    std::vector<std::optional<float>> steps_;
    std::expected<std::string, platform::CoreError> result_;
};

class FakeEditor : public Editor {
public:
    MessageId title_id() const override { return MessageId::CropImage; }
    void ui(const EditorContext&) override {
        ++frames;
        // ImGui lowers the style's alpha inside a disabled block, so a value below 1 here means
        // the caller drew this editor disabled. Only the latest frame is remembered.
        drawn_disabled = ImGui::GetStyle().Alpha < 1.0F;
    }
    bool is_ready() const override { return ready; }
    void reset() override { ++resets; }
    // While `build_error` is set `make_job` is not called; otherwise each call makes a new job,
    // since the caller takes ownership of it.
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext&) override {
        if (build_error) return std::unexpected(*build_error);
        return make_job();
    }
    void fill_demo_input() override {
        ++demos;
        if (ready_after_demo) ready = true;
    }

    // The default job reports no progress and succeeds at once.
    std::function<std::unique_ptr<EditJob>()> make_job = [] {
        return std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::string("/tmp/a (cropped).png"));
    };
    std::optional<std::string> build_error;
    bool ready = true;
    bool ready_after_demo = false;
    int frames = 0;
    bool drawn_disabled = false;
    int resets = 0;
    int demos = 0;
};

}  // namespace quintavel::editors::testing
