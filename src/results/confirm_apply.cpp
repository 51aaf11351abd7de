/*
 * Writes the author's decisions on candidates and changes to the cards and gathers the record an
 * undo needs. One `Confirmation` object does the work: it refuses stale input first, then creates
 * or picks the cards of all accepted items, fills them, and settles the changes and the rejected
 * candidates. The passes share the names claimed so far, the card of each candidate and the
 * growing undo record, so their order matters. Mentions, relations and chapter status are brought
 * up to date last, from that record. `apply_confirmation` wraps all of it in a transaction, while
 * `apply_confirmation_in` relies on the caller's.
 */
#include "results/confirm_apply.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/change_status.h"
#include "lore/candidates.h"
#include "lore/card_links.h"
#include "lore/card_parent.h"
#include "lore/card_types.h"
#include "lore/custom_types.h"
#include "lore/entity_schema.h"
#include "mentions/mentions.h"
#include "results/confirm_rows.h"
#include "results/entity_index.h"
#include "results/relation_changes.h"
#include "results/setting_change.h"
#include "results/sql_values.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

namespace {

using Fail = std::unexpected<AppError>;

// Open means pending and not orphaned. The check before the first write and the later rechecks
// share this one query, so they cannot disagree on what open means.
const std::string kOpenCandidate =
    "SELECT EXISTS(SELECT 1 FROM ai_candidates WHERE id = ?1 AND status = 'pending' AND id NOT IN "
    "(" +
    std::string(lore::kOrphanedCandidatesSql) + "))";

constexpr std::array<std::string_view, 7> kBuiltInTypes = {"person",  "place", "item", "ability",
                                                           "faction", "rule",  "other"};

std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

// What `take_item` settled for one accepted item, for the later passes. `position` is the index
// into `input_.accept`, needed because skipped items leave gaps between the two lists.
struct Applied {
  std::string type;
  std::size_t position = 0;
  std::int64_t card = 0;
  bool created = false;
};

// Serves a single run: `run` moves the undo record and the result out of the object. It keeps
// references to the connection and the input, so both must outlive it.
class Confirmation {
 public:
  Confirmation(db::Connection& conn, const ConfirmInput& input) : conn_(conn), input_(input) {}

  std::expected<ConfirmResult, AppError> run() {
    auto gone = confirmation_rows_gone(conn_, input_);
    if (!gone) return Fail(std::move(gone.error()));
    if (*gone) return Fail(AppError::lore(std::string(**gone)));
    auto index = load_entity_index(conn_);
    if (!index) return Fail(std::move(index.error()));
    index_ = std::move(*index);
    auto categories = lore::read_custom_entity_types(conn_);
    if (!categories) return Fail(std::move(categories.error()));
    categories_ = std::move(*categories);
    // Seeded with the names already in the book and extended by each item, so that an alias
    // already in use is not given to a second card.
    for (const auto& [text, card] : index_.names) known_.insert(text);

    // All cards are made before any is filled. A parent or link can therefore name a card from
    // later in the same list: item 0 may link to the card that item 1 creates.
    for (std::size_t i = 0; i < input_.accept.size(); ++i)
      if (auto r = take_item(i); !r) return Fail(std::move(r.error()));
    for (const auto& entry : applied_)
      if (auto r = fill_card(entry); !r) return Fail(std::move(r.error()));
    // `accept_changes` and `link_candidate_changes` find a candidate's card through this map, so
    // it must be complete before either runs. Absorbed candidates lead to the card that absorbed
    // them.
    for (const auto& entry : applied_) {
      const AcceptItem& item = input_.accept[entry.position];
      add_candidate_card(item.candidate_id, entry.card);
      for (auto id : item.absorbed) add_candidate_card(id, entry.card);
    }
    // Accepting comes before the candidates are rejected. A change accepted here whose candidate
    // is rejected in the same input finds that candidate still open and is passed over, and
    // `reject_candidates` then rejects it along with the candidate.
    if (auto r = accept_changes(); !r) return Fail(std::move(r.error()));
    if (auto r = reject_changes(); !r) return Fail(std::move(r.error()));
    if (auto r = reject_candidates(); !r) return Fail(std::move(r.error()));
    if (auto r = link_candidate_changes(); !r) return Fail(std::move(r.error()));

    if (auto r = record_written_rows(); !r) return Fail(std::move(r.error()));
    // Without an applied item no card gained a name here, so neither mentions nor relations are
    // realigned.
    if (!applied_.empty()) {
      auto named = confirmed_names(conn_, undo_);
      if (!named) return Fail(std::move(named.error()));
      if (auto r = mentions::reindex_mentions_naming(conn_, *named); !r)
        return Fail(std::move(r.error()));
      auto relations = align_relations_recorded(conn_);
      if (!relations) return Fail(std::move(relations.error()));
      for (const auto& change : *relations)
        undo_.relation_edits.push_back(json::Json::parse(write_relation_change(change).dump()));
    }
    // Linked changes count as touched too: they gained a card, even where their status did not
    // move.
    std::vector<std::int64_t> touched = undo_.change_ids;
    touched.insert(touched.end(), undo_.linked_changes.begin(), undo_.linked_changes.end());
    if (auto r = refresh_change_chapters(conn_, touched); !r) return Fail(std::move(r.error()));

    // Created and updated do not overlap, because `updated_` receives only cards that existed
    // before. The undo record is moved out last, since the steps above still read it.
    result_.created = static_cast<std::uint64_t>(undo_.entity_ids.size());
    result_.updated = updated_.size();
    result_.undo = std::move(undo_);
    return std::move(result_);
  }

 private:
  std::optional<NamedCard> resolve(std::string_view name) const {
    return resolve_card_name(made_, index_, name);
  }

  // A built-in id or a category id as sent (trimmed); a "custom:" text that
  // names no category fails the confirmation; anything else is "other".
  std::expected<std::string, AppError> card_type_of(const std::string& sent) const {
    std::string type = trimmed(sent);
    if (std::find(kBuiltInTypes.begin(), kBuiltInTypes.end(), type) != kBuiltInTypes.end())
      return type;
    for (const auto& c : categories_)
      if (c.id == type) return type;
    if (lore::is_custom_type(type)) return std::unexpected(AppError::unknown_entity_type(sent));
    return std::string("other");
  }

  std::expected<void, AppError> take_item(std::size_t position) {
    const AcceptItem& item = input_.accept[position];
    auto open = is_open_candidate(conn_, item.candidate_id);
    // All candidates were open when the run began, but an earlier item may have taken this one
    // since, for instance as an absorbed candidate. The item is then skipped as a whole.
    if (!open) return Fail(std::move(open.error()));
    if (!*open) return {};

    const std::string name = trimmed(item.name);
    std::vector<std::string> aliases;
    for (const auto& sent : item.aliases) {
      std::string alias = trimmed(sent);
      // Dropped are aliases shorter than two characters, the item's own name, names already in use
      // and repeats. For the name "Anna" and the aliases "A", " Anna " and "Annie", only "Annie"
      // is left.
      if (text::char_count(alias) < 2 || alias == name || known_.contains(alias) ||
          std::find(aliases.begin(), aliases.end(), alias) != aliases.end())
        continue;
      aliases.push_back(std::move(alias));
    }

    Applied entry;
    entry.position = position;
    if (item.entity_id) {
      auto type = db::query_text(
          conn_, "SELECT type FROM entities WHERE id = ?1 AND deleted_at IS NULL", *item.entity_id);
      if (!type) return Fail(std::move(type.error()));
      // The card has gone, so the item ends before any write and its candidate stays pending.
      if (!*type) return {};
      // The candidate's own name becomes the card's first alias.
      if (!name.empty() && !known_.contains(name) &&
          std::find(aliases.begin(), aliases.end(), name) == aliases.end())
        aliases.insert(aliases.begin(), name);
      entry.type = std::move(**type);
      entry.card = *item.entity_id;
    } else {
      // A new card needs a name. This return also comes before the first write, so the candidate
      // remains open.
      if (name.empty()) return {};
      auto type = card_type_of(item.type);
      if (!type) return Fail(std::move(type.error()));
      if (auto r = db::execute(conn_,
                               "INSERT INTO entities (type, name, notes, source) "
                               "VALUES (?1, ?2, ?3, 'ai')",
                               *type, name, trimmed(item.notes));
          !r)
        return Fail(std::move(r.error()));
      entry.type = std::move(*type);
      // Must be read before the aliases go in, because each further insert may replace the
      // connection's last row id.
      entry.card = conn_.last_insert_rowid();
      entry.created = true;
      undo_.entity_ids.push_back(entry.card);
      created_cards_.insert(entry.card);
      known_.insert(name);
    }

    for (const auto& alias : aliases) {
      if (auto r = db::execute(
              conn_, "INSERT OR IGNORE INTO entity_aliases (entity_id, alias) VALUES (?1, ?2)",
              entry.card, alias);
          !r)
        return Fail(std::move(r.error()));
      // Aliases of a new card are not listed one by one, as the card itself is in `entity_ids`.
      // `confirmed_names` relies on this split: it loads new cards whole and adds the listed
      // aliases of the existing ones.
      if (!entry.created) {
        undo_.aliases.push_back({entry.card, alias});
        updated_.insert(entry.card);
      }
      known_.insert(alias);
    }

    // An empty text names no card, so it never enters the map.
    auto name_card = [&](std::string text) {
      // try_emplace lets the first claim stand: if two items send the same alias, it leads to the
      // card of the earlier item.
      if (!text.empty()) made_.try_emplace(std::move(text), NamedCard{entry.card, entry.type});
    };
    name_card(name);
    for (const auto& alias : aliases) name_card(alias);
    // The aliases as sent are registered as well, including those filtered out above. A
    // one-character alias is not stored, yet a link or parent in this confirmation can still refer
    // to the card by it.
    for (const auto& sent : item.aliases) name_card(trimmed(sent));

    std::vector<std::int64_t> ids{item.candidate_id};
    ids.insert(ids.end(), item.absorbed.begin(), item.absorbed.end());
    // Each id is tested again just before its update, so a candidate named twice is accepted and
    // recorded once.
    for (auto id : ids) {
      auto still = is_open_candidate(conn_, id);
      if (!still) return Fail(std::move(still.error()));
      if (!*still) continue;
      if (auto r =
              db::execute(conn_, "UPDATE ai_candidates SET status = 'accepted' WHERE id = ?1", id);
          !r)
        return Fail(std::move(r.error()));
      undo_.candidate_ids.push_back(id);
    }
    applied_.push_back(std::move(entry));
    return {};
  }

  // Completes one card in order: text fields, then the parent or the replacements, then links. An
  // existing card gains only fields it lacked; its stored values change solely through
  // `replace_values`.
  std::expected<void, AppError> fill_card(const Applied& entry) {
    const AcceptItem& item = input_.accept[entry.position];
    const auto& defs = lore::schema_fields(entry.type);
    // New rows go after the present ones: with a highest sort of 4 the first gets 5, and a card
    // without fields starts at 0.
    auto sort =
        count_of(conn_, "SELECT COALESCE(MAX(sort) + 1, 0) FROM entity_fields WHERE entity_id = ?1",
                 entry.card);
    if (!sort) return Fail(std::move(sort.error()));
    auto stored = index_.fields.find(entry.card);

    for (const auto& field : item.fields) {
      std::string key = trimmed(field.key);
      std::string value = trimmed(field.value);
      if (value.empty()) continue;
      // A key must be a text field of the card's type. Unknown keys and link fields are dropped
      // here; links come in through `item.links`.
      bool text_field = std::any_of(defs.begin(), defs.end(), [&](const lore::FieldDef& d) {
        return d.key == key && d.link.empty();
      });
      if (!text_field) continue;
      // `stored` is the state from before the run. A key the card already had is skipped, while
      // several values sent for a new key are all inserted.
      if (!entry.created && stored != index_.fields.end() && stored->second.contains(key)) continue;
      // This key takes a single value on a person. The table is asked rather than the index so
      // that a row inserted earlier in this loop counts too: of two values sent, the second is
      // dropped.
      if (entry.type == "person" && key == "角色定位") {
        auto has = holds(
            conn_, "SELECT EXISTS(SELECT 1 FROM entity_fields WHERE entity_id = ?1 AND key = ?2)",
            entry.card, key);
        if (!has) return Fail(std::move(has.error()));
        if (*has) continue;
      }
      if (auto r = db::execute(conn_,
                               "INSERT INTO entity_fields (entity_id, key, value, sort) "
                               "VALUES (?1, ?2, ?3, ?4)",
                               entry.card, key, value, (*sort)++);
          !r)
        return Fail(std::move(r.error()));
      if (!entry.created) {
        undo_.field_ids.push_back(conn_.last_insert_rowid());
        updated_.insert(entry.card);
      }
    }

    // Only a new card is given a parent; merging into an existing card leaves its place as it is.
    // The name may lead to another card of this confirmation.
    if (entry.created) {
      if (auto parent = resolve(item.parent); parent && !trimmed(item.parent).empty()) {
        // A refused parent, for whatever reason, only leaves the card at the top.
        if (lore::check_parent_choice(conn_, entry.card, entry.type, parent->id)) {
          if (auto r = db::execute(conn_, "UPDATE entities SET parent_id = ?2 WHERE id = ?1",
                                   entry.card, parent->id);
              !r)
            return Fail(std::move(r.error()));
        }
      }
    } else {
      if (auto r = replace_values(entry, item); !r) return r;
    }

    auto link_sort =
        count_of(conn_, "SELECT COALESCE(MAX(sort) + 1, 0) FROM entity_links WHERE entity_id = ?1",
                 entry.card);
    if (!link_sort) return Fail(std::move(link_sort.error()));
    std::vector<lore::CandLink> unlinked;
    for (const auto& link : item.links) {
      auto target = resolve(link.name);
      bool allowed = false;
      if (target) {
        // The target is checked against the card, its type and the field, so a name that resolves
        // is not enough for a link.
        auto ok = lore::link_target_allowed(conn_, entry.card, entry.type, link.field, target->id);
        if (!ok) return Fail(std::move(ok.error()));
        allowed = *ok;
      }
      if (!allowed) {
        // A refused link is remembered as text if its field is a link field of this type. A link
        // with any other field is dropped.
        bool link_field = std::any_of(defs.begin(), defs.end(), [&](const lore::FieldDef& d) {
          return d.key == link.field && !d.link.empty();
        });
        if (link_field) unlinked.push_back(link);
        continue;
      }
      // An existing link is left as it is and stays out of `link_ids`, which would otherwise list
      // a row this confirmation did not make.
      auto has =
          holds(conn_,
                "SELECT EXISTS(SELECT 1 FROM entity_links WHERE entity_id = ?1 AND field = ?2 "
                "AND target_id = ?3)",
                entry.card, link.field, target->id);
      if (!has) return Fail(std::move(has.error()));
      if (*has) continue;
      if (auto r =
              db::execute(conn_,
                          "INSERT INTO entity_links (entity_id, field, target_id, label, sort) "
                          "VALUES (?1, ?2, ?3, ?4, ?5)",
                          entry.card, link.field, target->id, trimmed(link.label), (*link_sort)++);
          !r)
        return Fail(std::move(r.error()));
      // A new card's links are listed too: the undo tells the relations the
      // confirmation made from those the author added since.
      undo_.link_ids.push_back(conn_.last_insert_rowid());
      if (!entry.created) updated_.insert(entry.card);
    }

    // Links that found no permitted target are kept as lines in the notes of a new card. On an
    // existing card they are dropped, and its notes stay untouched.
    if (entry.created && !unlinked.empty()) {
      auto notes = db::query_text(conn_, "SELECT notes FROM entities WHERE id = ?1", entry.card);
      if (!notes) return Fail(std::move(notes.error()));
      std::string written =
          append_lines_to_notes(notes->value_or(""), group_links_as_text(unlinked));
      if (auto r = db::execute(conn_, "UPDATE entities SET notes = ?2 WHERE id = ?1", entry.card,
                               written);
          !r)
        return Fail(std::move(r.error()));
    }
    return {};
  }

  // Overwrites one stored value per sent field, and inserts nothing if the card has no non-blank
  // value for the key.
  std::expected<void, AppError> replace_values(const Applied& entry, const AcceptItem& item) {
    for (const auto& field : item.replace) {
      std::string key = trimmed(field.key);
      std::string value = trimmed(field.value);
      if (key.empty() || value.empty()) continue;
      // The sort expression is 0 for a row without `from_chapter`, so such rows come first and
      // `sort` decides among equals. Given a row from a chapter with sort 0 and one without a
      // chapter with sort 2, the second is replaced.
      auto row = db::query_one(
          conn_,
          "SELECT id, value FROM entity_fields WHERE entity_id = ?1 AND key = ?2 "
          "AND TRIM(value) != '' ORDER BY from_chapter IS NOT NULL, sort LIMIT 1",
          [](const db::Statement& r) {
            return std::pair{r.int64(0), r.text(1)};
          },
          entry.card, key);
      if (!row) return Fail(std::move(row.error()));
      // A value that differs only in outer white space counts as equal, so it brings neither a
      // write nor an undo entry.
      if (!*row || trimmed((*row)->second) == value) continue;
      if (auto r = db::execute(conn_, "UPDATE entity_fields SET value = ?1 WHERE id = ?2", value,
                               (*row)->first);
          !r)
        return Fail(std::move(r.error()));
      // The old value is recorded as stored, untrimmed, so it can be put back exactly.
      undo_.replaced.push_back({(*row)->first, std::move((*row)->second)});
      updated_.insert(entry.card);
    }
    return {};
  }

  // Before the relation alignment: the undo compares after it has put the
  // aligned pairs back, so both sides see the rows without the alignment.
  std::expected<void, AppError> record_written_rows() {
    auto reader = RowReader::open(conn_);
    if (!reader) return Fail(std::move(reader.error()));
    // Collects the rows as they stand after the writes, under keys built from kind and id. A field
    // listed both as new and as replaced lands under one key with the same content, and a row that
    // is no longer there gets no entry.
    json::Json& written = undo_.written.emplace(json::Json::object());
    auto keep = [&](std::string key,
                    db::Result<std::optional<json::Json>> row) -> std::expected<void, AppError> {
      if (!row) return Fail(std::move(row.error()));
      if (*row) written[std::move(key)] = std::move(**row);
      return {};
    };
    for (auto id : undo_.entity_ids)
      if (auto r = keep(card_row_key(id), reader->card(id)); !r) return r;
    for (auto id : undo_.field_ids)
      if (auto r = keep(field_row_key(id), reader->field(id)); !r) return r;
    for (const auto& f : undo_.replaced)
      if (auto r = keep(field_row_key(f.field_id), reader->field(f.field_id)); !r) return r;
    for (auto id : undo_.link_ids)
      if (auto r = keep(link_row_key(id), reader->link(id)); !r) return r;
    for (const auto& a : undo_.aliases)
      if (auto r = keep(alias_row_key(a.entity_id, a.alias), reader->alias(a.entity_id, a.alias));
          !r)
        return r;
    for (auto id : undo_.candidate_ids)
      if (auto r = keep(candidate_row_key(id), reader->candidate(id)); !r) return r;
    for (const auto* ids : {&undo_.change_ids, &undo_.linked_changes})
      for (auto id : *ids)
        if (auto r = keep(change_row_key(id), reader->change(id)); !r) return r;
    return {};
  }

  void add_candidate_card(std::int64_t candidate, std::int64_t card) {
    // The first card given for a candidate stands. The vector keeps the order of arrival, which
    // the unordered map would lose, so changes are linked in the order of the accepted items.
    if (candidate_card_.try_emplace(candidate, card).second) candidate_order_.push_back(candidate);
  }

  // Finds the card of each accepted change in three steps: the card stored on it, then the card
  // its candidate became in this run, then its name. A change that reaches no live card is passed
  // over and stays pending.
  std::expected<void, AppError> accept_changes() {
    for (auto id : input_.accept_changes) {
      auto row = db::query_one(
          conn_,
          "SELECT entity_id, candidate_id, name FROM ai_changes WHERE id = ?1 AND status = "
          "'pending'",
          [](const db::Statement& r) {
            return std::tuple{r.optional_int64(0), r.optional_int64(1), r.text(2)};
          },
          id);
      if (!row) return Fail(std::move(row.error()));
      if (!*row) continue;
      auto& [entity, candidate, name] = **row;
      std::optional<std::int64_t> target = entity;
      if (!target && candidate) {
        if (auto hit = candidate_card_.find(*candidate); hit != candidate_card_.end()) {
          target = hit->second;
        } else {
          // Its candidate is still undecided: the change waits for it.
          auto open = is_open_candidate(conn_, *candidate);
          if (!open) return Fail(std::move(open.error()));
          if (*open) continue;
        }
      }
      // Reached without a candidate, or with one that is closed but got no card in this run; the
      // name is then the last way to a card.
      if (!target)
        if (auto found = resolve(name)) target = found->id;
      if (!target) continue;
      auto type = lore::entity_type_of(conn_, *target, true);
      if (!type) return Fail(std::move(type.error()));
      if (!*type) continue;
      // The lookup passed in also knows the cards made in this run, so a changed relation can
      // point to a card that did not exist when the change was detected.
      auto written = apply_setting_change(
          conn_, id, *target, **type, [this](std::string_view n) -> std::optional<std::int64_t> {
            if (auto c = resolve(n)) return c->id;
            return std::nullopt;
          });
      if (!written) return Fail(std::move(written.error()));
      if (!*written) continue;
      undo_.field_ids.insert(undo_.field_ids.end(), (*written)->field_ids.begin(),
                             (*written)->field_ids.end());
      undo_.link_ids.insert(undo_.link_ids.end(), (*written)->link_ids.begin(),
                            (*written)->link_ids.end());
      undo_.change_ids.push_back(id);
      ++result_.changes;
      // A card created here is already counted as created.
      if (!created_cards_.contains(*target)) updated_.insert(*target);
    }
    return {};
  }

  std::expected<void, AppError> reject_changes() {
    for (auto id : input_.reject_changes) {
      if (auto r = db::execute(
              conn_,
              "UPDATE ai_changes SET status = 'rejected' WHERE id = ?1 AND status = 'pending'", id);
          !r)
        return Fail(std::move(r.error()));
      // An id that was accepted earlier in this run, or is listed twice, updates 0 rows and is not
      // recorded again. The count belongs to the last statement, so nothing may run between the
      // two.
      if (conn_.changes() > 0) undo_.change_ids.push_back(id);
    }
    return {};
  }

  std::expected<void, AppError> reject_candidates() {
    for (auto id : input_.reject) {
      auto open = is_open_candidate(conn_, id);
      if (!open) return Fail(std::move(open.error()));
      if (!*open) continue;
      if (auto r =
              db::execute(conn_, "UPDATE ai_candidates SET status = 'rejected' WHERE id = ?1", id);
          !r)
        return Fail(std::move(r.error()));
      undo_.candidate_ids.push_back(id);
      // Pending changes that depend on the candidate for their card are rejected with it. A change
      // that already has a card of its own is left for the author to decide.
      auto changes = db::query_all(
          conn_,
          "SELECT id FROM ai_changes WHERE candidate_id = ?1 AND entity_id IS NULL AND status = "
          "'pending'",
          [](const db::Statement& r) { return r.int64(0); }, id);
      if (!changes) return Fail(std::move(changes.error()));
      for (auto change : *changes) {
        if (auto r = db::execute(conn_, "UPDATE ai_changes SET status = 'rejected' WHERE id = ?1",
                                 change);
            !r)
          return Fail(std::move(r.error()));
        undo_.change_ids.push_back(change);
      }
    }
    return {};
  }

  std::expected<void, AppError> link_candidate_changes() {
    for (auto candidate : candidate_order_) {
      // Status is not tested: accepted, rejected and pending changes of the candidate all get the
      // card. The NULL test means that `linked_changes` lists just the rows that had no card
      // before.
      auto changes = db::query_all(
          conn_, "SELECT id FROM ai_changes WHERE candidate_id = ?1 AND entity_id IS NULL",
          [](const db::Statement& r) { return r.int64(0); }, candidate);
      if (!changes) return Fail(std::move(changes.error()));
      for (auto change : *changes) {
        if (auto r = db::execute(conn_, "UPDATE ai_changes SET entity_id = ?2 WHERE id = ?1",
                                 change, candidate_card_.at(candidate));
            !r)
          return Fail(std::move(r.error()));
        undo_.linked_changes.push_back(change);
      }
    }
    return {};
  }

  db::Connection& conn_;
  const ConfirmInput& input_;
  // A snapshot from the start of the run that the writes do not update; names added since are held
  // in `known_` and `made_`.
  EntityIndex index_;
  std::vector<lore::CustomEntityType> categories_;
  std::unordered_set<std::string> known_;
  ConfirmNames made_;
  std::vector<Applied> applied_;
  std::unordered_map<std::int64_t, std::int64_t> candidate_card_;
  std::vector<std::int64_t> candidate_order_;
  std::unordered_set<std::int64_t> created_cards_;
  // A set, so a card that gains three fields and a link counts as one update.
  std::set<std::int64_t> updated_;
  ConfirmUndo undo_;
  ConfirmResult result_;
};

}  // namespace

db::Result<bool> is_open_candidate(db::Connection& conn, std::int64_t candidate_id) {
  return holds(conn, kOpenCandidate, candidate_id);
}

// The decisions come back from the page: every row they name must still be
// there and still undecided, or the whole confirmation is refused before
// anything is written. A row named twice is proved once.
std::expected<std::optional<std::string_view>, AppError> confirmation_rows_gone(
    db::Connection& conn, const ConfirmInput& input) {
  using Gone = std::optional<std::string_view>;
  std::set<std::int64_t> candidates(input.reject.begin(), input.reject.end());
  std::set<std::int64_t> cards;
  for (const auto& item : input.accept) {
    candidates.insert(item.candidate_id);
    candidates.insert(item.absorbed.begin(), item.absorbed.end());
    if (item.entity_id) cards.insert(*item.entity_id);
  }
  for (auto id : candidates) {
    auto open = is_open_candidate(conn, id);
    if (!open) return Fail(std::move(open.error()));
    if (!*open) return Gone(kCandidateGoneText);
  }
  for (auto id : cards) {
    auto live = holds(
        conn, "SELECT EXISTS(SELECT 1 FROM entities WHERE id = ?1 AND deleted_at IS NULL)", id);
    if (!live) return Fail(std::move(live.error()));
    if (!*live) return Gone(kMergeCardGoneText);
  }
  std::set<std::int64_t> changes(input.accept_changes.begin(), input.accept_changes.end());
  changes.insert(input.reject_changes.begin(), input.reject_changes.end());
  for (auto id : changes) {
    auto pending = holds(
        conn, "SELECT EXISTS(SELECT 1 FROM ai_changes WHERE id = ?1 AND status = 'pending')", id);
    if (!pending) return Fail(std::move(pending.error()));
    if (!*pending) return Gone(kChangeGoneText);
  }
  return Gone();
}

std::expected<std::vector<mentions::MentionEntity>, AppError> confirmed_names(
    db::Connection& conn, const ConfirmUndo& undo) {
  auto named = mentions::load_card_mention_entries(conn, undo.entity_ids);
  if (!named) return named;
  // An entry for an existing card carries just the added alias, so only the new name is looked for
  // in its case.
  for (const auto& a : undo.aliases) named->push_back({{a.alias}, {}, a.entity_id});
  return named;
}

std::expected<void, AppError> refresh_change_chapters(db::Connection& conn,
                                                      const std::vector<std::int64_t>& change_ids) {
  // Chapters are gathered in a set first, so three changes in one chapter lead to one refresh. A
  // change id without a row is skipped.
  std::set<std::int64_t> chapters;
  for (auto id : change_ids) {
    auto chapter = db::query_int64(conn, "SELECT chapter_id FROM ai_changes WHERE id = ?1", id);
    if (!chapter) return Fail(std::move(chapter.error()));
    if (*chapter) chapters.insert(**chapter);
  }
  for (auto chapter : chapters)
    if (auto r = refresh_change_status(conn, chapter); !r) return Fail(std::move(r.error()));
  return {};
}

// Opens no transaction: after an error, earlier writes of the run may already be in place, and the
// caller must roll them back.
std::expected<ConfirmResult, AppError> apply_confirmation_in(db::Connection& conn,
                                                             const ConfirmInput& input) {
  return Confirmation(conn, input).run();
}

std::expected<ConfirmResult, AppError> apply_confirmation(db::Connection& conn,
                                                          const ConfirmInput& input) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return Fail(std::move(tx.error()));
  auto result = apply_confirmation_in(conn, input);
  if (!result) return result;  // the guard rolls back
  // The result is handed out only after the commit succeeds, so a caller never holds an undo
  // record for writes that did not last.
  if (auto r = tx->commit(); !r) return Fail(std::move(r.error()));
  return result;
}

}  // namespace quillstead::ai::results
