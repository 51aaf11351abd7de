// A screenplay episode or a whole draft as one export text, in Fountain,
// plain text or Markdown: the title, for a draft the logline and the people's
// biographies and one heading per episode, then each scene's heading, cast
// line and blocks. Pure; every line ends with a lone LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lore/biography.h"
#include "platform/export_target.h"
#include "screenplay/cast.h"
#include "script/scene_blocks.h"

namespace quillstead::screenplay {

using ScreenplayFormat = platform::ExportFormat;

// The folded title as the format's title line, with a blank line after it.
std::string screenplay_title_line(ScreenplayFormat format, std::string_view title);

// The printable form of a marker line; any other line as it is.
std::string marker_display_text(std::string_view line);

// Appends the scenes of episode `episode`, numbered from 1 on. `deeper_headings`
// makes Markdown scene headings third-level; `numbered_cast` numbers the names
// of each cast line.
void render_screenplay(std::string& out, ScreenplayFormat format,
                       const std::vector<script::Scene>& scenes, std::uint64_t episode,
                       const NamesById& names, bool deeper_headings, bool numbered_cast);

std::string render_episode_screenplay(ScreenplayFormat format, std::string_view title,
                                      const std::vector<script::Scene>& scenes,
                                      std::uint64_t episode, const NamesById& names);

struct EpisodeToRender {
  std::string title;
  std::vector<script::Scene> scenes;
};

struct PlanPersonToRender {
  std::string name;
  lore::Biography biography;
};

// What a whole draft shows of its plan: the logline and the people's biographies.
struct PlanToRender {
  std::string logline;
  std::vector<PlanPersonToRender> people;
  lore::BiographyLayout layout;
};

// One line per section with filled, shown items: "外在：身份 书生；性格 多疑".
std::vector<std::string> biography_section_lines(const lore::Biography& biography,
                                                 const lore::BiographyLayout& layout);

// "第{i}集 · {rest}" unless the title already opens with the episode's label.
std::string draft_episode_heading(std::uint64_t episode, std::string_view title);

// A whole draft's text in pieces: its head (the title line and the plan's
// block), then each episode appended in turn, numbered from 1.
std::string draft_screenplay_head(ScreenplayFormat format, std::string_view title,
                                  const PlanToRender* plan);
void append_draft_episode(std::string& out, ScreenplayFormat format, std::uint64_t episode,
                          std::string_view title, const std::vector<script::Scene>& scenes,
                          const NamesById& names);
// The same from a chapter's text and its stored line records (nullopt for
// none), as script_scene_blocks would group them after sync_script_lines,
// without the scenes in between.
void append_draft_episode_stored(std::string& out, ScreenplayFormat format, std::uint64_t episode,
                                 std::string_view title, std::string_view text,
                                 std::optional<std::string_view> stored, const NamesById& names);

// The episodes are numbered 1, 2, … in the order given.
std::string render_draft_screenplay(ScreenplayFormat format, std::string_view title,
                                    const std::vector<EpisodeToRender>& episodes,
                                    const NamesById& names, const PlanToRender* plan);

}  // namespace quillstead::screenplay
