// The material of one screenplay episode as every storyboard operation sees
// it: its headed scenes with numbered blocks, the people of each scene with
// their card texts as of the episode, a location hint from the place cards,
// and the two fingerprints that tell a stored storyboard is stale. Built
// afresh on each call, read-only, never stored.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/catalogue.h"
#include "screenplay/storyboard/records.h"
#include "script/scene_blocks.h"

namespace quillstead::screenplay::storyboard {

// (card id, field key) → the field's text as of the episode.
using CardFieldMap = std::map<std::pair<std::int64_t, std::string>, std::string, std::less<>>;

// The value trimmed; empty when the card has no such field.
std::string lookup_card_field(const CardFieldMap& fields, std::int64_t card, std::string_view key);

struct PlaceMatch {
  std::size_t length = 0;  // bytes of the longest name or alias found
  std::string traits;      // the card's "特点", trimmed (may be empty)
};
// Names and aliases of one character never match.
std::optional<PlaceMatch> match_place_card(std::string_view text, const CardFieldMap& fields,
                                           const lore::EntitySummary& card);

struct NameResolver {
  std::map<std::string, std::string, std::less<>> canonical;  // name or alias → person name
  std::vector<std::string> names;  // keys of two characters or more, longest first
  void rebuild_names();
};

// The next name in `rest` (leftmost; the longer at one start; the earlier
// in the list among equals), mapped through `canonical`; `rest` moves behind
// it. None when no name occurs.
std::optional<std::string> find_first_name(const NameResolver& names, std::string_view& rest);

enum class BlockKind { Action, Speech, CaptionInfo, Flash, Transition };
std::string_view block_kind_word(BlockKind kind);

struct MaterialBlock {
  std::uint64_t number = 0;  // 1-based among all blocks of the script scene
  BlockKind kind = BlockKind::Action;
  std::string text;
  std::optional<Line> line;  // speech blocks only
  bool memory = false;
};

struct SceneMaterial {
  std::string id;
  std::string heading;  // the place label
  std::string number;   // "{episode}-{scene}"
  std::vector<Person> people;
  std::string location_hint;
  std::vector<MaterialBlock> blocks;
  std::string scene_hash;
};

struct EpisodeMaterial {
  std::int64_t chapter_id = 0;
  std::string label;
  std::vector<SceneMaterial> scenes;
  std::string source_hash;  // "card-fields-v1:" + 16 hex digits
  NameResolver names;
};

// [title, [[id, scene_hash, people, locationHint], …]] written compactly.
std::string serialize_episode_material(std::string_view title,
                                       const std::vector<SceneMaterial>& scenes);
// Each person's written text, kept for the scenes after: most people come
// back scene after scene.
class PersonTexts {
 public:
  std::string_view text(const Person& p);

 private:
  std::unordered_map<std::string, std::pair<Person, std::string>> by_name_;
};
// One scene's element of that text, [id, scene_hash, people, locationHint];
// the whole text is the title and these joined, so a kept scene keeps its.
std::string serialize_scene_material(const SceneMaterial& scene, PersonTexts* people = nullptr);
std::string join_episode_material(std::string_view title, const std::vector<std::string>& scenes);

// "请选择一份剧本稿" for a novel draft, BookChanged for an episode of another
// draft, ChapterNotFound for one not among the draft's live chapters; the
// failures of the reads otherwise.
std::expected<EpisodeMaterial, AppError> load_episode_material(db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               std::int64_t chapter_id);

// The cards as of an episode, as the material reads them; shared by the
// materials built while no card row and no chapter order changed.
struct MaterialCards;

// What a material was built from besides its rows: the episode's place and
// title, the cards as of it and each headed scene's script form and written
// element (in step with the material's scenes).
struct MaterialSource {
  std::uint64_t ordinal = 0;
  std::string title;
  std::shared_ptr<const MaterialCards> cards;
  std::shared_ptr<const std::vector<script::Scene>> scenes;
  std::vector<std::string> scene_texts;
};
struct BuiltMaterial {
  EpisodeMaterial material;
  MaterialSource source;
};
// What the caller knows has not changed since `last` was built.
struct SinceBuilt {
  bool script = false;  // no row of the chapters, drafts, volumes or adaptations
  bool cards = false;   // no row of the cards, their aliases, fields and links
};
// load_episode_material, with what it was built from; a scene whose script
// form and place are those of `last`'s, with the same names and aliases on
// the cards and the same field texts on the cards of its people and places,
// is taken from `last` as it was. What `since` vouches for is taken from
// `last` unread.
std::expected<BuiltMaterial, AppError> build_episode_material(db::Connection& conn,
                                                              std::int64_t draft_id,
                                                              std::int64_t chapter_id,
                                                              const BuiltMaterial* last = nullptr,
                                                              SinceBuilt since = {});

}  // namespace quillstead::screenplay::storyboard
