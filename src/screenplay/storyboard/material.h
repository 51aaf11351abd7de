// The material of one screenplay episode as every storyboard operation sees
// it: its headed scenes with numbered blocks, the people of each scene with
// their card texts as of the episode, a location hint from the place cards,
// and the two fingerprints that tell a stored storyboard is stale. Built
// afresh on each call, read-only, never stored.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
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
#include "script/scene_slices.h"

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

// The scenes of a material, read as a vector of them: each is held shared,
// so a material built again after an edit shares the scenes it keeps with
// the one before instead of copying them.
class SceneList {
 public:
  using Shared = std::shared_ptr<const SceneMaterial>;
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SceneMaterial;
    using difference_type = std::ptrdiff_t;
    using reference = const SceneMaterial&;
    using pointer = const SceneMaterial*;
    const_iterator() = default;
    explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}
    reference operator*() const { return **at_; }
    pointer operator->() const { return at_->get(); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      auto was = *this;
      ++at_;
      return was;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    std::vector<Shared>::const_iterator at_;
  };
  using iterator = const_iterator;

  SceneList() = default;
  SceneList(std::initializer_list<SceneMaterial> scenes) {
    for (const auto& s : scenes) push_back(s);
  }
  SceneList(const std::vector<SceneMaterial>& scenes) {  // NOLINT: read as the vector it was
    for (const auto& s : scenes) push_back(s);
  }
  const_iterator begin() const { return const_iterator(scenes_.begin()); }
  const_iterator end() const { return const_iterator(scenes_.end()); }
  std::size_t size() const { return scenes_.size(); }
  bool empty() const { return scenes_.empty(); }
  const SceneMaterial& operator[](std::size_t i) const { return *scenes_[i]; }
  const SceneMaterial& front() const { return *scenes_.front(); }
  const SceneMaterial& back() const { return *scenes_.back(); }
  const Shared& shared(std::size_t i) const { return scenes_[i]; }
  void push_back(SceneMaterial s) {
    scenes_.push_back(std::make_shared<const SceneMaterial>(std::move(s)));
  }
  void push_back(Shared s) { scenes_.push_back(std::move(s)); }
  void reserve(std::size_t n) { scenes_.reserve(n); }
  void clear() { scenes_.clear(); }

 private:
  std::vector<Shared> scenes_;
};

struct EpisodeMaterial {
  std::int64_t chapter_id = 0;
  std::string label;
  SceneList scenes;
  std::string source_hash;  // "card-fields-v1:" + 16 hex digits
  NameResolver names;
};

// [title, [[id, scene_hash, people, locationHint], …]] written compactly.
std::string serialize_episode_material(std::string_view title, const SceneList& scenes);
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
// element (in step with the material's scenes), and the slices of the
// stored text the scenes were read from with each one's scene, when read
// slice by slice.
struct MaterialSource {
  std::uint64_t ordinal = 0;
  std::string title;
  std::shared_ptr<const MaterialCards> cards;
  std::vector<std::shared_ptr<const script::Scene>> scenes;
  std::vector<std::shared_ptr<const std::string>> scene_texts;
  // The names each scene brings that are no name or alias on the cards.
  std::vector<std::vector<std::string>> scene_names;
  // The state of the source hash after the label and after each scene's
  // text: a build after an edit hashes on from the first text that changed.
  std::uint64_t label_state = 0;
  std::vector<std::uint64_t> hash_states;
  script::SceneSlices slices;
  std::vector<std::shared_ptr<const script::Scene>> slice_scenes;  // in step with slices
};
struct BuiltMaterial {
  EpisodeMaterial material;
  MaterialSource source;
};
// What the caller knows has not changed since `last` was built.
struct SinceBuilt {
  bool script = false;      // no row of the chapters, drafts, volumes or adaptations
  bool cards = false;       // no row of the cards, their aliases, fields and links
  bool card_names = false;  // no row of the cards themselves, their aliases or types
};
// load_episode_material, with what it was built from; a scene whose script
// form and place are those of `last`'s, with the same names and aliases on
// the cards and the same field texts on the cards of its people and places,
// is taken from `last` as it was. What `since` vouches for is taken from
// `last` unread. `by_slices`: the stored text is read slice by slice, so the
// next build reads again only the slices whose bytes changed (and shares
// `last`'s scenes of the others); else it is read whole.
std::expected<BuiltMaterial, AppError> build_episode_material(
    db::Connection& conn, std::int64_t draft_id, std::int64_t chapter_id,
    const BuiltMaterial* last = nullptr, SinceBuilt since = {}, bool by_slices = true);

}  // namespace quillstead::screenplay::storyboard
