/*
 * Matches written names against a list of people, writes that list as JSON, and gathers a cast
 * without repeats. The two lookups differ on a shared alias: find_scene_person refuses it, while
 * add_cast_ref takes the first person who has it.
 */
#include "script/scene_people.h"

#include <algorithm>

#include "json/writer.h"

namespace quillstead::script {

const ScenePerson* find_scene_person(const std::vector<ScenePerson>& people,
                                     std::string_view name) {
  // The whole list is searched for the name before any alias counts, so a name wins over an
  // earlier person's alias. The result points into the caller's vector and lasts only while that
  // is unchanged.
  for (const auto& person : people)
    if (person.name == name) return &person;
  const auto has_alias = [name](const ScenePerson& person) {
    return std::ranges::find(person.aliases, name) != person.aliases.end();
  };
  auto first = std::ranges::find_if(people, has_alias);
  if (first == people.end()) return nullptr;
  // An alias two people share names neither of them.
  if (std::find_if(first + 1, people.end(), has_alias) != people.end()) return nullptr;
  return &*first;
}

std::string write_scene_people(const std::vector<ScenePerson>& people) {
  json::TextWriter out;
  out.begin_array();
  for (const auto& person : people) {
    out.begin_object();
    out.key("id");
    out.integer(person.id);
    out.key("name");
    out.string(person.name);
    out.key("aliases");
    out.begin_array();
    for (const auto& alias : person.aliases) out.string(alias);
    out.end_array();
    out.end_object();
  }
  out.end_array();
  return std::string(out.text());
}

void add_cast_ref(CastCollector& collector, std::string_view name) {
  std::string resolved(name);
  for (const auto& person : collector.people) {
    if (std::ranges::find(person.aliases, name) == person.aliases.end()) continue;
    resolved = person.name;
    break;
  }
  if (resolved.empty()) return;
  CastRef ref = resolved;
  // Looked up after the alias is resolved, so "小林" and "林舟" of one person with card 5 both become
  // 5 and leave one entry.
  if (auto it = collector.card_ids.find(resolved); it != collector.card_ids.end()) ref = it->second;
  if (std::ranges::find(collector.cast, ref) == collector.cast.end())
    collector.cast.push_back(std::move(ref));
}

}  // namespace quillstead::script
