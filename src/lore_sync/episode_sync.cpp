/*
 * Brings the novel's cards, trashed fields, field changes and setting plans into a draft after an
 * episode is converted, and makes sure that named people have person cards.
 * sync_cards_after_conversion runs the lore sync first, because the origin map it returns turns
 * novel card ids into draft ones for each later step. ensure_person_cards stands apart from that
 * path and works on names alone. Both write through the connection they are given and open no
 * transaction.
 */
#include "lore_sync/episode_sync.h"

#include <map>
#include <tuple>

#include "lore/catalogue.h"
#include "lore_sync/dirad_copy.h"
#include "lore_sync/sync.h"
#include "lore_sync/synced_fields.h"
#include "mentions/mentions.h"
#include "text/utf8.h"

namespace quillstead::lore_sync {

namespace {

// The card a person stands for; none when an alias is shared.
std::expected<std::optional<std::int64_t>, AppError> person_card(
    db::Connection& conn, const std::vector<lore::EntitySummary>& catalogue,
    const std::string& name) {
  auto exact = db::query_one(
      conn,
      "SELECT id FROM entities WHERE type='person' AND name=?1 AND deleted_at IS NULL "
      "ORDER BY id LIMIT 1",
      [](const db::Statement& r) { return r.int64(0); }, name);
  if (!exact) return std::unexpected(std::move(exact.error()));
  if (*exact) return **exact;
  std::optional<std::int64_t> found;
  // Aliases are compared whole and exactly. A second card with the alias ends the search with an
  // empty result, which looks the same as no match; the caller has to tell them apart.
  for (const auto& card : catalogue) {
    if (card.type != "person") continue;
    if (std::find(card.aliases.begin(), card.aliases.end(), name) == card.aliases.end()) continue;
    if (found) return std::optional<std::int64_t>{};
    found = card.id;
  }
  return found;
}

}  // namespace

// The catalogue is loaded once, before any card is made. A person listed twice still gets one
// card, because the second pass finds the new card through the exact-name query, which reads the
// table.
std::expected<void, AppError> ensure_person_cards(db::Connection& conn,
                                                  const std::vector<PersonForCard>& people,
                                                  const lore::BiographyLayout* layout) {
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  bool created = false;
  for (const auto& person : people) {
    std::string name(text::trim_white(person.name));
    if (name.empty()) continue;
    auto card = person_card(conn, *catalogue, name);
    if (!card) return std::unexpected(std::move(card.error()));
    std::optional<std::int64_t> id = *card;
    if (!id) {
      bool shared_alias = false;
      // person_card found no single card, so a card that carries the alias here means that several
      // do. Making a new card would add one more candidate for an ambiguous name.
      for (const auto& c : *catalogue)
        if (c.type == "person" &&
            std::find(c.aliases.begin(), c.aliases.end(), name) != c.aliases.end())
          shared_alias = true;
      if (shared_alias) continue;
      auto inserted = db::query_one(
          conn, "INSERT INTO entities(type,name,source) VALUES('person',?1,'ai') RETURNING id",
          [](const db::Statement& r) { return r.int64(0); }, name);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      id = **inserted;
      created = true;
    }
    // Without a layout the call only sees to it that the cards exist; no biography is read or
    // written.
    if (!layout) continue;
    auto stored = lore::load_biography(conn, *id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    lore::Biography biography = stored->value_or(lore::Biography{});
    lore::fill_biography_gaps(biography, person.biography, *layout);
    if (auto r = lore::save_biography(conn, *id, biography); !r) return r;
  }
  if (created)
    if (auto r = mentions::rebuild_mention_index(conn); !r) return r;
  return {};
}

std::expected<void, AppError> sync_cards_after_conversion(const EpisodeSyncInput& input,
                                                          db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          std::int64_t episode_id) {
  // The input is const, so its snapshot is copied before the weave is swapped. With the draft's
  // own weave in it, the sync does not carry the novel's weave into the draft.
  LoreSnapshot lore = copy_lore_snapshot(input.lore);
  auto weave = load_weave_for_sync(conn);
  if (!weave) return std::unexpected(std::move(weave.error()));
  lore.weave = std::move(*weave);
  auto origins = sync_lore(conn, draft_id, lore);
  if (!origins) return std::unexpected(std::move(origins.error()));
  if (auto r = copy_trashed_fields(conn, draft_id, input.trashed, *origins); !r) return r;
  if (auto r = write_synced_fields(conn, draft_id, episode_id, input.novel_position, *origins,
                                   input.at_episode, true);
      !r)
    return r;
  using Key = std::tuple<std::int64_t, std::string, std::optional<std::int64_t>>;
  // One plan is kept per card, key and target, and a later one replaces an earlier one. If two
  // source chapters both plan the same field of a card, the one that comes last in input.plans is
  // inserted, since both would land on the same episode.
  std::map<Key, lore::Plan> plans;
  for (const auto& plan : input.plans) {
    auto card = card_of(origins->by_key, plan.entity_id);
    if (!card) continue;
    std::optional<std::int64_t> target;
    // A link plan needs a draft card at both ends. A plan without a target is checked against the
    // trash instead, which by now includes the fields copied above, so a trashed field gets no new
    // plan.
    if (plan.target_id) {
      target = card_of(origins->by_key, *plan.target_id);
      if (!target) continue;
    } else {
      auto trashed = lore::card_field_in_trash(conn, *card, plan.key);
      if (!trashed) return std::unexpected(std::move(trashed.error()));
      if (*trashed) continue;
    }
    lore::Plan copy = plan;
    // The id, ordinal and weave reference belong to the novel's plan and are dropped; the copy is
    // tied to the episode.
    copy.id.reset();
    copy.entity_id = *card;
    copy.target_id = target;
    copy.chapter_id = episode_id;
    copy.ordinal.reset();
    copy.weave_ref.reset();
    plans.insert_or_assign(Key{*card, plan.key, target}, std::move(copy));
  }
  for (const auto& [_, plan] : plans)
    if (auto r = lore::insert_setting_plan(conn, draft_id, plan); !r) return r;
  return {};
}

}  // namespace quillstead::lore_sync
