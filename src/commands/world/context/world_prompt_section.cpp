/*
 * Turns the stored board into prompt text for one chosen era. The document and the card catalogue
 * are loaded, checked against what the request expects, then reduced to the cards and ties that
 * hold in that era. Each card's lines come from this reduced set, with rule cards also drawing on
 * the map features that name them. Errors return before the caller's output is touched.
 * continue_world_step runs the same path for the cast and converts the finished section into
 * prompt entries.
 */
#include "commands/world/context/world_prompt_section.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "commands/world/world_document.h"
#include "lore/catalogue.h"
#include "text/utf8.h"
#include "world/world_state.h"

namespace quillstead::world {

namespace {

using Fail = std::unexpected<AppError>;

AppError changed() { return AppError::lore(std::string(kWorldChangedText)); }

// A mode other than "water" reads as a land route.
std::string way_word(const Tie& tie) { return tie.mode == "water" ? "水路" : "陆路"; }

// The range is half-open over positions in `eras`: from 1 to 3 covers eras 1 and 2 but not 3. An
// error from era_range is passed on, not taken as "not in force".
std::expected<bool, AppError> in_force(const std::vector<Era>& eras, std::size_t era,
                                       std::string_view since,
                                       const std::optional<std::string>& until) {
  auto range = era_range(eras, since, until);
  if (!range) return Fail(std::move(range.error()));
  return range->first <= era && era < range->second;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "，";
    out += line;
  }
  return out;
}

// The line of a tie for the card at one end; X is the other end's name.
std::string tie_line(const Tie& tie, bool at_from, const std::string& x) {
  const std::string label = tie.label.value_or("");
  // The wording depends on the end: a "holds" tie from 甲 to 乙 gives "管着乙" on the card of 甲 and
  // "归甲管" on that of 乙.
  if (tie.kind == "holds") return at_from ? "管着" + x : "归" + x + "管";
  if (tie.kind == "has") return at_from ? "手里有" + x : x + "持有";
  if (tie.kind == "yields") return at_from ? "出产" + x : x + "出产";
  if (tie.kind == "at") return at_from ? "在" + x : "放着" + x;
  if (tie.kind == "stance") return "与" + x + label;
  if (tie.kind == "applies") return at_from ? "适用于" + x : "规矩为" + x;
  // A "links" tie ends up here and the caller drops the empty line; the rules of a route are
  // worded in a separate pass.
  return {};
}

}  // namespace

std::expected<std::optional<Source>, AppError> world_prompt_section(
    db::Connection& conn, const WorldRequest& request, std::span<const PromptCard> cards,
    std::vector<PromptSection>& sections) {
  if (!request.era_id) return std::nullopt;
  auto stored = load_world_document(conn);
  if (!stored) return Fail(std::move(stored.error()));
  const std::int64_t revision = stored->first;
  auto read = read_world_document(stored->second);
  if (!read) return Fail(changed());
  const WorldDocument& doc = *read;
  // The list size stands for "not found", as valid positions are all below it; an empty era list
  // is therefore refused too.
  std::size_t era = doc.eras.size();
  for (std::size_t i = 0; i < doc.eras.size(); ++i)
    if (doc.eras[i].id == *request.era_id) era = i;
  if (era == doc.eras.size()) return Fail(changed());

  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return Fail(std::move(catalogue.error()));
  // Both checks run only when the request carries the value. The revision covers the board
  // document, while the stamp is computed from the catalogue; a stamp that cannot be computed
  // counts as a change.
  if (request.world_revision && *request.world_revision != revision) return Fail(changed());
  if (request.world_stamp) {
    auto stamp = compute_card_stamp(conn, *catalogue);
    if (!stamp || *stamp != *request.world_stamp) return Fail(changed());
  }

  // A place with points on the map, none of them in this era, is off stage.
  std::unordered_set<std::int64_t> placed, shown;
  for (const auto& feature : doc.features) {
    if (feature.role != "place" || !feature.ref) continue;
    const auto* ref = std::get_if<CardRef>(&*feature.ref);
    if (!ref) continue;
    placed.insert(ref->entity);
    auto on = in_force(doc.eras, era, feature.since, feature.until);
    if (!on) return Fail(std::move(on.error()));
    if (*on) shown.insert(ref->entity);
  }
  std::unordered_map<std::int64_t, const lore::EntitySummary*> visible;
  // Cards without a place feature are in neither set and stay visible; a card with several needs
  // just one in force. The map points into `catalogue`, which must stay unaltered while it is
  // used.
  for (const auto& card : *catalogue)
    if (!placed.contains(card.id) || shown.contains(card.id)) visible.emplace(card.id, &card);
  // Null for a card off stage and also for one of another type, so a tie or rule id that leads to
  // the wrong kind of card is left out.
  auto visible_as = [&](std::int64_t id, std::string_view type) -> const lore::EntitySummary* {
    auto it = visible.find(id);
    return it != visible.end() && it->second->type == type ? it->second : nullptr;
  };

  std::vector<const Tie*> ties;
  for (const auto& tie : doc.ties) {
    const auto [from_type, to_type] = tie_end_types(tie);
    auto on = in_force(doc.eras, era, tie.since, tie.until);
    if (!on) return Fail(std::move(on.error()));
    if (*on && visible_as(tie.from, from_type) && visible_as(tie.to, to_type)) ties.push_back(&tie);
  }
  // at() cannot miss here, because each tie kept above has both ends in `visible`.
  auto name_of = [&](std::int64_t id) { return visible.at(id)->name; };
  // Searches the filtered ties, so a cut is mentioned only if its route also holds in this era.
  auto route_open = [&](const Tie& cut) {
    std::string key = tie_key(cut);
    // Four is the length of "cut:". The rest of the key has to be spelled alike for both kinds, or
    // no cut would find its route.
    key.replace(0, 4, "links:");
    for (const Tie* tie : ties)
      if (tie->kind == "links" && tie_key(*tie) == key) return true;
    return false;
  };

  const Era& chosen = doc.eras[era];
  // The era itself is the first piece, so the section is added even when no card has a line.
  PromptSection section{"世界观", 2, 9, 700, {"当前时代「" + chosen.title + "」" + chosen.when}};
  for (const auto& card : cards) {
    std::vector<std::string> lines;
    for (const Tie* tie : ties) {
      if (tie->from != card.id && tie->to != card.id) continue;
      const bool at_from = tie->from == card.id;
      const std::string other = name_of(at_from ? tie->to : tie->from);
      if (tie->kind == "cut") {
        if (route_open(*tie))
          lines.push_back("往" + other + "的" + way_word(*tie) + "走不通（" +
                          tie->label.value_or("") + "）");
      } else if (auto line = tie_line(*tie, at_from, other); !line.empty()) {
        lines.push_back(std::move(line));
      }
    }
    // A route's rule is told from both sides: the rule's own card says which route it applies to,
    // and a card at either end says which rule the route follows.
    for (const Tie* tie : ties) {
      if (tie->kind != "links" || tie->rules.empty()) continue;
      const std::string route =
          name_of(tie->from) + "至" + name_of(tie->to) + "的" + way_word(*tie);
      for (std::int64_t rule_id : tie->rules) {
        const auto* rule = visible_as(rule_id, "rule");
        if (!rule) continue;
        if (rule_id == card.id)
          lines.push_back("适用于" + route);
        else if (tie->from == card.id || tie->to == card.id)
          lines.push_back(route + "遵守" + rule->name);
      }
    }
    if (visible_as(card.id, "rule")) {
      // Features of any role count here, not just places; one with a blank name is passed over
      // because the line would name nothing.
      for (const auto& feature : doc.features) {
        if (text::trim_white(feature.name).empty()) continue;
        if (std::find(feature.rules.begin(), feature.rules.end(), card.id) == feature.rules.end())
          continue;
        auto on = in_force(doc.eras, era, feature.since, feature.until);
        if (!on) return Fail(std::move(on.error()));
        if (*on) lines.push_back("适用于" + feature.name);
      }
    }
    if (!lines.empty()) section.pieces.push_back(card.name + "：" + join(lines));
  }
  sections.push_back(std::move(section));
  return Source{chosen.id, chosen.title, chosen.when, revision, ""};
}

std::expected<std::optional<Source>, AppError> continue_world_step(
    db::Connection& conn, const context::ContinueRequest& request,
    const std::vector<lore::EntityCard>& cast, context::ContinuePrompt& prompt) {
  std::vector<PromptCard> cards;
  cards.reserve(cast.size());
  for (const auto& card : cast) cards.push_back({card.id, card.name});
  std::vector<PromptSection> sections;
  auto source = world_prompt_section(
      conn, {request.era_id, request.world_revision, request.world_stamp}, cards, sections);
  if (!source) return Fail(std::move(source.error()));
  // Without an era `sections` is empty, so the prompt stays as it was and the empty source is
  // returned.
  for (auto& section : sections) {
    std::vector<context::ContextEntry> entries;
    for (auto& piece : section.pieces) entries.push_back({std::move(piece), {}});
    // The casts check nothing: a tier must be the number of a PieceClass value, and a rank above
    // 255 would wrap.
    prompt.sections.push_back(context::entry_piece(
        section.label, std::move(entries), section.allowance,
        static_cast<context::PieceClass>(section.tier), static_cast<std::uint8_t>(section.rank)));
  }
  return source;
}

}  // namespace quillstead::world
