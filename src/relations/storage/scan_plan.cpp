/*
 * Decides which chapters of draft 1 a relation scan reads and why. The planner loads the chapters,
 * takes each one's neighbour from the whole reading order, and finds chapters whose evidence rests
 * on a previous chapter that no longer fits. It then walks the loaded list once, giving each
 * target a reason and, where allowed, a previous chapter. Person cards are read last, when there
 * is something to scan. The comparison helpers at the end test two plans field by field for
 * equality.
 */
#include "relations/storage/scan_plan.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reading_order/reading_order.h"
#include "relations/observations.h"
#include "relations/storage/quotes.h"
#include "relations/storage/scan_chapters.h"

namespace quillstead::relations {
namespace {

// Ids 3 and 7 give [3,7]; no ids give [], as the comma is written before every id but the first.
std::string ids_json(const std::vector<std::int64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
  return out;
}

PlannedScanChapter planned(const ScanChapter& ch, std::optional<std::int64_t> previous,
                           bool context_changed, ScanReason reason) {
  return PlannedScanChapter{previous, ch.title, ch.content, ch.id, context_changed, reason};
}

// Live person cards by id, each with its aliases in insertion order.
std::expected<std::vector<ScanCharacter>, AppError> load_scan_characters(db::Connection& conn) {
  std::vector<ScanCharacter> out;
  // Maps an entity id to its index in `out`; an index stays right while the vector grows, where a
  // pointer could dangle.
  std::unordered_map<std::int64_t, std::size_t> at;
  auto people = db::for_each_row(
      conn,
      "SELECT id, name FROM entities WHERE type = 'person' AND deleted_at IS NULL ORDER BY id",
      [&](const db::Statement& r) {
        at.emplace(r.int64(0), out.size());
        out.push_back(ScanCharacter{r.text(1), {}});
      });
  if (!people) return std::unexpected(std::move(people.error()));
  if (out.empty()) return out;
  auto aliases =
      db::for_each_row(conn, "SELECT entity_id, alias FROM entity_aliases ORDER BY rowid",
                       [&](const db::Statement& r) {
                         // Aliases are read for entities of every type, so those of deleted or
                         // non-person cards find no entry and are dropped.
                         if (auto found = at.find(r.int64(0)); found != at.end()) {
                           out[found->second].aliases.push_back(r.text(1));
                         }
                       });
  if (!aliases) return std::unexpected(std::move(aliases.error()));
  return out;
}

using ChapterMap = std::unordered_map<std::int64_t, const ScanChapter*>;

// The asked chapters holding counting evidence whose previous-chapter basis
// no longer holds while its quote is still in the text.
std::expected<void, AppError> chapters_with_broken_basis(
    db::Connection& conn, const std::vector<std::int64_t>& asked,
    const std::unordered_map<std::int64_t, std::int64_t>& predecessor, const ChapterMap& by_id,
    std::unordered_set<std::int64_t>& out) {
  auto rows = load_relation_observations(conn, ObservationKey::Chapter, asked);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (const auto& row : *rows) {
    const Review& review = row.review;
    const Payload& payload = row.payload;
    // Rows that cannot call for a rescan: ignored ones, ones marked negative_needs_review, ones
    // neither observed nor adopted, and corrected ones not adopted.
    if (review.ignored || payload.negative_needs_review) continue;
    if (!row.observed && !review.adopted) continue;
    if (review.correction && !review.adopted) continue;
    // Rows already marked rechecked are passed over, so a basis the store has dealt with does not
    // by itself bring the chapter back into the next plan.
    if (!payload.previous_evidence || payload.previous_evidence->rechecked) continue;
    const PreviousEvidence& basis = *payload.previous_evidence;
    bool holds = false;
    // `holds` stays false for a chapter that is now first in the draft or follows another chapter
    // than the basis names.
    if (auto p = predecessor.find(row.chapter_id);
        p != predecessor.end() && p->second == basis.chapter_id) {
      auto prev = by_id.find(p->second);
      holds = prev != by_id.end() && prev->second->source_hash == basis.source_hash &&
              !prev->second->ignored;
    }
    if (holds) continue;
    auto own = by_id.find(row.chapter_id);
    if (own == by_id.end()) continue;
    if (locate_observation_quote(row, own->second->content, own->second->source_hash)) {
      out.insert(row.chapter_id);
    }
  }
  return {};
}

}  // namespace

std::expected<RelationScanPlan, AppError> plan_relation_scan(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids,
    bool require_contiguous, const std::vector<std::int64_t>& context_chapter_ids) {
  RelationScanPlan plan;
  std::vector<ScanChapter> loaded;
  std::vector<std::int64_t> order;
  if (!chapter_ids) {
    auto all = load_scan_chapters(conn, 1);
    if (!all) return std::unexpected(std::move(all.error()));
    loaded = std::move(*all);
    for (const auto& ch : loaded) order.push_back(ch.id);
  } else {
    const auto& chosen = *chapter_ids;
    if (chosen.empty()) return std::unexpected(AppError::ai("请至少选择一章"));
    // The full order is read even for a choice: a chapter's predecessor is its neighbour in the
    // draft, not the one before it in the selection.
    auto live = chapters::read_reading_order(conn, 1, chapters::VolumeMatch::AnyDraft);
    if (!live) return std::unexpected(std::move(live.error()));
    for (const auto& ch : *live) order.push_back(ch.id);
    // In the order 1,2,3,4,5 the choice 3,4 is one run, while 4,3 and 2,4 are not. The length test
    // must come before std::equal, which would read past the end of `order` for a choice such as
    // 4,5,6.
    const auto first = std::ranges::find(order, chosen.front());
    plan.contiguous = first != order.end() &&
                      static_cast<std::size_t>(order.end() - first) >= chosen.size() &&
                      std::equal(chosen.begin(), chosen.end(), first);
    if (!plan.contiguous && require_contiguous) {
      return std::unexpected(AppError::ai("所选范围的章节有变化，需要重新估算并确认。"));
    }
    auto some = load_scan_chapters(conn, 1, ids_json(chosen));
    if (!some) return std::unexpected(std::move(some.error()));
    loaded = std::move(*some);
    // The loader returns each chapter once, so chosen ids are tested for presence rather than by
    // comparing counts; a repeated id passes this step.
    std::unordered_set<std::int64_t> present;
    for (const auto& ch : loaded) present.insert(ch.id);
    for (const std::int64_t id : chosen) {
      if (id <= 0 || !present.contains(id)) {
        return std::unexpected(AppError::ai("选中的章节已不存在，请重新选择"));
      }
    }
  }

  std::unordered_map<std::int64_t, std::int64_t> predecessor;
  // The order 5,9,2 gives 9 → 5 and 2 → 9; chapter 5 has no entry.
  for (std::size_t i = 1; i < order.size(); ++i) predecessor.emplace(order[i], order[i - 1]);
  ChapterMap by_id;
  // Holds pointers into `loaded`, which must not be changed from here on.
  for (const auto& ch : loaded) by_id.emplace(ch.id, &ch);

  std::vector<std::int64_t> asked;
  for (const std::int64_t id : context_chapter_ids) {
    if (by_id.contains(id)) asked.push_back(id);
  }
  std::unordered_set<std::int64_t> context_changed;
  if (!asked.empty()) {
    auto read = chapters_with_broken_basis(conn, asked, predecessor, by_id, context_changed);
    if (!read) return std::unexpected(std::move(read.error()));
  }

  for (const auto& ch : loaded) {
    if (ch.ignored) continue;
    const bool in_set = context_changed.contains(ch.id);
    ScanReason reason;
    // The first matching reason wins, so a changed chapter with a broken basis is planned as
    // Changed; `in_set` still travels with it as context_changed. Empty chapters and ready ones
    // with no reason are skipped.
    if (ch.state == ScanState::Pending) {
      reason = ScanReason::New;
    } else if (ch.state == ScanState::Stale) {
      reason = ScanReason::Changed;
    } else if (ch.state == ScanState::Ready && ch.rule_update) {
      reason = ScanReason::RuleUpdate;
    } else if (ch.state == ScanState::Ready && in_set) {
      reason = ScanReason::ContextUpdate;
    } else {
      continue;
    }
    std::optional<std::int64_t> previous;
    if (auto p = predecessor.find(ch.id); p != predecessor.end()) {
      const std::int64_t prev = p->second;
      // Targets are added in reading order, so a previous chapter that is a target too can only be
      // the last one added. Its text is already in the plan and needs no context entry.
      const bool last_is_prev = !plan.targets.empty() && plan.targets.back().chapter_id == prev;
      if (last_is_prev) {
        previous = prev;
      } else if (reason == ScanReason::ContextUpdate) {
        // Here the predecessor must be loaded, ready and not ignored; otherwise the target is
        // planned without a previous chapter.
        auto found = by_id.find(prev);
        if (found != by_id.end() && found->second->state == ScanState::Ready &&
            !found->second->ignored) {
          // A chapter is the predecessor of at most one other, so no context is added twice.
          plan.contexts.push_back(planned(*found->second, std::nullopt,
                                          context_changed.contains(prev), ScanReason::Context));
          previous = prev;
        }
      }
    }
    plan.targets.push_back(planned(ch, previous, in_set, reason));
  }

  if (!plan.targets.empty()) {
    auto characters = load_scan_characters(conn);
    if (!characters) return std::unexpected(std::move(characters.error()));
    plan.characters = std::move(*characters);
  }
  // Being one run is a property of a choice; a whole-draft plan reports false.
  if (!chapter_ids) plan.contiguous = false;
  return plan;
}

// Both vectors must hold at least `n` entries, as they are indexed unchecked. Title and content
// are compared in full, so one edited letter makes the plans differ.
bool same_planned_chapters(const std::vector<PlannedScanChapter>& a,
                           const std::vector<PlannedScanChapter>& b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.chapter_id != y.chapter_id || x.context_changed != y.context_changed ||
        x.title != y.title || x.content != y.content || x.scan_reason != y.scan_reason ||
        x.previous_chapter != y.previous_chapter) {
      return false;
    }
  }
  return true;
}

// Alias order counts: the same two aliases swapped read as a difference. The loader's order by
// rowid keeps it steady between two plans.
bool same_scan_characters(const std::vector<ScanCharacter>& a, const std::vector<ScanCharacter>& b,
                          std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].name != b[i].name || a[i].aliases != b[i].aliases) return false;
  }
  return true;
}

}  // namespace quillstead::relations
