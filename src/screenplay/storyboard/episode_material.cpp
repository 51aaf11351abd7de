// load_episode_material: the episode, its cards as of the episode and the
// two fingerprints.
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "chapters/catalogue.h"
#include "json/writer.h"
#include "lore_sync/snapshot.h"
#include "screenplay/cast.h"
#include "screenplay/storyboard/material.h"
#include "script/conversion_undo.h"
#include "script/heading.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "script_weave/episode_scenes.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::screenplay::storyboard {

namespace {

using script::BlockType;

// Holds pointers and views besides its own data: `places` points into the catalogue, and the last
// map's views point into names.canonical. The catalogue must outlive it, and names.canonical must
// not change once the views are taken.
struct Cards {
  CardFieldMap fields;
  NamesById name_of;                                    // person id → name
  std::unordered_map<std::string, std::int64_t> id_of;  // person name → id
  std::vector<const lore::EntitySummary*> places;       // catalogue order
  NameResolver names;
  // names.canonical hashed, built once: every speech line looks its speaker up.
  std::unordered_map<std::string_view, std::string_view> canonical;
};

Cards read_cards(const std::vector<lore::EntitySummary>& catalogue,
                 const std::vector<facts::FactRow>& rows) {
  Cards c;
  for (const auto& row : rows) {
    // Rows that point at another entity are skipped, and of the rest only four fields are kept.
    // When a field occurs twice for one entity, the later row wins.
    if (row.target_id) continue;
    if (row.key == "外貌" || row.key == "身份" || row.key == "年龄" || row.key == "特点")
      c.fields.insert_or_assign({row.entity_id, row.key}, row.value);
  }
  std::set<std::string, std::less<>> person_names;
  for (const auto& e : catalogue) {
    if (e.type == "place") c.places.push_back(&e);
    if (e.type != "person") continue;
    c.name_of.emplace(e.id, e.name);
    // Two persons with the same name both stay in name_of, which is keyed by id, but here the
    // later one in the catalogue takes the name.
    c.id_of.insert_or_assign(e.name, e.id);
    person_names.insert(e.name);
    c.names.canonical.insert_or_assign(e.name, e.name);
  }
  // An alias two differently named persons carry stands for neither.
  std::map<std::string, std::string> alias_of;
  std::set<std::string> shared;
  for (const auto& e : catalogue) {
    if (e.type != "person") continue;
    for (const auto& alias : e.aliases) {
      // A person's own name outranks an alias: if one person is called "A" and another has the
      // alias "A", the name keeps its owner. This needs person_names complete, hence the second
      // pass over the catalogue.
      if (alias.empty() || person_names.contains(alias)) continue;
      auto [it, fresh] = alias_of.emplace(alias, e.name);
      // Aliases are only marked here and left out afterwards, so a third bearer cannot bring one
      // back. Two persons of the same name who share an alias do not conflict.
      if (!fresh && it->second != e.name) shared.insert(alias);
    }
  }
  for (auto& [alias, name] : alias_of)
    if (!shared.contains(alias)) c.names.canonical.emplace(alias, name);
  // Both derived lookups are built after the last insertion into names.canonical, since they would
  // miss entries added later.
  c.names.rebuild_names();
  c.canonical.reserve(c.names.canonical.size());
  for (const auto& [key, name] : c.names.canonical) c.canonical.emplace(key, name);
  return c;
}

// Maps a name or alias to the person's card name. A name the cards do not know comes back trimmed
// but otherwise as written, so it can still serve as a speaker.
std::string canonical_name(const Cards& cards, std::string_view name) {
  const std::string_view trimmed = text::trim_white(name);
  if (auto it = cards.canonical.find(trimmed); it != cards.canonical.end())
    return std::string(it->second);
  return std::string(trimmed);
}

// What parse_speech_line reads of a line, read as views: only the line's
// own strings are built.
std::optional<MaterialBlock> speech_block(const script::Block& b, std::string_view text,
                                          const Cards& cards) {
  std::string scratch;
  const auto speaker_view = script::view_speaker(text, scratch);
  std::string_view speaker = speaker_view.name;
  // A linked entity with a known person card overrides the name written in the line, so a renamed
  // person is still recognised. An id without such a card leaves the written name in force.
  if (b.entity_id)
    if (auto it = cards.name_of.find(*b.entity_id); it != cards.name_of.end()) speaker = it->second;
  if (text::is_blank(speaker)) return std::nullopt;
  Line line;
  line.speaker = canonical_name(cards, speaker);
  // The speaker's remarks, then the bracketed runs of the words.
  bool any_cue = false;
  // Collects remarks from both sides of the colon into one string with "，" between them, the
  // speaker's first because that part is walked first.
  auto cue = [&](std::string_view c) {
    if (any_cue) line.cue += "，";
    line.cue += c;
    any_cue = true;
  };
  script::for_each_parenthetical(speaker_view.part, [&](const script::ParenRun& run) {
    if (!run.bracketed) return;
    std::string_view ignored;
    const auto note = script::speaker_remark(
        script::bracket_inner(speaker_view.part.substr(run.start, run.end - run.start)), ignored);
    if (!note.empty()) cue(note);
  });
  if (speaker_view.colon) {
    const std::string_view spoken =
        text.substr(speaker_view.colon->first + speaker_view.colon->second);
    // The plain runs joined: a view of the words while there is one.
    std::string_view words;
    // One plain run is kept as a view, and a joined string is built only from the second on. For
    // "a(b)c(d)e" the runs a, c and e give "ace", while b and d go to the cue.
    std::size_t pieces = 0;
    std::string joined;
    script::for_each_parenthetical(spoken, [&](const script::ParenRun& run) {
      const std::string_view piece = spoken.substr(run.start, run.end - run.start);
      if (run.bracketed) {
        cue(script::bracket_inner(piece));
        return;
      }
      if (pieces == 1) joined.assign(words);
      if (pieces == 0)
        words = piece;
      else
        joined += piece;
      ++pieces;
    });
    line.text = std::string(text::trim_white(pieces > 1 ? std::string_view(joined) : words));
  }
  if (!speaker_view.voice.empty()) line.voice = std::string(speaker_view.voice);
  MaterialBlock out;
  out.kind = BlockKind::Speech;
  out.line = std::move(line);
  return out;
}

// Returns nothing for a block without usable text. `memory` belongs to the caller and carries the
// flashback state from block to block; the number and memory flag in the returned block are
// placeholders that scene_material overwrites.
std::optional<MaterialBlock> material_block(const script::Block& b, const Cards& cards,
                                            bool& memory) {
  const std::string_view text = text::trim_white(b.text);
  if (text.empty()) return std::nullopt;
  auto caption = [](std::string_view rest) -> std::optional<MaterialBlock> {
    auto t = text::trim_white(rest);
    if (t.empty()) return std::nullopt;
    return MaterialBlock{0, BlockKind::CaptionInfo, std::string(t), std::nullopt, false};
  };
  switch (b.type) {
    case BlockType::Speech:
      return speech_block(b, text, cards);
    case BlockType::Flash: {
      auto marker = script::parse_marker_line(text);
      if (marker && marker->label == "字幕") return caption(marker->text);
      if (marker) {
        // The state changes before the block is returned, so the marker that opens a flashback is
        // itself flagged as memory and the one that closes it is not. Other markers leave the
        // state alone.
        if (marker->label.starts_with("闪回")) memory = true;
        if (marker->label == "切回" || marker->label == "闪出") memory = false;
      }
      return MaterialBlock{0, BlockKind::Flash, std::string(text), std::nullopt, false};
    }
    case BlockType::Transition:
      return MaterialBlock{0, BlockKind::Transition, std::string(text), std::nullopt, false};
    case BlockType::Plain:
    case BlockType::Action:
      break;
  }
  // Plain and action blocks can also hold a caption, written with a full-width or an ASCII colon.
  // With nothing after the colon the block is dropped, not kept as action.
  for (std::string_view head : {std::string_view("字幕："), std::string_view("字幕:")})
    if (text.starts_with(head)) return caption(text.substr(head.size()));
  return MaterialBlock{0, BlockKind::Action, std::string(text), std::nullopt, false};
}

// Names the resolver knows, of two characters or more, are compared with the names it finds in the
// text. Others are looked for as a plain substring.
bool mentioned(const NameResolver& names, std::string_view name, std::string_view text) {
  if (names.canonical.contains(std::string(name)) && text::char_count(name) >= 2) {
    // The loop moves forward only because find_first_name advances `rest`; it ends when no further
    // name is found.
    std::string_view rest = text;
    while (auto found = find_first_name(names, rest))
      if (*found == name) return true;
    return false;
  }
  return text.find(name) != std::string_view::npos;
}

// Each speaker of the scene: whether every line of theirs is off screen.
std::unordered_map<std::string_view, bool> speakers_off_screen(const SceneMaterial& s) {
  // The keys are views into the speakers stored in s.blocks, so the map is valid only while those
  // blocks stay unchanged.
  std::unordered_map<std::string_view, bool> out;
  for (const auto& b : s.blocks) {
    if (!b.line) continue;
    const bool off = b.line->voice == "OS";
    auto [it, fresh] = out.emplace(b.line->speaker, off);
    // One line without the "OS" voice is enough to clear the flag for good: OS, normal, OS gives
    // true, false, false.
    if (!fresh) it->second = it->second && off;
  }
  return out;
}

// Heard only off screen and never named in the picture: not in the scene.
bool only_off_screen(const SceneMaterial& s, const std::unordered_map<std::string_view, bool>& off,
                     const NameResolver& names, std::string_view name) {
  // A name with no lines at all is not in the map and therefore stays in the scene. The cheap
  // lookup also spares the text scan for anyone heard in the picture.
  if (auto it = off.find(name); it == off.end() || !it->second) return false;
  for (const auto& b : s.blocks)
    if ((b.kind == BlockKind::Action || b.kind == BlockKind::Flash) &&
        mentioned(names, name, b.text))
      return false;
  return true;
}

// Fills s.people from the scene's cast first and then from speakers not yet taken, which fixes
// their order. It reads s.blocks, so the blocks must be complete. `known` is shared by the scenes
// of one build, so a person's card fields are looked up once per name.
void scene_people(SceneMaterial& s, const script::Scene& scene, const Cards& cards,
                  std::unordered_map<std::string, Person>& known) {
  std::vector<std::string> names;
  // Room for every candidate, so the views of `taken` stay valid.
  names.reserve(scene.cast.size() + s.blocks.size());
  std::unordered_set<std::string_view> taken;
  taken.reserve(names.capacity());
  // Most scenes have no line heard off screen: nobody is looked up then.
  const bool any_os = std::ranges::any_of(
      s.blocks, [](const MaterialBlock& b) { return b.line && b.line->voice == "OS"; });
  const auto off = any_os ? speakers_off_screen(s) : std::unordered_map<std::string_view, bool>{};
  const bool any_off = std::ranges::any_of(off, [](const auto& o) { return o.second; });
  auto take = [&](std::string name) {
    if (taken.contains(name)) return;
    if (any_off && only_off_screen(s, off, cards.names, name)) return;
    names.push_back(std::move(name));
    // The view is taken from the stored string, because the parameter has been moved from and ends
    // with the call.
    taken.insert(names.back());
  };
  for (const auto& raw : map_cast_entries(scene, cards.name_of)) take(canonical_name(cards, raw));
  // Speakers are resolved already when their blocks are read.
  for (const auto& b : s.blocks)
    if (b.line && b.line->voice != "OS" && !taken.contains(b.line->speaker)) take(b.line->speaker);
  s.people.reserve(names.size());
  for (auto& name : names) {
    auto it = known.find(name);
    if (it == known.end()) {
      Person p;
      // A person without a card still becomes a Person, with a name but no entity id and no card
      // fields.
      if (auto id = cards.id_of.find(name); id != cards.id_of.end()) {
        p.entity_id = id->second;
        p.appearance = lookup_card_field(cards.fields, id->second, "外貌");
        p.identity = lookup_card_field(cards.fields, id->second, "身份");
        p.age = lookup_card_field(cards.fields, id->second, "年龄");
      }
      p.name = name;
      // The name moves into the key only after p.name has its copy; `taken` views these strings
      // and is not used from here on.
      it = known.emplace(std::move(name), std::move(p)).first;
    }
    s.people.push_back(it->second);
  }
}

// Returns the traits of the place card with the longest match on the heading, or an empty string
// when none matches.
std::string scene_location_hint(std::string_view heading, const Cards& cards) {
  std::size_t best = 0;
  std::string hint;
  for (const auto* place : cards.places) {
    auto m = match_place_card(heading, cards.fields, *place);
    // A card without traits is passed over, so it cannot hide a shorter match that has some. On
    // equal length the later card wins: lengths 2, 4, 4 give the third card's traits.
    if (!m || m->traits.empty() || m->length < best) continue;
    best = m->length;
    hint = std::move(m->traits);
  }
  return hint;
}

// These words are hashed into the scene fingerprint, so altering one changes the hash of each
// scene with such a block.
std::string_view block_type_word(BlockType t) {
  switch (t) {
    case BlockType::Plain:
      return "plain";
    case BlockType::Action:
      return "action";
    case BlockType::Speech:
      return "speech";
    case BlockType::Flash:
      return "flash";
    case BlockType::Transition:
      return "transition";
  }
  return "plain";
}

// The fingerprint of [heading, slug, cast, [[type, text, entityId], …]] as
// compact JSON, hashed a block at a time as it is written: the whole text
// is never held.
std::string scene_fingerprint(const script::Scene& scene) {
  json::TextWriter head;
  head.begin_array();
  head.string(scene.heading);
  std::optional<std::pair<std::string, std::string>> slug;
  if (scene.slug) slug.emplace(scene.slug->time, scene.slug->place);
  script::write_scene_slug(head, slug);
  script::write_cast_refs(head, scene.cast);
  // The outer array is left open on purpose: its closing bracket is hashed last, after the blocks.
  // Passing the state on to the next call gives the same hash as one pass over the joined text.
  std::uint64_t state = text::fnv1a64(head.text(), text::fingerprint_basis());
  std::string piece;
  piece.reserve(256);
  piece = ",[";
  for (std::size_t i = 0; i < scene.blocks.size(); ++i) {
    const auto& b = scene.blocks[i];
    if (i) piece += ',';
    piece += "[\"";
    piece += block_type_word(b.type);
    piece += "\",";
    json::append_json_string(piece, b.text);
    piece += ',';
    if (b.entity_id)
      json::append_json_integer(piece, *b.entity_id);
    else
      piece += "null";
    piece += ']';
    state = text::fnv1a64(piece, state);
    piece.clear();
  }
  // With blocks, `piece` is empty by now and only "]]" is added. Without any, it still holds ",["
  // and the text ends in ",[]]", so both cases hash well-formed JSON.
  return text::hex16(text::fnv1a64(piece + "]]", state));
}

SceneMaterial scene_material(const script::Scene& scene, std::uint64_t ordinal,
                             std::size_t position, const Cards& cards,
                             std::unordered_map<std::string, Person>& known) {
  SceneMaterial s;
  s.id = scene.id;
  s.number = std::to_string(ordinal) + "-" + std::to_string(position);
  bool memory = false;
  std::uint64_t counter = 0;
  s.blocks.reserve(scene.blocks.size());
  for (const auto& b : scene.blocks) {
    // Counts dropped blocks too, so a number is the block's place in the script: if the second of
    // three blocks is blank, the others are numbered 1 and 3.
    ++counter;
    auto block = material_block(b, cards, memory);
    if (!block) continue;
    block->number = counter;
    block->memory = memory;
    s.blocks.push_back(std::move(*block));
  }
  // Has to follow the block loop, because the speakers and the off-screen test are read from
  // s.blocks.
  scene_people(s, scene, cards, known);
  s.location_hint = scene_location_hint(scene.heading, cards);
  s.heading = ai::script_weave::scene_place_label(scene.heading, scene.slug);
  s.scene_hash = scene_fingerprint(scene);
  return s;
}

// The cards whose field texts, as a scene reads them, differ between two maps.
std::unordered_set<std::int64_t> changed_cards(const CardFieldMap& before,
                                               const CardFieldMap& now) {
  std::unordered_set<std::int64_t> out;
  auto a = before.begin();
  auto b = now.begin();
  while (a != before.end() || b != now.end()) {
    // Walks both maps side by side, relying on their shared key order of entity id, then field. A
    // key found on one side only marks its entity as changed, so an added or removed field counts
    // like an edited one.
    if (b == now.end() || (a != before.end() && a->first < b->first)) {
      out.insert((a++)->first.first);
    } else if (a == before.end() || b->first < a->first) {
      out.insert((b++)->first.first);
    } else {
      if (a->second != b->second) out.insert(a->first.first);
      ++a;
      ++b;
    }
  }
  return out;
}

// People without an entity id are ignored, since nothing of theirs was read from a card field.
bool reads_changed_card(const SceneMaterial& s, const std::unordered_set<std::int64_t>& changed) {
  return std::ranges::any_of(
      s.people, [&](const Person& p) { return p.entity_id && changed.contains(*p.entity_id); });
}

// With ordinal 3, the title "归来" gives "第3集 · 归来" and a blank title gives just "第3集".
std::string episode_label(std::string_view title, std::uint64_t ordinal) {
  auto stripped = script::strip_ordinal_prefix(title, "集");
  // `rest` may be a view into `stripped`, which therefore has to be a named variable that lives as
  // long.
  auto rest = text::trim_white(stripped ? std::string_view(*stripped) : title);
  std::string label = "第" + std::to_string(ordinal) + "集";
  if (!rest.empty()) label.append(" · ").append(rest);
  return label;
}

}  // namespace

// One set of cards as of one episode, held through shared pointers to const so that successive
// builds can use the same object. The ordinal and the chapter order are kept to decide whether it
// still applies.
struct MaterialCards {
  std::uint64_t ordinal = 0;
  std::vector<std::int64_t> order;  // the draft's chapters, which date the card rows
  // Shared by the cards read again while no card's name, alias or type changed.
  std::shared_ptr<const std::vector<lore::EntitySummary>> catalogue;
  Cards cards;  // points into `catalogue`
};

namespace {

// The cards as of the episode at `ordinal`: `last`'s while no card row and
// no chapter order changed since.
db::Result<std::shared_ptr<const MaterialCards>> episode_cards(db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               std::uint64_t ordinal,
                                                               const BuiltMaterial* last,
                                                               SinceBuilt since) {
  const MaterialCards* was = last ? last->source.cards.get() : nullptr;
  const bool same_rows = was && since.cards && was->ordinal == ordinal;
  // Nothing needs to be queried when the script is unchanged as well. After a script change the
  // chapter order is read and compared, because the order decides which card rows count as of this
  // episode.
  if (same_rows && since.script) return last->source.cards;
  auto order = chapters::draft_chapter_ids(conn, draft_id);
  if (!order) return std::unexpected(std::move(order.error()));
  if (same_rows && *order == was->order) return last->source.cards;
  std::shared_ptr<const std::vector<lore::EntitySummary>> catalogue;
  // Only the field rows are read again when names, aliases and types are unchanged. Keeping the
  // same catalogue object also lets material_scenes see by pointer that the names are the same.
  if (was && since.card_names) {
    catalogue = was->catalogue;
  } else {
    auto read = lore::load_entity_catalogue(conn);
    if (!read) return std::unexpected(std::move(read.error()));
    catalogue = std::make_shared<const std::vector<lore::EntitySummary>>(std::move(*read));
  }
  auto rows = lore_sync::cards_as_of_chapter(conn, draft_id, ordinal);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto out = std::make_shared<MaterialCards>();
  out->ordinal = ordinal;
  out->order = std::move(*order);
  out->catalogue = std::move(catalogue);
  // Built from the catalogue that `out` now owns, since the cards keep pointers into it.
  out->cards = read_cards(*out->catalogue, *rows);
  return out;
}

// `slice_scenes` runs parallel to `slices` and includes the part before the first heading;
// `scenes` holds the same pointers without the scenes the storyboard leaves out.
struct EpisodeScript {
  std::uint64_t ordinal = 0;
  std::string title;
  std::vector<std::shared_ptr<const script::Scene>> scenes;  // the headed ones
  script::SceneSlices slices;                                // none when read whole
  std::vector<std::shared_ptr<const script::Scene>> slice_scenes;
};

// The lines before the first heading make no scene of the storyboard.
bool storyboard_scene(const script::Scene& scene) {
  return !scene.id.starts_with("unheaded") || !scene.heading.empty();
}

// Beyond this the episode is read whole each time.
constexpr std::size_t kMostSlicedBytes = std::size_t{32} << 20;

// The episode's scenes read slice by slice into `out`: a slice with the
// bytes of one of `last`'s is that slice's scene, shared, under the id the
// whole episode gives it now. Read whole (and given back) when it cannot be.
std::vector<script::Scene> read_sliced(EpisodeScript& out, const MaterialSource* last,
                                       std::string_view text,
                                       std::optional<std::string_view> records) {
  if (!records || text.size() + records->size() > kMostSlicedBytes)
    return script::stored_scenes(text, records);
  const bool kept = last && !last->slices.empty();
  auto read = script::read_scene_slices(text, *records, kept ? &last->slices : nullptr);
  if (!read) return script::stored_scenes(text, records);
  auto ids = script::scene_slice_ids(read->slices);
  out.slice_scenes.reserve(read->slices.size());
  for (std::size_t i = 0; i < read->slices.size(); ++i) {
    std::shared_ptr<const script::Scene> scene;
    if (const auto at = read->kept_at[i]) {
      // An index in kept_at refers to last->slices, and slice_scenes has the same order. It can
      // only be set when those slices were passed in, so `last` is not null here.
      scene = last->slice_scenes[*at];
      if (scene->id != ids[i]) {
        // The previous material may still hold this scene, so a new id goes onto a copy. The copy
        // is a different pointer, which makes material_scenes compare its content.
        auto moved = std::make_shared<script::Scene>(*scene);
        moved->id = std::move(ids[i]);
        scene = std::move(moved);
      }
    } else {
      auto fresh = std::make_shared<script::Scene>(std::move(read->fresh[i]));
      fresh->id = std::move(ids[i]);
      scene = std::move(fresh);
    }
    if (storyboard_scene(*scene)) out.scenes.push_back(scene);
    out.slice_scenes.push_back(std::move(scene));
  }
  out.slices = std::move(read->slices);
  // The scenes are already in `out`, so the empty vector is no sign of an empty episode;
  // episode_script looks at out.slices to tell the two ways of reading apart.
  return {};
}

// The episode's scenes, title and place among the draft's live episodes:
// `last`'s while no script row changed since; after a change, only the
// scenes whose stored bytes changed are read again.
std::expected<EpisodeScript, AppError> episode_script(db::Connection& conn, std::int64_t draft_id,
                                                      std::int64_t chapter_id,
                                                      const BuiltMaterial* last, SinceBuilt since,
                                                      bool by_slices) {
  // This returns before the draft and chapter checks, so `last` must have been built for the same
  // draft and chapter. An episode that had no scenes is read again each time.
  if (last && since.script && !last->source.scenes.empty())
    return EpisodeScript{last->source.ordinal, last->source.title, last->source.scenes,
                         last->source.slices, last->source.slice_scenes};
  EpisodeScript out;
  const MaterialSource* was = last ? &last->source : nullptr;
  auto episode = by_slices
                     ? script::load_script_episode(
                           conn, chapter_id, false,
                           [&](std::string_view text, std::optional<std::string_view> records) {
                             return read_sliced(out, was, text, records);
                           })
                     : script::load_script_episode(conn, chapter_id, false);
  if (!episode) return std::unexpected(std::move(episode.error()));
  if (episode->draft_id != draft_id) return std::unexpected(AppError::book_changed());
  auto live = chapters::find_live_chapters(conn, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  auto at = std::ranges::find(*live, chapter_id, &chapters::LiveChapter::id);
  if (at == live->end()) return std::unexpected(AppError::chapter_not_found());
  // True when the episode was read whole, whether by request or because slicing fell back to it.
  if (out.slices.empty()) {
    out.scenes.reserve(episode->scenes.size());
    for (auto& scene : episode->scenes)
      if (storyboard_scene(scene))
        out.scenes.push_back(std::make_shared<const script::Scene>(std::move(scene)));
  }
  // Position among the live chapters, counted from one: the third live chapter is episode 3.
  out.ordinal = static_cast<std::uint64_t>(at - live->begin()) + 1;
  out.title = std::move(episode->title);
  return out;
}

// The people and speakers of a scene that are no key of the cards' names,
// each once, in the order they come.
std::vector<std::string> names_beyond_cards(const SceneMaterial& s, const Cards& cards) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (!cards.canonical.contains(name) && std::ranges::find(out, name) == out.end())
      out.push_back(name);
  };
  for (const auto& p : s.people) add(p.name);
  // Speakers are walked separately because someone heard only off screen may be missing from
  // s.people.
  for (const auto& b : s.blocks)
    if (b.line) add(b.line->speaker);
  return out;
}

// The scenes of the material, each taken from `last` when all it reads is
// as it was; their written elements beside them.
void material_scenes(const EpisodeScript& script, const MaterialCards& now,
                     const BuiltMaterial* last, BuiltMaterial& built) {
  const MaterialCards* was = last ? last->source.cards.get() : nullptr;
  // A scene is a function of its script form, its place, the names on the
  // cards and the field texts of the cards it reads: after a card edit only
  // the scenes of that card are built again.
  const bool same_names =
      was && last->source.ordinal == script.ordinal &&
      (was == &now || was->catalogue == now.catalogue || *was->catalogue == *now.catalogue);
  // Compares shared pointers, not contents, so it holds when the very same scene objects are in
  // use. Otherwise each scene is checked by same_scene.
  const bool same_script = same_names && last->source.scenes == script.scenes;
  std::unordered_set<std::int64_t> changed;
  bool places_changed = false;
  std::unordered_map<std::string_view, std::size_t> last_at;
  if (same_names) {
    if (was != &now) changed = changed_cards(was->cards.fields, now.cards.fields);
    places_changed = std::ranges::any_of(
        now.cards.places, [&](const lore::EntitySummary* p) { return changed.contains(p->id); });
    for (std::size_t i = 0; i < last->source.scenes.size(); ++i)
      last_at.emplace(last->source.scenes[i]->id, i);
  }
  auto& scenes = built.material.scenes;
  auto& texts = built.source.scene_texts;
  scenes.reserve(script.scenes.size());
  texts.reserve(script.scenes.size());
  std::unordered_map<std::string, Person> known;
  PersonTexts written;
  for (const auto& shared : script.scenes) {
    const script::Scene& scene = *shared;
    const std::size_t position = scenes.size() + 1;
    const auto at = last_at.find(scene.id);
    // A scene read again is compared in full; one shared was not read again.
    const auto same_scene = [&](std::size_t i) {
      const auto& was = last->source.scenes[i];
      return was == shared || *was == scene;
    };
    // The position must match too, because it is part of the scene's number: a scene inserted in
    // front moves index 1 to position 3, and 1 + 1 is not 3, so it is built again. When names or
    // ordinal differ, last_at is empty and no scene is reused.
    if (at != last_at.end() && at->second + 1 == position &&
        (same_script || same_scene(at->second)) &&
        !reads_changed_card(last->material.scenes[at->second], changed)) {
      const auto& kept = last->material.scenes.shared(at->second);
      auto hint = places_changed ? scene_location_hint(scene.heading, now.cards) : std::string();
      if (places_changed && hint != kept->location_hint) {
        // A place card affects only the location hint, so the rest is copied and just the text is
        // written again.
        SceneMaterial moved = *kept;
        moved.location_hint = std::move(hint);
        scenes.push_back(std::move(moved));
        texts.push_back(
            std::make_shared<const std::string>(serialize_scene_material(scenes.back(), &written)));
      } else {
        scenes.push_back(kept);
        // Sharing the pointer, not only the content, matters: material_hash recognises an
        // unchanged text by its pointer.
        texts.push_back(last->source.scene_texts[at->second]);
      }
      built.source.scene_names.push_back(last->source.scene_names[at->second]);
    } else {
      scenes.push_back(scene_material(scene, script.ordinal, position, now.cards, known));
      built.source.scene_names.push_back(names_beyond_cards(scenes.back(), now.cards));
      texts.push_back(
          std::make_shared<const std::string>(serialize_scene_material(scenes.back(), &written)));
    }
  }
}

// text_fingerprint(join_episode_material(label, texts)) of the texts of
// `now`, hashed from the state `last` had after the texts both share in
// front (the same label and the very same texts), its states kept in `now`.
std::string material_hash(const std::string& label, const BuiltMaterial* last,
                          MaterialSource& now) {
  const auto& texts = now.scene_texts;
  const bool same_label = last && last->material.label == label && last->source.label_state;
  std::size_t from = 0;
  // A stored label state of zero counts as absent, and hashing then starts from the beginning.
  if (same_label) {
    const auto& was = last->source.scene_texts;
    while (from < texts.size() && from < was.size() && texts[from] == was[from]) ++from;
    now.label_state = last->source.label_state;
  } else {
    std::string head = "[";
    json::append_json_string(head, label);
    head += ",[";
    now.label_state = text::fnv1a64(head, text::fingerprint_basis());
  }
  now.hash_states.resize(texts.size());
  // `from` is above zero only if `last` exists; without it the copy has length zero and the other
  // iterator merely has to be valid.
  std::copy_n(last ? last->source.hash_states.begin() : now.hash_states.begin(), from,
              now.hash_states.begin());
  std::uint64_t state = from ? now.hash_states[from - 1] : now.label_state;
  for (std::size_t i = from; i < texts.size(); ++i) {
    // Each comma is hashed in front of its text, so a saved state never depends on what follows.
    // If A, B, C becomes A, B, D, hashing resumes from the state after B and adds only the comma,
    // D and the closing brackets.
    if (i) state = text::fnv1a64(",", state);
    now.hash_states[i] = state = text::fnv1a64(*texts[i], state);
  }
  return text::hex16(text::fnv1a64("]]", state));
}

}  // namespace

std::expected<EpisodeMaterial, AppError> load_episode_material(db::Connection& conn,
                                                               std::int64_t draft_id,
                                                               std::int64_t chapter_id) {
  auto built = build_episode_material(conn, draft_id, chapter_id, nullptr, {}, false);
  if (!built) return std::unexpected(std::move(built.error()));
  return std::move(built->material);
}

// Loads the script before the cards, because the cards are dated by the episode's ordinal. With
// `last` and `since`, unchanged parts are shared; without them everything is built anew.
std::expected<BuiltMaterial, AppError> build_episode_material(db::Connection& conn,
                                                              std::int64_t draft_id,
                                                              std::int64_t chapter_id,
                                                              const BuiltMaterial* last,
                                                              SinceBuilt since, bool by_slices) {
  auto is_script = work::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(std::move(is_script.error()));
  if (!*is_script) return std::unexpected(AppError::script("请选择一份剧本稿"));
  auto script = episode_script(conn, draft_id, chapter_id, last, since, by_slices);
  if (!script) return std::unexpected(std::move(script.error()));
  auto cards = episode_cards(conn, draft_id, script->ordinal, last, since);
  if (!cards) return std::unexpected(std::move(cards.error()));

  BuiltMaterial built;
  EpisodeMaterial& m = built.material;
  m.chapter_id = chapter_id;
  material_scenes(*script, **cards, last, built);
  // The cards' names and those the scenes bring: `last`'s while both are.
  if (last && last->source.cards == *cards &&
      last->source.scene_names == built.source.scene_names) {
    m.names = last->material.names;
  } else {
    m.names = (*cards)->cards.names;
    // try_emplace leaves existing keys alone, so a name from a scene cannot replace what the cards
    // map it to.
    for (const auto& names : built.source.scene_names)
      for (const auto& name : names) m.names.canonical.try_emplace(name, name);
    m.names.rebuild_names();
  }
  m.label = episode_label(script->title, script->ordinal);
  // Needs scene_texts, which material_scenes has filled, and stores the hash states for the next
  // build as it goes.
  m.source_hash = "card-fields-v1:" + material_hash(m.label, last, built.source);
  built.source.ordinal = script->ordinal;
  built.source.title = std::move(script->title);
  built.source.cards = std::move(*cards);
  built.source.scenes = std::move(script->scenes);
  built.source.slices = std::move(script->slices);
  built.source.slice_scenes = std::move(script->slice_scenes);
  return built;
}

}  // namespace quillstead::screenplay::storyboard
