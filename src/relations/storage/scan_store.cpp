/*
 * Turns the observations of one scanned chapter into evidence rows, in one transaction. It first
 * checks that the chapter and its prior text still equal the plan, then builds fresh evidence and
 * scores it against the stored rows. A fresh entry takes the row it alone fits best, or becomes a
 * new row; all scores must be in before the first row is claimed. Unclaimed rows are then marked
 * unobserved, kept or deleted. Last come the chapter's stamp and the automatic writes, which
 * follow once the rows are settled.
 */
#include "relations/storage/scan_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "relations/observations.h"
#include "relations/revelations/evaluate.h"
#include "relations/roster.h"
#include "relations/storage/automatic_writes.h"
#include "relations/storage/evidence_match.h"
#include "relations/storage/quotes.h"
#include "relations/storage/relation_writes.h"
#include "relations/storage/scan_chapters.h"
#include "text/utf8.h"

namespace quillstead::relations {
namespace {

constexpr std::string_view kChanged = "章节已变化，请重新估算角色关系整理";
constexpr std::string_view kQuoteMismatch = "角色关系的引文与本章原文对不上";
constexpr std::string_view kBasisOutside = "关系依据所用的前章不在本次已确认的整理范围";
constexpr std::string_view kOutOfRange = "角色关系的原文位置超出范围";

constexpr std::string_view kInsert =
    "INSERT INTO relation_observations(chapter_id, source_hash, start_offset, quote, payload)\n"
    "                     VALUES (?1, ?2, ?3, ?4, ?5)";
// Used for adopted rows: the stored quote is left alone, and its position, hash and payload are
// refreshed.
constexpr std::string_view kRefreshKept =
    "UPDATE relation_observations SET source_hash = ?1, start_offset = ?2,\n"
    "                             payload = ?3, observed = 1 WHERE id = ?4";
// Replaces the quote as well but keeps the row id; columns not named here stay as they were.
constexpr std::string_view kTakeOver =
    "UPDATE relation_observations SET source_hash = ?1, start_offset = ?2,\n"
    "                             quote = ?3, payload = ?4, observed = 1 WHERE id = ?5";
constexpr std::string_view kUnconfirm =
    "UPDATE relation_observations SET observed = 0, payload = ?1 WHERE id = ?2";
constexpr std::string_view kDelete = "DELETE FROM relation_observations WHERE id = ?1";
// A chapter has one stamp, so a later scan overwrites the earlier one.
constexpr std::string_view kStamp =
    "INSERT INTO relation_scan_chapters(chapter_id, source_hash) VALUES (?1, ?2)\n"
    "             ON CONFLICT(chapter_id) DO UPDATE SET source_hash = excluded.source_hash";

// A row of the chapter with the place of its quote in the current text, or no span when the quote
// was not located. `row` points into the loaded list, which must outlive it.
struct Stored {
  const ObservationRow* row;
  std::optional<Utf16Span> span;
};

// Evidence built from one observation and not yet written. `span` counts UTF-16 units.
struct Fresh {
  Payload payload;
  Utf16Span span;
  std::string quote;
  std::vector<std::pair<std::int64_t, int>> candidates;  // (row id, score)
};

// The lowest score reached on a stored row by the fresh entries, and how many of them reached it.
// Starting from 4 and 0, a first score of 4 gives a count of 1, and one above 4 does not register.
struct Best {
  int score = 4;
  int count = 0;
};

// Any one of these marks saves an unclaimed row from deletion.
bool has_review(const Review& r) {
  return r.ignored || r.correction || r.adopted || r.auto_written || r.kept_conflict;
}

bool same_ref(const RelationPersonRef& a, const RelationPersonRef& b) {
  return a.name == b.name && a.entity_id == b.entity_id;
}

bool same_wording(const RelationWording& a, const RelationWording& b) {
  return a.label == b.label && a.basis == b.basis;
}

bool same_wordings(const std::optional<RelationWordings>& a,
                   const std::optional<RelationWordings>& b) {
  if (!a || !b) return !a && !b;
  return same_wording(a->from, b->from) && same_wording(a->to, b->to);
}

// The ends are compared in place, so A to B differs from B to A even when the rest is equal.
bool same_change_exactly(const RelationCorrection& a, const RelationCorrection& b) {
  return same_ref(a.from, b.from) && same_ref(a.to, b.to) && a.label == b.label &&
         a.kind == b.kind && a.direction == b.direction && same_wordings(a.wordings, b.wordings);
}

bool same_revelation(const std::optional<RelationRevelation>& a,
                     const std::optional<RelationRevelation>& b) {
  if (!a || !b) return !a && !b;
  return a->kind == b->kind && a->reference == b->reference &&
         a->chapter_ordinal == b->chapter_ordinal;
}

// Contact kind, affinity, relation key and uncertain reason are not compared: of two entries that
// differ just there, the first one is kept.
bool duplicate_of(const Fresh& a, const Fresh& b) {
  return a.span.first == b.span.first && a.quote == b.quote &&
         same_change_exactly(a.payload.change, b.payload.change) &&
         a.payload.overview == b.payload.overview && a.payload.time_kind == b.payload.time_kind &&
         same_revelation(a.payload.revelation, b.payload.revelation);
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto t = text::trim_white(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The evidence of one observation, or the failure that ends the store.
std::expected<Fresh, AppError> build_evidence(const ScanObservation& obs,
                                              const std::string& content,
                                              const PersonRoster& roster,
                                              const std::optional<ContextEvidence>& context) {
  // Tested before the cast, which would turn -1 into a huge unsigned offset.
  if (obs.start_offset < 0) return std::unexpected(AppError::ai(std::string(kOutOfRange)));
  const auto start = static_cast<std::uint64_t>(obs.start_offset);
  // A quote that is not found at its given offset fails the whole store, not just this
  // observation.
  if (!quote_at_offset(content, obs.quote, start)) {
    return std::unexpected(AppError::ai(std::string(kQuoteMismatch)));
  }
  // A hypothesis is stored as a current interaction whatever the observation says, and without
  // basis chapter, revelation, occurrence time, contact kind or affinity.
  const bool hypothesis = obs.basis == EvidenceBasis::Hypothesis;
  RelationCorrection change;
  change.from = RelationPersonRef{std::string(text::trim_white(obs.from)), std::nullopt};
  change.to = RelationPersonRef{std::string(text::trim_white(obs.to)), std::nullopt};
  change.label = std::string(text::trim_white(obs.label));
  change.kind = hypothesis ? RelationKind::Interaction : obs.kind;
  change.direction = obs.direction;
  change.wordings = obs.wordings;
  if (auto valid = validate_relation_text(change); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // A person that does not resolve is no failure here: the error becomes the uncertain reason
  // below and the evidence is still stored.
  auto from_problem = resolve_change_person(roster, change.from);
  auto to_problem = resolve_change_person(roster, change.to);

  Payload p;
  // A revelation is kept just for a current interaction whose quote supports it. It then takes the
  // place of the previous-chapter basis, and contact kind and affinity are left out.
  const bool keep_revelation = obs.revelation && !hypothesis &&
                               obs.kind == RelationKind::Interaction &&
                               obs.time_kind == TimeKind::Current &&
                               revelation_supported_by_quote(*obs.revelation, obs.quote);
  if (keep_revelation) {
    p.revelation = obs.revelation;
  } else if (!hypothesis && obs.basis_chapter) {
    // The basis must be the very chapter handed in as context. Its hash goes into the payload, so
    // a later plan can tell whether that text has changed.
    if (!context || context->chapter_id != *obs.basis_chapter) {
      return std::unexpected(AppError::ai(std::string(kBasisOutside)));
    }
    p.previous_evidence = PreviousEvidence{context->chapter_id, context->source_hash, false};
  }
  p.change = std::move(change);
  p.relation_key = trimmed_or_none(obs.relation_key);
  p.overview = keep_revelation ? EvidenceBasis::Action : obs.basis;
  p.time_kind = hypothesis ? std::optional(TimeKind::Current) : obs.time_kind;
  if (!hypothesis) p.occurred_when = obs.occurred_when;
  if (!keep_revelation && !hypothesis) {
    p.contact_kind = obs.contact_kind;
    p.affinity = obs.affinity;
  }
  // The first reason wins: the from person, then the to person, then the observation's own if it
  // is not blank.
  if (!from_problem) {
    p.uncertain_reason = from_problem.error();
  } else if (!to_problem) {
    p.uncertain_reason = to_problem.error();
  } else if (obs.uncertain_reason && !text::is_blank(*obs.uncertain_reason)) {
    p.uncertain_reason = obs.uncertain_reason;
  }
  p.negative_needs_review = false;
  p.suggest_adoption = true;
  // Left false: the pending list and the adoption refuse automatic evidence,
  // so marking the scan's own findings would leave nothing to adopt.
  p.automatic = false;
  // The end is the start plus the quote's UTF-16 length: a quote of two common Chinese characters
  // at 10 spans 10 to 12, while a character outside the basic plane counts two units by itself.
  return Fresh{std::move(p), {start, start + text::utf16_length(obs.quote)}, obs.quote, {}};
}

// Without a context change the basis is taken as valid unexamined, and so is evidence that has
// none.
bool previous_still_valid(const Payload& payload, bool context_changed,
                          const std::optional<ContextEvidence>& context) {
  return !context_changed || !payload.previous_evidence ||
         matches_context(*payload.previous_evidence, context);
}

std::expected<ScanStoreResult, AppError> store(db::Connection& conn,
                                               const ScanChapterInput& input) {
  const PlannedScanChapter& chapter = input.chapter;
  auto roster = load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  // The observations' offsets refer to the planned text, so nothing is matched until the draft is
  // known to hold that same text.
  if (auto same = check_scan_chapters_unchanged(conn, chapter, input.context); !same) {
    return std::unexpected(std::move(same.error()));
  }
  const std::string hash = chapter_source_hash(chapter.content);
  auto stamp = db::query_value<std::string>(
      conn, "SELECT source_hash FROM relation_scan_chapters WHERE chapter_id = ?1",
      chapter.chapter_id);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  // A bare hash reads as version 1 and is legacy, as is "v2:"; "v3:" is not, and neither is a
  // chapter without a stamp. The old stamp has to be read before the new one overwrites it below.
  const bool legacy = *stamp && parse_scan_stamp(**stamp).version < 3;
  std::optional<ContextEvidence> context;
  if (input.context) {
    context =
        ContextEvidence{input.context->chapter_id, chapter_source_hash(input.context->content)};
  }
  const bool context_changed = chapter.context_changed;

  auto rows = load_relation_observations(conn, ObservationKey::Chapter, {chapter.chapter_id});
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Stored> stored;
  stored.reserve(rows->size());
  for (const auto& row : *rows) {
    // `rows` must stay unchanged from here on, since each entry points into it.
    stored.push_back(Stored{&row, locate_observation_quote(row, chapter.content, hash)});
  }

  std::vector<Fresh> fresh;
  std::unordered_map<std::int64_t, Best> best;
  std::unordered_set<std::int64_t> candidate_rows;
  for (const auto& obs : input.observations) {
    auto built = build_evidence(obs, chapter.content, **roster, context);
    if (!built) return std::unexpected(std::move(built.error()));
    // Repeats are dropped before scoring: two equal entries could both reach the best score on a
    // row, raise its count to 2 and leave neither able to claim it.
    if (std::ranges::any_of(fresh, [&](const Fresh& f) { return duplicate_of(f, *built); })) {
      continue;
    }
    const NewEvidence evidence{built->payload, built->span, built->quote};
    for (const auto& s : stored) {
      // A row whose quote was not located cannot be matched, so it stays unclaimed.
      if (!s.span) continue;
      auto score =
          match_stored_observations(*s.row, s.span, evidence, legacy, context_changed, context);
      if (!score) continue;
      built->candidates.emplace_back(s.row->id, *score);
      candidate_rows.insert(s.row->id);
      Best& b = best[s.row->id];
      // Scores 2, 1, 1 from three entries leave score 1 with count 2, a contested row; scores 2, 1
      // leave score 1 with count 1.
      if (*score < b.score) {
        b = Best{*score, 1};
      } else if (*score == b.score) {
        ++b.count;
      }
    }
    // Lowest score first, then lower row id, so the claim loop need look no further than the
    // second usable candidate.
    std::ranges::sort(built->candidates, [](const auto& x, const auto& y) {
      return x.second != y.second ? x.second < y.second : x.first < y.first;
    });
    fresh.push_back(std::move(*built));
  }

  std::unordered_map<std::int64_t, const Stored*> by_id;
  for (const auto& s : stored) by_id.emplace(s.row->id, &s);
  std::unordered_set<std::int64_t> claimed;
  // Each entry looks for rows on which it alone holds the best score, so two entries cannot claim
  // the same row. With usable candidates (7, 0) and (9, 1) row 7 is taken; with (7, 1) and (9, 1)
  // neither is.
  for (auto& f : fresh) {
    std::optional<std::pair<std::int64_t, int>> match;
    bool tied = false;
    for (const auto& [id, score] : f.candidates) {
      const Best& b = best[id];
      if (score != b.score || b.count != 1) continue;
      if (!match) {
        match = std::pair{id, score};
      } else {
        tied = match->second == score;
        break;
      }
    }
    // The entry becomes a new row and claims nothing; the rows it tied on are left to the pass
    // over unclaimed rows.
    if (!match || tied) {
      auto payload = write_observation_payload(f.payload);
      if (!payload) return std::unexpected(std::move(payload.error()));
      auto inserted = db::execute(conn, kInsert, chapter.chapter_id, hash,
                                  static_cast<std::int64_t>(f.span.first), f.quote, *payload);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      continue;
    }
    const Stored& s = *by_id.at(match->first);
    const ObservationRow& row = *s.row;
    const bool negative = negative_turn_grade(legacy, row.payload).has_value();
    // An adopted row keeps its own payload and quote; the fresh entry confirms it and supplies at
    // most a new basis.
    if (row.review.adopted && !negative) {
      Payload kept = row.payload;
      if (context_changed && kept.previous_evidence &&
          !matches_context(*kept.previous_evidence, context)) {
        // When the old basis no longer fits, an equal finding at score 0 passes on its own basis,
        // which may be none. Otherwise the old one is marked rechecked, and the planner's basis
        // check then passes over this row.
        const bool same = match->second == 0 && f.payload.affinity == kept.affinity &&
                          same_relation_change(f.payload.change, kept.change) &&
                          !f.payload.uncertain_reason && f.payload.overview == kept.overview &&
                          f.payload.time_kind == kept.time_kind;
        if (same) {
          kept.previous_evidence = f.payload.previous_evidence;
        } else {
          kept.previous_evidence->rechecked = true;
        }
      }
      auto payload = write_observation_payload(kept);
      if (!payload) return std::unexpected(std::move(payload.error()));
      // The span is present here, since only located rows became candidates.
      auto updated = db::execute(conn, kRefreshKept, hash, static_cast<std::int64_t>(s.span->first),
                                 *payload, row.id);
      if (!updated) return std::unexpected(std::move(updated.error()));
    } else {
      // A correction not yet adopted is exempt from the basis test, as it is in the pass over
      // unclaimed rows.
      const bool valid = !context_changed || !row.payload.previous_evidence ||
                         (row.review.correction && !row.review.adopted) ||
                         matches_context(*row.payload.previous_evidence, context);
      // Has to run before the payload is serialised, or the carried details would not reach the
      // row.
      if (match->second == 0 && valid && !negative) carry_stored_details(row.payload, f.payload);
      auto payload = write_observation_payload(f.payload);
      if (!payload) return std::unexpected(std::move(payload.error()));
      auto updated = db::execute(conn, kTakeOver, hash, static_cast<std::int64_t>(f.span.first),
                                 f.quote, *payload, row.id);
      if (!updated) return std::unexpected(std::move(updated.error()));
    }
    claimed.insert(row.id);
  }

  for (const auto& s : stored) {
    const ObservationRow& row = *s.row;
    if (claimed.contains(row.id)) continue;
    const bool negative = negative_turn_grade(legacy, row.payload).has_value();
    // Reviewed rows are not deleted: they turn unobserved and keep their payload apart from the
    // marks set here.
    if (has_review(row.review)) {
      Payload kept = row.payload;
      if (negative) kept.negative_needs_review = true;
      if (context_changed && kept.previous_evidence &&
          (!row.review.correction || row.review.adopted) &&
          !matches_context(*kept.previous_evidence, context)) {
        kept.previous_evidence->rechecked = true;
      }
      auto payload = write_observation_payload(kept);
      if (!payload) return std::unexpected(std::move(payload.error()));
      auto updated = db::execute(conn, kUnconfirm, *payload, row.id);
      if (!updated) return std::unexpected(std::move(updated.error()));
      continue;
    }
    // An unreviewed row survives only a RuleUpdate scan, and then only if no fresh entry matched
    // it at all. A row that was a candidate but went unclaimed is deleted, as the entry that
    // matched it has been stored elsewhere. The row's quote must also still be located and its
    // actors resolve.
    const bool keep = chapter.scan_reason == ScanReason::RuleUpdate &&
                      !candidate_rows.contains(row.id) &&
                      previous_still_valid(row.payload, context_changed, context) && !negative &&
                      !row.payload.revelation && s.span && !row.payload.uncertain_reason &&
                      resolve_observation_actors(**roster, row.payload.change).has_value();
    if (keep) continue;
    auto deleted = db::execute(conn, kDelete, row.id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
  }

  // Written even when there were no observations, so a chapter without evidence still counts as
  // scanned.
  if (auto stamped = db::execute(conn, kStamp, chapter.chapter_id, scan_stamp_text(hash));
      !stamped) {
    return std::unexpected(std::move(stamped.error()));
  }
  ScanStoreResult result;
  // Shares the transaction with the rows and the stamp, so a failure here undoes them too.
  if (auto written = apply_automatic_writes(conn, result.written_ids, result.undo, **roster,
                                            chapter.chapter_id, chapter.content, hash);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  return result;
}

}  // namespace

// False when the chapter is gone, is not in draft 1, has another title or content, or is ignored;
// an error means that a read failed.
std::expected<bool, AppError> chapter_matches_estimate(db::Connection& conn,
                                                       const PlannedScanChapter& chapter) {
  auto row = db::query_one(
      conn, "SELECT title, content FROM live_chapters WHERE id = ?1 AND draft_id = 1",
      [&](const db::Statement& r) {
        return r.text_view(0) == chapter.title && r.text_view(1) == chapter.content;
      },
      chapter.chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  // The optional is empty when no live row was found; the value inside is false when title or
  // content differs.
  if (!*row || !**row) return false;
  auto ignored = chapter_ignore_applies(conn, chapter.chapter_id);
  if (!ignored) return std::unexpected(std::move(ignored.error()));
  return !*ignored;
}

std::expected<void, AppError> check_scan_chapters_unchanged(
    db::Connection& conn, const PlannedScanChapter& chapter,
    const std::optional<PlannedScanChapter>& context) {
  auto ok = chapter_matches_estimate(conn, chapter);
  if (!ok) return std::unexpected(std::move(ok.error()));
  bool pass = *ok;
  if (pass && context) {
    // An absent previous_chapter compares unequal, so a context the plan did not name for this
    // chapter is refused.
    pass = chapter.previous_chapter == context->chapter_id;
    if (pass) {
      auto same = chapter_matches_estimate(conn, *context);
      if (!same) return std::unexpected(std::move(same.error()));
      pass = *same;
    }
    if (pass) {
      // Both texts can be unchanged while the draft was reordered, so the two being neighbours is
      // checked separately.
      auto before = main_previous_chapter_id(conn, context->chapter_id, chapter.chapter_id);
      if (!before) return std::unexpected(std::move(before.error()));
      pass = *before;
    }
  }
  if (!pass) return std::unexpected(AppError::ai(std::string(kChanged)));
  return {};
}

std::expected<ScanStoreResult, AppError> store_relation_scan_chapter(
    db::Connection& conn, const ScanChapterInput& input) {
  // Every failure leaves nothing of this chapter behind; the guard rolls back.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto result = store(conn, input);
  if (!result) return result;
  // The written ids and undo data reach the caller only once the commit has succeeded.
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  return result;
}

}  // namespace quillstead::relations
