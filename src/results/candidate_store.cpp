/*
 * Folds the items read from one chapter into the candidate list and updates the source rows behind
 * it. `save_extracted_candidates` drives the steps: older candidates get sources of their own, the
 * chapter's rows are moved, touched candidates are merged anew, and `Attach` then matches the
 * items to candidates in memory. Storing follows, because a new candidate has no id before it is
 * stored and the source rows need one. Until then a candidate is known by its place in the list,
 * which grows but is never reordered. A failure ends the work at once and goes back to the caller.
 */
#include "results/candidate_store.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "results/move_sources.h"

namespace quillstead::ai::results {

namespace {

using lore::Candidate;
using lore::CandidateStatus;
using lore::Found;
using IdSet = std::unordered_set<std::int64_t>;

// A row with an empty payload and no chapter is the mark of a candidate whose sources are
// recorded. The guard looks for a row without a chapter whatever its payload, so a candidate that
// still has a filled one gets no placeholder.
constexpr std::string_view kPlaceholderSql =
    "INSERT INTO ai_candidate_sources (candidate_id, payload)\n"
    "         SELECT ?1, '' WHERE NOT EXISTS (\n"
    "             SELECT 1 FROM ai_candidate_sources WHERE candidate_id = ?1 AND chapter_id IS "
    "NULL\n"
    "         )";

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool is_own_name(const Candidate& c, std::string_view name) {
  return c.name == name || contains(c.aliases, name);
}

std::expected<void, AppError> write_placeholder(db::Connection& conn, std::int64_t id) {
  return db::execute(conn, kPlaceholderSql, id);
}

// Answers the candidates that `source_older_candidates` may pass over. With `chosen_only` one row
// without a chapter is enough; otherwise that row must be empty, with no filled one beside it. A
// candidate given a filled row in a chosen-chapters step is therefore missing from the set in a
// later whole-book step, and is located in the texts then.
std::expected<IdSet, AppError> sourced_candidates(db::Connection& conn, bool chosen_only) {
  IdSet out;
  auto walked = db::for_each_row(
      conn,
      "SELECT candidate_id FROM ai_candidate_sources a WHERE chapter_id IS NULL\n"
      "            AND (?1 OR (payload = '' AND NOT EXISTS(SELECT 1 FROM ai_candidate_sources b\n"
      "              WHERE b.candidate_id = a.candidate_id AND b.chapter_id IS NULL AND b.payload "
      "!= '')))",
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        out.insert(row.int64(0));
        return {};
      },
      chosen_only ? 1 : 0);
  if (!walked) return std::unexpected(walked.error());
  return out;
}

// Step 3's test: a name of the candidate among the items' names, or, when
// the edit removed or replaced lines, in the text the chapter had before.
bool chapter_concerns(const Candidate& c, std::span<const SourceItem> items,
                      std::optional<std::string_view> previous) {
  auto named = [&](const std::string& n) {
    // An empty name would be found at position 0 of any text and would tie the candidate to the
    // chapter.
    if (n.empty()) return false;
    for (const auto& item : items)
      if (item.payload.name == n || contains(item.payload.aliases, n)) return true;
    return previous && previous->find(n) != std::string_view::npos;
  };
  if (named(c.name)) return true;
  return std::any_of(c.aliases.begin(), c.aliases.end(), named);
}

std::expected<std::string, AppError> payload_text(const Found& found) {
  auto text = lore::write_candidate_payload(found);
  if (!text) return std::unexpected(lore::candidate_source_error(text.error()));
  return std::move(*text);
}

// Gives the older candidates that the chapter concerns sources of their own.
std::expected<void, AppError> source_older_candidates(db::Connection& conn,
                                                      const AnalysedChapter& chapter,
                                                      std::span<const SourceItem> items,
                                                      const std::vector<Candidate>& list,
                                                      IdSet& touched) {
  auto sourced = sourced_candidates(conn, chapter.chosen_chapters_only);
  if (!sourced) return std::unexpected(sourced.error());
  std::optional<std::string_view> previous;
  // A missing old text becomes an empty view, in which no non-empty name can be found. The view
  // borrows from `chapter`, which outlives this call.
  if (chapter.replace_observations || chapter.has_changed_region())
    previous = chapter.previous_text ? std::string_view(*chapter.previous_text) : "";

  std::optional<std::vector<AnalysedText>> texts;
  for (const Candidate& c : list) {
    if (c.status != CandidateStatus::Pending || !c.id || sourced->contains(*c.id)) continue;
    if (!chapter_concerns(c, items, previous)) continue;
    auto payload = payload_text(candidate_as_found(c));
    if (!payload) return std::unexpected(payload.error());
    // A chosen-chapters step does not search the book: the whole payload goes into one row without
    // a chapter, and the candidate is not marked as touched.
    if (chapter.chosen_chapters_only) {
      if (auto r = db::execute(
              conn, "INSERT INTO ai_candidate_sources (candidate_id, payload) VALUES (?1, ?2)",
              *c.id, *payload);
          !r)
        return r;
      continue;
    }
    // The texts are loaded when the first candidate needs them and then shared by the rest, so a
    // step without such a candidate does not read them.
    if (!texts) {
      auto loaded = load_analysed_chapter_texts(conn);
      if (!loaded) return std::unexpected(loaded.error());
      texts = std::move(*loaded);
    }
    const auto located = locate_candidate_sources(candidate_as_found(c), *texts);
    // The filled row has to go before the placeholder is written. In the other order the guard in
    // the placeholder's SQL would find the filled row and insert nothing, and the delete would
    // then leave the candidate with no row without a chapter.
    if (auto r = db::execute(conn,
                             "DELETE FROM ai_candidate_sources WHERE candidate_id = ?1 AND "
                             "chapter_id IS NULL AND payload != ''",
                             *c.id);
        !r)
      return r;
    if (auto r = write_placeholder(conn, *c.id); !r) return r;
    for (const auto& item : located)
      if (auto r = insert_candidate_source(conn, *c.id, item); !r) return r;
    touched.insert(*c.id);
  }
  return {};
}

// Needed once names have been merged: when a candidate "Anna" linked to "Annie" takes "Annie" as
// an alias, that link would point at the candidate itself.
void drop_self_references(Candidate& c) {
  if (!c.parent_name.empty() && is_own_name(c, c.parent_name)) c.parent_name.clear();
  std::erase_if(c.links, [&](const lore::CandLink& l) { return is_own_name(c, l.name); });
}

// The candidates of one attach step, as places in the list.
struct Attach {
  std::vector<Candidate>& list;
  std::unordered_map<std::size_t, std::size_t> merged_into;  // absorbed → survivor
  std::vector<std::size_t> absorbed;

  // Follows the merges to the candidate that still stands: if place 5 went into 3 and 3 later into
  // 1, the answer for 5 is 1. The walk ends because a survivor has the lowest place among its
  // matches, so each hop goes down. A place that was not absorbed is its own answer.
  std::size_t final_of(std::size_t at) const {
    for (auto it = merged_into.find(at); it != merged_into.end(); it = merged_into.find(at))
      at = it->second;
    return at;
  }

  void add_alias(Candidate& c, const std::string& name) {
    if (is_own_name(c, name)) return;
    c.aliases.push_back(name);
    c.dirty = true;
  }

  // Attaches the item and answers the place of its candidate.
  std::size_t attach(const Found& item, const std::vector<std::size_t>& matches, bool whole_book) {
    // The push may reallocate the list, so references into it do not outlive this branch; callers
    // get a place instead.
    if (matches.empty()) {
      Candidate c;
      c.type = item.kind;
      c.name = item.name;
      c.aliases = item.aliases;
      c.dirty = true;
      c.status = CandidateStatus::Pending;
      lore::fold_payload_into_candidate(c, item.brief, item.fields, item.links, item.parent,
                                        item.kind);
      list.push_back(std::move(c));
      return list.size() - 1;
    }
    // Matches come in list order, so the earliest candidate survives. In a whole-book step the
    // others are absorbed into it; in a chosen-chapters step they stay separate and the item goes
    // to the first alone.
    const std::size_t at = matches.front();
    std::vector<Candidate> kept;  // the absorbed candidates' data as they stood
    if (whole_book) {
      for (std::size_t k = 1; k < matches.size(); ++k) {
        list[matches[k]].remove = true;
        kept.push_back(list[matches[k]]);
        merged_into[matches[k]] = at;
        absorbed.push_back(matches[k]);
      }
    }
    Candidate& s = list[at];
    // A custom type in the item overrides a type that is not custom. What was gathered under the
    // former type is cleared before the item is folded in, while the brief is replaced only if the
    // item brings one.
    if (lore::is_custom_type(item.kind) && !lore::is_custom_type(s.type)) {
      s.type = item.kind;
      s.fields.clear();
      s.links.clear();
      s.parent_name.clear();
      if (!item.brief.empty()) s.brief = item.brief;
      s.dirty = true;
    }
    add_alias(s, item.name);
    for (const auto& a : item.aliases) add_alias(s, a);
    for (const auto& k : kept) {
      add_alias(s, k.name);
      for (const auto& a : k.aliases) add_alias(s, a);
    }
    // The item is folded in first and the absorbed candidates after it, in list order.
    lore::fold_payload_into_candidate(s, item.brief, item.fields, item.links, item.parent,
                                      item.kind);
    for (const auto& k : kept)
      lore::fold_payload_into_candidate(s, k.brief, k.fields, k.links, k.parent_name, k.type);
    // A merge marks the survivor for storing even if neither the aliases nor the folds changed
    // anything in it.
    if (!kept.empty()) s.dirty = true;
    // This comes last because the aliases gained above decide which parent and link names are now
    // the candidate's own.
    drop_self_references(s);
    return at;
  }
};

}  // namespace

// Equal names match before the types are compared: a candidate "Rose" matches a found "Rose" of
// another type, but if "Rose" is just an alias on either side, the types must agree.
bool candidate_matches_found(const Candidate& candidate, const Found& found) {
  if (candidate.name == found.name) return true;
  if (candidate.type != found.kind) return false;
  if (contains(found.aliases, candidate.name)) return true;
  return std::any_of(candidate.aliases.begin(), candidate.aliases.end(), [&](const std::string& a) {
    return a == found.name || contains(found.aliases, a);
  });
}

// Lets a stored candidate go through the same payload writer and text search as a freshly found
// item.
Found candidate_as_found(const Candidate& candidate) {
  return Found{.name = candidate.name,
               .kind = candidate.type,
               .aliases = candidate.aliases,
               .brief = candidate.brief,
               .fields = candidate.fields,
               .links = candidate.links,
               .parent = candidate.parent_name};
}

std::expected<void, AppError> insert_candidate_source(db::Connection& conn,
                                                      std::int64_t candidate_id,
                                                      const SourceItem& item) {
  auto payload = payload_text(item.payload);
  if (!payload) return std::unexpected(payload.error());
  return db::execute(conn,
                     "INSERT INTO ai_candidate_sources (candidate_id, chapter_id, source_start, "
                     "source_end, payload)\n         VALUES (?1, ?2, ?3, ?4, ?5)",
                     candidate_id, item.chapter_id, item.source_start, item.source_end, *payload);
}

std::expected<std::vector<AnalysedText>, AppError> load_analysed_chapter_texts(
    db::Connection& conn) {
  return db::query_all(
      conn,
      "SELECT chapter_id, source_text FROM ai_chapters a JOIN live_chapters c ON c.id = "
      "a.chapter_id AND c.draft_id = 1\n             WHERE source_text IS NOT NULL AND "
      "c.deleted_at IS NULL ORDER BY chapter_id",
      [](const db::Statement& row) {
        return AnalysedText{row.int64(0), row.text(1)};
      });
}

std::expected<void, AppError> save_extracted_candidates(db::Connection& conn,
                                                        const AnalysedChapter& chapter,
                                                        std::span<const SourceItem> items) {
  auto loaded = lore::load_open_candidates(conn);
  if (!loaded) return std::unexpected(loaded.error());
  std::vector<Candidate>& list = *loaded;
  const bool whole_book = !chapter.chosen_chapters_only;

  IdSet touched;
  // Runs before the move, so that the rows it writes are already in the table when the chapter's
  // sources are moved.
  if (auto r = source_older_candidates(conn, chapter, items, list, touched); !r) return r;
  auto lost = move_candidate_sources(conn, chapter);
  if (!lost) return std::unexpected(lost.error());
  touched.insert(lost->begin(), lost->end());

  // Runs before the items are matched, so they are compared with the candidates as this merge
  // leaves them.
  for (Candidate& c : list) {
    if (c.status != CandidateStatus::Pending || !c.id || !touched.contains(*c.id)) continue;
    if (auto r = lore::merge_candidate_payloads(conn, c, *c.id); !r) return r;
  }

  // A rejection holds for the name, not just for the item that matched. If a rejected place has
  // the alias "Mill", a found place "Mill" puts the name in the set, and an item "Mill" of another
  // kind is skipped as well.
  std::unordered_set<std::string> rejected_names;
  for (const auto& item : items)
    for (const Candidate& c : list)
      if (c.status == CandidateStatus::Rejected && candidate_matches_found(c, item.payload)) {
        rejected_names.insert(item.payload.name);
        break;
      }

  Attach attach{list, {}, {}};
  // Pairs a place with its item, not an id, since the candidate may be unsaved or may yet be
  // absorbed. The pointers lead into the caller's span.
  std::vector<std::pair<std::size_t, const SourceItem*>> assigned;
  for (const auto& item : items) {
    if (rejected_names.contains(item.payload.name)) continue;
    std::vector<std::size_t> matches;
    bool rejected = false;
    // The list is walked again for each item because earlier items may have added candidates,
    // aliases or merges that decide this match. Going upward keeps `matches` in ascending order,
    // on which the choice of survivor and `final_of` rest.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].remove || !candidate_matches_found(list[i], item.payload)) continue;
      rejected = rejected || list[i].status == CandidateStatus::Rejected;
      matches.push_back(i);
    }
    if (rejected) continue;
    assigned.emplace_back(attach.attach(item.payload, matches, whole_book), &item);
  }

  // Absorbed candidates are left for the next loop, and one that is both new and absorbed is not
  // written at all.
  for (Candidate& c : list) {
    if (c.remove || (c.id && !c.dirty)) continue;
    if (auto r = lore::store_candidate(conn, {c}); !r) return r;
    // The row id must be read straight after the insert, before another insert on this connection
    // replaces it.
    if (!c.id) c.id = conn.last_insert_rowid();
  }

  for (const std::size_t at : attach.absorbed) {
    Candidate& gone = list[at];
    if (!gone.id) continue;
    // The survivor has an id by now, because the loop above stored each new candidate that was not
    // removed.
    const std::int64_t survivor = *list[attach.final_of(at)].id;
    // The placeholder goes in before the rows are moved: a filled row without a chapter arriving
    // first would keep it from being inserted. The absorbed candidate's own empty row is not
    // moved.
    if (auto r = write_placeholder(conn, survivor); !r) return r;
    if (auto r = db::execute(conn,
                             "UPDATE ai_candidate_sources SET candidate_id = ?2 WHERE "
                             "candidate_id = ?1 AND payload != ''",
                             *gone.id, survivor);
        !r)
      return r;
    // With `remove` set, this call comes after the filled rows have passed to the survivor.
    if (auto r = lore::store_candidate(conn, {gone}); !r) return r;
  }

  IdSet placed;
  for (const auto& [at, item] : assigned) {
    // An item may have been assigned to a candidate that a later item absorbed. If the first item
    // created place 4 and the second joined 2 and 4, the sources of both go to place 2.
    const std::int64_t id = *list[attach.final_of(at)].id;
    if (placed.insert(id).second)
      if (auto r = write_placeholder(conn, id); !r) return r;
    if (auto r = insert_candidate_source(conn, id, *item); !r) return r;
  }

  // Touched candidates lose their group since their content may have changed; the status test
  // leaves decided ones alone.
  for (const std::int64_t id : touched)
    if (auto r = db::execute(
            conn, "UPDATE ai_candidates SET same_group = NULL WHERE id = ?1 AND status = 'pending'",
            id);
        !r)
      return r;
  return {};
}

}  // namespace quillstead::ai::results
