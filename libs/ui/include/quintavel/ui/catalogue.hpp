// The message catalogue of the windows: 540 messages, each in the eleven interface languages.
// Every text from a language table is shown through `mac_key_names`, which names the ring keys
// the way the keyboard of the running system labels them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/ui/message_ids.hpp"

namespace quintavel::ui {

using desktop::UiLanguage;

// A message is named by a `MessageId` (message_ids.hpp), a row of the catalogue, 0 to 539.
inline constexpr std::size_t MESSAGE_COUNT = 540;

// The titles of the three rings, in ring order.
inline constexpr std::array<MessageId, 3> RING_TITLES = {MessageId::Convert, MessageId::Tools, MessageId::Actions};

// The row number of a message.
constexpr std::uint16_t message_number(MessageId id) { return static_cast<std::uint16_t>(id); }

// The stored text of the message in the language (two table reads, no allocation). Ids past the
// catalogue give the empty text. The result still holds the key names as stored.
std::string_view catalogue_message(UiLanguage language, MessageId id);

// The text with the ring keys named as the keyboard labels them. The stored texts name them as on
// a PC keyboard ("Ctrl", "Strg", "Alt"), so on Linux every text comes back as itself. On a Mac the
// whole words "Ctrl" and "Strg" are shown as "⌘ Command" and "Alt" as "⌃ Control"; only for texts
// that live as long as the process (the static language tables): a rewritten text is built once
// and kept by the text's address, and a text without those byte strings comes back as itself.
std::string_view mac_key_names(std::string_view text);

// `catalogue_message`, then `mac_key_names`, then every "{n}" replaced by the value text.
std::string catalogue_message_with(UiLanguage language, MessageId id, std::string_view value);
// `catalogue_message`, then `mac_key_names`, then every "{n}" replaced by the number in decimal.
std::string catalogue_message_n(UiLanguage language, MessageId id, std::uint64_t n);

namespace detail {
// The Mac's rewriting of the key words, whatever the running system.
std::string rewrite_mac_key_names(std::string_view text);
}  // namespace detail

}  // namespace quintavel::ui
