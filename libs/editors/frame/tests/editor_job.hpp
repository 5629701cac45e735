// An editor's Apply without its window: the job built for English with the default palette and
// settings, run to its end on this thread.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors::testing {

// The job of the editor's Apply, built for English with the default palette and settings.
inline std::expected<std::unique_ptr<EditJob>, std::string> english_job(Editor& editor) {
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    return editor.build_job(EditorContext{palette, settings, UiLanguage::English, services});
}

// The single edit the editor's Apply would run, with a failure recorded when it builds none.
inline std::optional<PreparedEdit> prepared_edit(Editor& editor) {
    auto job = english_job(editor);
    if (!job) {
        ADD_FAILURE() << "no job: " << job.error();
        return std::nullopt;
    }
    auto* prepared = dynamic_cast<PreparedEdit*>(job->get());
    if (prepared == nullptr) {
        ADD_FAILURE() << "the job is not a single edit";
        return std::nullopt;
    }
    return std::move(*prepared);
}

// The made path, or the text of what failed (the build's or the run's).
inline std::expected<std::string, std::string> apply_editor(Editor& editor) {
    auto job = english_job(editor);
    if (!job) return std::unexpected(job.error());
    auto made = (*job)->run(platform::CancelFlag{}, [](std::optional<float>) {});
    if (!made) return std::unexpected(platform::core_error_text(made.error()));
    return *made;
}

// The same, with a failure recorded when either step fails: the made path, else empty.
inline std::filesystem::path made_by(Editor& editor) {
    auto made = apply_editor(editor);
    if (!made) {
        ADD_FAILURE() << made.error();
        return {};
    }
    return *made;
}

}  // namespace quintavel::editors::testing
