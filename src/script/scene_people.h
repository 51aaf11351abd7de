// The people a scene may name, as the scene prompts offer them to the model,
// and the collection of a scene's cast from the names its lines use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_line.h"

namespace quillstead::script {

struct ScenePerson {
  std::int64_t id = 0;  // the person card
  std::string name;
  std::vector<std::string> aliases;
  friend bool operator==(const ScenePerson&, const ScenePerson&) = default;
};

// The first person of that exact name; else the first one with that alias,
// unless a later person has the same alias too.
const ScenePerson* find_scene_person(const std::vector<ScenePerson>& people, std::string_view name);

// [{"id":…,"name":…,"aliases":[…]},…] without white space.
std::string write_scene_people(const std::vector<ScenePerson>& people);

struct CastCollector {
  std::vector<ScenePerson> people;
  std::map<std::string, std::int64_t, std::less<>> card_ids;  // person card name → id
  std::vector<CastRef> cast;                                  // no repeats, first seen first
};

// An alias becomes its person's name; a name with a card becomes its id.
void add_cast_ref(CastCollector& collector, std::string_view name);

}  // namespace quillstead::script
