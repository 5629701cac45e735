// The sub-commands of the edit commands (pdf, video, audio, image, metadata) and their options.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "quintavel/ops/param_table.hpp"

namespace quintavel::cli {

// How the value of an edit option is read and what JSON it becomes; one option of a
// sub-command (its flag as typed, the JSON key it fills and its value kind). The options are
// declared with the parameters they set, in the parameter tables of the edits.
using OptionValueKind = ops::OptionValueKind;
using EditOption = ops::EditOption;

// False for the two kinds that are plain switches.
constexpr bool takes_value(OptionValueKind kind) {
    return kind != OptionValueKind::SetsTrue && kind != OptionValueKind::SetsFalse;
}

// One sub-command: its word, the edit it makes and its options.
struct EditSubcommand {
    std::string_view word;
    std::string_view edit;
    std::span<const EditOption> options;
};

// The rows of a group word: "pdf" (redact only; pages, split and merge take the PDF options),
// "video", "audio", "image"; every other group word gets the single row `change` of metadata.
std::span<const EditSubcommand> edit_subcommand_table(std::string_view group);

// The row of a sub-command word of a group, or null.
const EditSubcommand* find_edit_subcommand(std::string_view group, std::string_view word);

// The option of a row by its flag, or null.
const EditOption* find_edit_option(const EditSubcommand& row, std::string_view flag);

// The row of a sub-command word, or the message "no GROUP edit `WORD`: WORD, WORD, ..." that
// lists the words of the group.
std::expected<const EditSubcommand*, std::string> edit_subcommand_or_error(std::string_view group,
                                                                           std::string_view word);

}  // namespace quintavel::cli
