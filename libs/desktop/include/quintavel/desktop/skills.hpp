// Agent skills: short Markdown guides (one SKILL.md per skill) that tell an AI agent when and how
// to use Quintavel's MCP tools or quintavel-cli, installed into the two skill folders agents read:
// ".agents/skills" in the home folder and "skills" in the Claude configuration folder.
//
// Inside a skill root nothing is followed: a skill folder that is a symbolic link is refused when
// installing and passed over when removing, and a SKILL.md that is a link is replaced (installing)
// or never counts as ours (removing, checking).
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::desktop {

// One skill: its folder name and the whole content of its SKILL.md (UTF-8, lines ended by a
// single line feed, a final line feed, no tabs).
struct Skill {
    std::string_view name;
    std::string_view text;
};

inline constexpr std::size_t SKILL_COUNT = 9;

// The built-in skills, in table order: "quintavel", "quintavel-recipes", "quintavel-convert",
// "quintavel-compress", "quintavel-strip-metadata", "quintavel-pdf", "quintavel-video",
// "quintavel-audio", "quintavel-image".
extern const std::array<Skill, SKILL_COUNT> SKILLS;

// The file name every skill's guide has inside its folder.
inline constexpr std::string_view SKILL_FILE_NAME = "SKILL.md";

// The Claude configuration folder: CLAUDE_CONFIG_DIR's folder when given, else ".claude" in home.
std::filesystem::path claude_folder(const std::filesystem::path& home,
                                    const std::optional<std::filesystem::path>& claude_config);

// The two skill roots in order: ".agents/skills" in home, then "skills" in the Claude folder.
std::array<std::filesystem::path, 2> skill_roots(const std::filesystem::path& home,
                                                 const std::optional<std::filesystem::path>& claude_config);

// Writes every skill's SKILL.md into both roots (folders made as needed, any file there
// replaced); the two roots written to, or the error text "SKILL FOLDER: MESSAGE". Files written
// before a failure stay.
std::expected<std::vector<std::filesystem::path>, std::string> install_skills(
    const std::filesystem::path& home, const std::optional<std::filesystem::path>& claude_config);

// Deletes every SKILL.md of both roots that still holds exactly the built-in text, and each
// skill folder that is empty afterwards; files the user changed (and their folders) stay. The
// error text "SKILL FOLDER: MESSAGE" when a deletion fails.
std::expected<void, std::string> remove_skills(const std::filesystem::path& home,
                                               const std::optional<std::filesystem::path>& claude_config);

// True when all nine SKILL.md files of the Claude root hold exactly the built-in texts.
bool skills_installed(const std::filesystem::path& home, const std::optional<std::filesystem::path>& claude_config);

}  // namespace quintavel::desktop
