#include "script_weave/episode_scenes.h"

#include <unordered_map>

#include "chapters/catalogue.h"
#include "chapters/script_scenes.h"
#include "lore/catalogue.h"
#include "script/conversion_undo.h"
#include "script/rebuild.h"
#include "text/utf8.h"

namespace quillstead::ai::script_weave {

namespace {

struct ChapterText {
  std::string content;
  std::optional<std::string> lines;
};

}  // namespace

std::string scene_place_label(std::string_view location, const std::optional<HeadingSlug>& slug) {
  if (!slug) return std::string(location);
  std::string out = slug->first + "/" + slug->second;
  if (!location.empty()) {
    out += ' ';
    out += location;
  }
  return out;
}

std::expected<std::vector<EpisodeScenes>, AppError> list_script_episodes(db::Connection& conn,
                                                                         std::int64_t draft_id) {
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  std::unordered_map<std::int64_t, std::string> names;
  for (auto& c : *cards) names.emplace(c.id, std::move(c.name));
  auto episodes = chapters::find_live_chapters(conn, draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));

  // The texts in one pass; the episode load below only vouches for them.
  std::unordered_map<std::int64_t, ChapterText> texts;
  auto read = db::for_each_row(
      conn, "SELECT id,content,script_lines FROM live_chapters WHERE draft_id=?1",
      [&](const db::Statement& row) {
        texts[row.int64(0)] = {row.optional_text(1).value_or(""), row.optional_text(2)};
      },
      draft_id);
  if (!read) return std::unexpected(std::move(read.error()));

  std::vector<EpisodeScenes> out;
  out.reserve(episodes->size());
  for (std::size_t i = 0; i < episodes->size(); ++i) {
    const std::int64_t id = (*episodes)[i].id;
    if (auto checked = script::load_script_episode(conn, id); !checked)
      return std::unexpected(std::move(checked.error()));
    EpisodeScenes episode{id, i + 1, {}};
    const ChapterText& text = texts[id];
    const auto lines = chapters::script_lines_in_step(text.content, text.lines);
    const auto rows = script::split_lines(text.content);
    // Only headings open a scene; lines before the first make a block with
    // no slug and no location, which is never usable.
    for (std::size_t k = 0; k < rows.size() && k < lines.size(); ++k) {
      const auto& line = lines[k];
      if (!line.detail || line.k != script::LineKind::Heading || !line.sid) continue;
      std::optional<HeadingSlug> slug;
      if (line.hf == 1)
        slug = script::parse_scene_slug(line.tm.value_or("日"), line.ie.value_or("内"));
      const std::string_view location = rows[k];
      if (!slug && text::trim_white(location).empty()) continue;
      EpisodeScene scene;
      scene.id = *line.sid;
      scene.label = std::to_string(i + 1) + "-" + std::to_string(episode.scenes.size() + 1) + " " +
                    scene_place_label(location, slug);
      scene.place = std::string(location);
      for (const auto& ref : line.cs.value_or(std::vector<script::CastRef>{})) {
        if (const auto* name = std::get_if<std::string>(&ref)) {
          scene.people.push_back(*name);
        } else if (auto card = names.find(std::get<std::int64_t>(ref)); card != names.end()) {
          scene.people.push_back(card->second);
        }
      }
      episode.scenes.push_back(std::move(scene));
    }
    out.push_back(std::move(episode));
  }
  return out;
}

}  // namespace quillstead::ai::script_weave
