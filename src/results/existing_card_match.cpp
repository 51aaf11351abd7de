/*
 * Finds the live card a candidate names and sorts what the candidate offers into additions and
 * conflicts, without writing anything. The first known name picks the card, and from then on that
 * card's type, not the candidate's, decides which fields and links are allowed. Offers that the
 * schema does not know or the card already holds are dropped silently, so a result without entries
 * means there is nothing to add.
 */
#include "results/existing_card_match.h"

#include <algorithm>
#include <string_view>

#include "lore/entity_schema.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

namespace {

// Ignores ASCII case and needs the colon: Custom:门派 passes, custom alone does not.
bool is_author_category(std::string_view type) {
  constexpr std::string_view kPrefix = "custom:";
  if (type.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

const lore::FieldDef* text_field_def(const std::vector<lore::FieldDef>& defs,
                                     std::string_view key) {
  auto it = std::find_if(defs.begin(), defs.end(),
                         [&](const lore::FieldDef& d) { return d.key == key && d.link.empty(); });
  return it == defs.end() ? nullptr : &*it;
}

const lore::FieldDef* link_field_def(const std::vector<lore::FieldDef>& defs,
                                     std::string_view key) {
  auto it = std::find_if(defs.begin(), defs.end(),
                         [&](const lore::FieldDef& d) { return d.key == key && !d.link.empty(); });
  return it == defs.end() ? nullptr : &*it;
}

// A link counts only if its field is a link field of the card's type and its target is another
// live card of a type that field accepts. The same link must not be stored yet, and a field that
// takes a single link must hold none at all, whatever its target.
bool link_is_new(const lore::CandLink& link, const IndexedCard& card,
                 const std::vector<lore::FieldDef>& defs, const EntityIndex& index) {
  const lore::FieldDef* def = link_field_def(defs, link.field);
  if (!def) return false;
  auto target = index.names.find(link.name);
  if (target == index.names.end() || target->second.id == card.id) return false;
  if (std::find(def->link.begin(), def->link.end(), target->second.type) == def->link.end())
    return false;
  if (index.links.contains({card.id, link.field, target->second.id})) return false;
  return !def->single || !index.linked_fields.contains({card.id, link.field, 0});
}

}  // namespace

std::optional<ExistingCardMatch> compare_with_existing_card(const lore::Candidate& candidate,
                                                            const EntityIndex& index) {
  // The candidate's own name goes first, so it outranks its aliases in picking the card.
  std::vector<const std::string*> names{&candidate.name};
  for (const auto& alias : candidate.aliases) names.push_back(&alias);

  const IndexedCard* card = nullptr;
  for (const std::string* name : names) {
    auto it = index.names.find(*name);
    if (it != index.names.end()) {
      card = &it->second;
      break;
    }
  }
  if (!card) return std::nullopt;

  ExistingCardMatch match{card->id, card->name, card->type, {}, {}, {}, {}};
  for (const std::string* name : names)
    if (!index.names.contains(*name) && text::char_count(*name) >= 2)
      match.new_aliases.push_back(*name);

  const auto& defs = lore::schema_fields(card->type);
  // Candidates of an author's category skip the field comparison only; their aliases and links are
  // still compared.
  if (!is_author_category(candidate.type)) {
    auto stored = index.fields.find(card->id);
    for (const auto& [key, value] : candidate.fields) {
      if (!text_field_def(defs, key)) continue;
      const std::string* has = nullptr;
      if (stored != index.fields.end()) {
        auto it = stored->second.find(key);
        if (it != stored->second.end()) has = &it->second;
      }
      if (!has) {
        match.new_fields.push_back({key, value, std::nullopt, std::nullopt, ""});
        continue;
      }
      // A person's blank role is the author's own answer, not a gap.
      if (card->type == "person" && key == "角色定位" && text::trim_white(*has).empty()) continue;
      auto offered = text::trim_white(value);
      // Outer blanks make no conflict, and neither does a blank offer: it cannot replace a stored
      // value.
      if (!offered.empty() && offered != text::trim_white(*has))
        match.conflicts.push_back({key, *has, std::string(offered)});
    }
  }

  for (const auto& link : candidate.links)
    if (link_is_new(link, *card, defs, index)) match.new_links.push_back(link);
  return match;
}

}  // namespace quillstead::ai::results
