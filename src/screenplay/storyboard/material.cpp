/*
 * Finds card names in script text and writes an episode's people and scenes as compact JSON. The
 * name search works on the list that NameResolver derives from its map, so that list has to be
 * rebuilt after the map changes. The JSON is written either whole or scene by scene and then
 * joined; both ways must keep the same layout, so that a scene's text kept from before can stand
 * in for a new one.
 */
#include "screenplay/storyboard/material.h"

#include <algorithm>

#include "json/writer.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

// A missing field and a blank one look the same to the caller: both give an empty string.
std::string lookup_card_field(const CardFieldMap& fields, std::int64_t card, std::string_view key) {
  auto it = fields.find(std::pair<std::int64_t, std::string>(card, std::string(key)));
  if (it == fields.end()) return {};
  return std::string(text::trim_white(it->second));
}

std::optional<PlaceMatch> match_place_card(std::string_view text, const CardFieldMap& fields,
                                           const lore::EntitySummary& card) {
  auto found = [&](std::string_view name) {
    // Counted in characters, as a single Chinese character already takes several bytes in UTF-8.
    return text::char_count(name) > 1 && text.find(name) != std::string_view::npos;
  };
  // The aliases behind the candidate: all of them when it is the name.
  std::size_t from = 0;
  std::size_t best = 0;
  if (found(card.name)) {
    best = card.name.size();
  } else {
    auto first = std::ranges::find_if(card.aliases, found);
    if (first == card.aliases.end()) return std::nullopt;
    best = first->size();
    // With the second of three aliases as the first hit, this is 2, so only the third is still
    // compared.
    from = static_cast<std::size_t>(first - card.aliases.begin()) + 1;
  }
  for (std::size_t i = from; i < card.aliases.size(); ++i)
    if (found(card.aliases[i]) && card.aliases[i].size() >= best) best = card.aliases[i].size();
  return PlaceMatch{best, lookup_card_field(fields, card.id, "特点")};
}

void NameResolver::rebuild_names() {
  names.clear();
  for (const auto& [key, _] : canonical)
    if (text::char_count(key) >= 2) names.push_back(key);
  // Length is in bytes; the stable sort leaves names of equal length in the map's key order.
  std::ranges::stable_sort(
      names, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// With Ann and Annabel as names, "to Annabel, Ann" gives Annabel and leaves ", Ann" for the next
// call. When nothing is found, `rest` stays as it was.
std::optional<std::string> find_first_name(const NameResolver& names, std::string_view& rest) {
  const std::string* best = nullptr;
  std::size_t at = std::string_view::npos;
  for (const auto& name : names.names) {
    // An empty name would match at 0 without moving `rest`, and a caller looping until none is
    // left could go on forever.
    if (name.empty()) continue;
    auto pos = rest.find(name);
    if (pos == std::string_view::npos) continue;
    if (!best || pos < at || (pos == at && name.size() > best->size())) {
      best = &name;
      at = pos;
    }
  }
  if (!best) return std::nullopt;
  rest.remove_prefix(at + best->size());
  std::string trimmed(text::trim_white(*best));
  if (auto it = names.canonical.find(trimmed); it != names.canonical.end()) return it->second;
  return trimmed;
}

std::string_view block_kind_word(BlockKind kind) {
  switch (kind) {
    case BlockKind::Action:
      return "action";
    case BlockKind::Speech:
      return "speech";
    case BlockKind::CaptionInfo:
      return "caption_info";
    case BlockKind::Flash:
      return "flash";
    case BlockKind::Transition:
      return "transition";
  }
  // Reached only by a value that is none of the enumerators.
  return "action";
}

std::string serialize_episode_material(std::string_view title, const SceneList& scenes) {
  // Sized up front: a long episode's text is too large to grow by copying.
  std::size_t bytes = 64 + title.size();
  for (const auto& s : scenes) {
    bytes += 64 + s.id.size() + s.scene_hash.size() + s.location_hint.size();
    for (const auto& p : s.people)
      bytes += 96 + p.name.size() + p.appearance.size() + p.identity.size() + p.age.size();
  }
  json::TextWriter out;
  out.reserve(bytes);
  out.begin_array();
  out.string(title);
  out.begin_array();
  for (const auto& s : scenes) {
    out.begin_array();
    out.string(s.id);
    out.string(s.scene_hash);
    out.begin_array();
    for (const auto& p : s.people) write_person(out, p);
    out.end_array();
    out.string(s.location_hint);
    out.end_array();
  }
  out.end_array();
  out.end_array();
  return std::string(out.text());
}

// The view points into the kept entry: it holds until a person of the same name with other details
// is asked for, or this object goes away.
std::string_view PersonTexts::text(const Person& p) {
  auto [it, fresh] = by_name_.try_emplace(p.name);
  // A fresh entry holds a default Person and no text yet, so comparing alone could take it for a
  // written one.
  if (!fresh && it->second.first == p) return it->second.second;
  json::TextWriter out;
  write_person(out, p);
  it->second = {p, std::string(out.text())};
  return it->second.second;
}

std::string serialize_scene_material(const SceneMaterial& s, PersonTexts* people) {
  std::size_t bytes = 64 + s.id.size() + s.scene_hash.size() + s.location_hint.size();
  for (const auto& p : s.people)
    bytes += 96 + p.name.size() + p.appearance.size() + p.identity.size() + p.age.size();
  json::TextWriter out;
  out.reserve(bytes);
  out.begin_array();
  out.string(s.id);
  out.string(s.scene_hash);
  out.begin_array();
  for (const auto& p : s.people) {
    if (people)
      out.raw(people->text(p));
    else
      write_person(out, p);
  }
  out.end_array();
  out.string(s.location_hint);
  out.end_array();
  return std::string(out.text());
}

// The scenes must already be JSON, as they are pasted in unescaped: title A with elements x and y
// gives ["A",[x,y]], and no scenes give ["A",[]].
std::string join_episode_material(std::string_view title, const std::vector<std::string>& scenes) {
  std::size_t bytes = 8 + json::json_string_size(title);
  for (const auto& s : scenes) bytes += s.size() + 1;
  std::string out;
  out.reserve(bytes);
  out.push_back('[');
  json::append_json_string(out, title);
  out += ",[";
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    if (i) out.push_back(',');
    out += scenes[i];
  }
  out += "]]";
  return out;
}

}  // namespace quillstead::screenplay::storyboard
