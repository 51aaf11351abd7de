/*
 * Turns a draft's live chapters into numbered scene lists. The loader reads the card names into
 * one map, then walks the chapters in order, reads an episode's record and passes its blocks one
 * by one to the converter, which yields a labelled scene or drops the block. A failed read ends
 * the whole load with that error, so a caller gets no partial list.
 */
#include "script_weave/episode_scenes.h"

#include "chapters/catalogue.h"
#include "lore/catalogue.h"
#include "text/utf8.h"

namespace quillstead::ai::script_weave {

std::string scene_place_label(std::string_view location, const std::optional<HeadingSlug>& slug) {
  if (!slug) return std::string(location);
  std::string out = slug->time + "/" + slug->place;
  if (!location.empty()) {
    out += ' ';
    out += location;
  }
  return out;
}

std::optional<EpisodeScene> episode_scene_from_block(const script::Scene& block,
                                                     std::uint64_t ordinal, std::size_t kept,
                                                     const CardNames& names) {
  if (!block.slug && text::trim_white(block.heading).empty()) return std::nullopt;
  EpisodeScene scene;
  scene.id = block.id;
  scene.label = std::to_string(ordinal) + "-" + std::to_string(kept + 1) + " " +
                scene_place_label(block.heading, block.slug);
  scene.place = block.heading;
  // Keeps the cast's order and its repeats. An entry is either a name, taken as it is, or a card
  // id looked up in `names`; an id without an entry there is left out and raises no error.
  for (const auto& ref : block.cast) {
    if (const auto* name = std::get_if<std::string>(&ref)) {
      scene.people.push_back(*name);
    } else if (auto card = names.find(std::get<std::int64_t>(ref)); card != names.end()) {
      scene.people.push_back(card->second);
    }
  }
  return scene;
}

std::expected<std::vector<LoadedEpisode>, AppError> load_episodes_with_scenes(
    db::Connection& conn, std::int64_t draft_id) {
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  CardNames names;
  for (auto& c : *cards) names.emplace(c.id, std::move(c.name));
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));

  std::vector<LoadedEpisode> out;
  out.reserve(chapters->size());
  for (std::size_t i = 0; i < chapters->size(); ++i) {
    auto record = script::load_script_episode(conn, (*chapters)[i].id, false);
    if (!record) return std::unexpected(std::move(record.error()));
    EpisodeScenes episode{(*chapters)[i].id, i + 1, {}};
    // The converter gets the count of scenes kept so far, not the block's index, so the numbers
    // have no gaps: when the second of three blocks in episode 3 is dropped, the other two become
    // 3-1 and 3-2.
    for (const auto& block : record->scenes)
      if (auto scene = episode_scene_from_block(block, i + 1, episode.scenes.size(), names))
        episode.scenes.push_back(std::move(*scene));
    // The record may be moved only now, since the loop above reads its blocks.
    out.push_back({std::move(*record), std::move(episode)});
  }
  return out;
}

std::expected<std::vector<EpisodeScenes>, AppError> load_episode_scenes(db::Connection& conn,
                                                                        std::int64_t draft_id) {
  auto loaded = load_episodes_with_scenes(conn, draft_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<EpisodeScenes> out;
  out.reserve(loaded->size());
  for (auto& e : *loaded) out.push_back(std::move(e.scenes));
  return out;
}

}  // namespace quillstead::ai::script_weave
