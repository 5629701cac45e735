// The editor factory: the editor for a tool name of the `edit` command, and which of the inputs
// it takes.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// True for the 29 editor names (byte for byte, case-sensitive).
bool is_editor_name(std::string_view tool);

// Which inputs an editor takes: the first, all of them in order, or one subtitle file and one
// video.
enum class EditorInputs : std::uint8_t { First, All, SubtitlesAndVideo };
EditorInputs editor_inputs(std::string_view tool);

// The inputs handed to the editor of the tool: the first one (an empty path when none was
// given), all of them, or for subtitles the first subtitle file then the first other file (an
// empty path for a missing one).
std::vector<std::filesystem::path> route_editor_inputs(std::string_view tool,
                                                       std::vector<std::filesystem::path> inputs);

enum class MakeEditorFailure : std::uint8_t {
    NoSuchEditor,  // the name is none of the 29
};

// The editor of the tool for the inputs; its background jobs start here.
std::expected<std::unique_ptr<Editor>, MakeEditorFailure> make_editor(std::string_view tool,
                                                                      std::vector<std::filesystem::path> inputs,
                                                                      const tools::Converters& converters);

}  // namespace quintavel::editors
