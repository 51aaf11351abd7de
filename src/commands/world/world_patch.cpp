/*
 * Applies a small change to a stored world document while it is still JSON. apply_world_patch
 * walks the members of the patch, replaces the map whole and sends features and ties to
 * patch_list, which works by record id. Records are checked for their ids and nothing else, so the
 * patched document still needs the full reading and checks. A failure may come after an earlier
 * member was applied, so the caller must then discard the document.
 */
#include "commands/world/world_patch.h"

#include <unordered_map>
#include <unordered_set>

#include "commands/world/world_document.h"
#include "json/fields.h"

namespace quillstead::world {

namespace {

using json::Json;
using Fail = std::unexpected<AppError>;

AppError format_error() { return AppError::lore(std::string(kWorldFormatText)); }

// A list's records put by id and the ids removed, each id at most once.
std::expected<bool, AppError> patch_list(Json& list, const Json& change) {
  if (!list.is_array() || !change.is_object()) return Fail(format_error());
  const Json none = Json::array();
  // Both point at the shared empty array until the key turns up, so the steps below need no case
  // for a missing "put" or "remove".
  const Json* put = &none;
  const Json* remove = &none;
  for (auto it = change.begin(); it != change.end(); ++it) {
    if (it.key() == "put")
      put = &*it;
    else if (it.key() == "remove")
      remove = &*it;
    else
      return Fail(format_error());
  }
  if (!put->is_array() || !remove->is_array() || put->size() > kMaxPatchRecords ||
      remove->size() > kMaxPatchRecords)
    return Fail(format_error());

  // Owned keys: replacing a record below frees the id string a view would point into.
  std::unordered_map<std::string, std::size_t> at;
  // The index positions taken here stay valid through the replacing step, which keeps the size of
  // the list; that is why removal has to wait until afterwards.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& record = list[i];
    if (!record.is_object()) return Fail(format_error());
    auto id = record.find("id");
    if (id == record.end() || !id->is_string()) return Fail(format_error());
    at.emplace(id->get_ref<const std::string&>(), i);
  }
  // One set serves both loops, so an id that is both removed and put is refused, as is one named
  // twice in either list. The views point into change, which is not modified here.
  std::unordered_set<std::string_view> named;
  for (const Json& id : *remove)
    if (!id.is_string() || !at.contains(id.get_ref<const std::string&>()) ||
        !named.insert(id.get_ref<const std::string&>()).second)
      return Fail(format_error());
  // A put id need not exist in the list, unlike a removed one. This loop finishes before anything
  // is written, so a refused change leaves this list as it was.
  for (const Json& record : *put) {
    auto id = record.is_object() ? record.find("id") : record.end();
    if (id == record.end() || !id->is_string() ||
        !named.insert(id->get_ref<const std::string&>()).second)
      return Fail(format_error());
  }

  // Replace in place, then drop the removed and add the new, keeping order.
  std::vector<Json> added;
  // Removed ids were shown to exist, so a single one is already a change. A put record equal to
  // the stored one is not.
  bool changed = !remove->empty();
  for (const Json& record : *put) {
    auto found = at.find(record["id"].get_ref<const std::string&>());
    if (found == at.end()) {
      added.push_back(record);
    } else if (list[found->second] != record) {
      list[found->second] = record;
      changed = true;
    }
  }
  changed = changed || !added.empty();
  // With a, b, c, d stored, removing b and putting c and e gives a, the new c, d, e.
  if (!remove->empty()) {
    std::vector<bool> gone(list.size(), false);
    for (const Json& id : *remove) gone[at.at(id.get_ref<const std::string&>())] = true;
    Json kept = Json::array();
    kept.get_ref<Json::array_t&>().reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!gone[i]) kept.push_back(std::move(list[i]));
    list = std::move(kept);
  }
  for (Json& record : added) list.push_back(std::move(record));
  return changed;
}

// A card list that may be left out; present, it must be an array.
template <auto Member>
json::Field<PatchEdit> card_list(std::string_view key) {
  // Uses the same list reader as a whole save, so cards have one form in both.
  auto f = json::field_with<Member>(key, read_new_cards);
  f.required = false;
  return f;
}

}  // namespace

std::expected<PatchEdit, std::string> read_patch_edit(const Json& v) {
  static const json::Field<PatchEdit> fields[] = {
      json::field<&PatchEdit::revision>("revision"),
      json::field<&PatchEdit::stamp>("stamp"),
      json::field<&PatchEdit::draft_stamp>("draftStamp"),
      json::field<&PatchEdit::patch>("patch"),
      json::field<&PatchEdit::sim>("sim"),
      card_list<&PatchEdit::create>("create"),
      card_list<&PatchEdit::remove>("remove"),
      card_list<&PatchEdit::restore>("restore"),
  };
  // Asks for closed alone, where read_edit also turns on the array form.
  return json::read_record<PatchEdit>(v, "struct PatchEdit", fields, {.closed = true});
}

std::expected<bool, AppError> apply_world_patch(Json& document, const Json& patch) {
  if (!document.is_object() || !patch.is_object()) return Fail(format_error());
  bool changed = false;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& key = it.key();
    if (key != "features" && key != "ties" && key != "map") return Fail(format_error());
    auto target = document.find(key);
    if (target == document.end()) return Fail(format_error());
    if (key == "map") {
      if (!it->is_object()) return Fail(format_error());
      // The comparison has to come before the assignment, which would make both sides equal.
      changed = changed || *target != *it;
      *target = *it;
    } else {
      // Called on a line of its own so that the patch is applied even when changed is already
      // true; inside the || it would be skipped.
      auto r = patch_list(*target, *it);
      if (!r) return r;
      changed = changed || *r;
    }
  }
  return changed;
}

}  // namespace quillstead::world
