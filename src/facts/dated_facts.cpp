/*
 * Numbers a draft's chapters and holds the small shared rules on dated facts: how far a draft is
 * written, which values mean someone is gone, how a fact row looks as JSON, and the wording of
 * warnings. draft_ordinals and draft_frontier both start from the same reading order, so a
 * frontier can be compared with an ordinal. Nothing is kept between calls.
 */
#include "facts/dated_facts.h"

#include <algorithm>
#include <array>

#include "reading_order/reading_order.h"
#include "relations/wordings.h"
#include "work/drafts.h"

namespace quillstead::facts {

// Counts from 1, which leaves 0 free for "no chapter". A repeated id keeps its first number but
// still uses up a place: 7, 9, 7, 4 gives 7 the 1, 9 the 2 and 4 the 4.
ChapterOrdinals number_chapters(std::span<const std::int64_t> ids) {
  ChapterOrdinals ordinals;
  ordinals.reserve(ids.size());
  std::uint64_t at = 0;
  for (const std::int64_t id : ids) ordinals.emplace(id, ++at);
  return ordinals;
}

db::Result<ChapterOrdinals> draft_ordinals(db::Connection& conn, std::int64_t draft_id) {
  // Only the failure counts here; whether the draft is a script is not looked at.
  if (auto live = work::draft_is_script(conn, draft_id); !live) {
    return std::unexpected(std::move(live.error()));
  }
  auto ids = chapters::read_draft_order(conn, draft_id);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return number_chapters(*ids);
}

// The ordinal of the last chapter with words, gaps before it included: counts of 1200, 0, 300, 0
// give 3. No chapters or no words give 0. `i` runs one above the index, so the unsigned count
// stops at 0 without wrapping.
std::uint64_t frontier_of(std::span<const std::int64_t> word_counts) {
  for (std::size_t i = word_counts.size(); i > 0; --i) {
    if (word_counts[i - 1] > 0) return i;
  }
  return 0;
}

db::Result<std::uint64_t> draft_frontier(db::Connection& conn, std::int64_t draft_id) {
  auto ids = chapters::read_draft_order(conn, draft_id);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::unordered_map<std::int64_t, std::int64_t> words;
  auto read = db::for_each_row(
      conn, "SELECT id, word_count FROM live_chapters WHERE draft_id = ?1",
      [&](const db::Statement& r) { words.emplace(r.int64(0), r.int64(1)); }, draft_id);
  if (!read) return std::unexpected(std::move(read.error()));
  std::vector<std::int64_t> counts;
  counts.reserve(ids->size());
  for (const std::int64_t id : *ids) {
    auto at = words.find(id);
    // A chapter without a count still takes its place as 0, or the ones after it would slip to
    // lower ordinals.
    counts.push_back(at == words.end() ? 0 : at->second);
  }
  return frontier_of(counts);
}

// moved_warning compares with the first of these words, so the two must change together.
std::string_view unit_word(std::int64_t draft_id) { return draft_id == 1 ? "章" : "集"; }

std::string_view origin_word(Origin origin) {
  return origin == Origin::Verified ? "verified" : "author";
}

namespace {

void optional_id(json::TextWriter& w, std::string_view name, std::optional<std::int64_t> id) {
  w.key(name);
  if (id) {
    w.integer(*id);
  } else {
    w.null();
  }
}

}  // namespace

// The target and the two chapters are written as null when absent, while color, note, affinity,
// replaced chapter and basis are left out altogether.
void write_fact_row(json::TextWriter& w, const FactRow& row) {
  w.begin_object();
  w.key("entityId");
  w.integer(row.entity_id);
  w.key("key");
  w.string(row.key);
  w.key("value");
  w.string(row.value);
  optional_id(w, "targetId", row.target_id);
  optional_id(w, "fromChapter", row.from_chapter);
  optional_id(w, "untilChapter", row.until_chapter);
  w.key("sort");
  w.integer(row.sort);
  w.key("moved");
  w.boolean(row.moved);
  if (row.color) {
    w.key("color");
    w.string(*row.color);
  }
  if (row.note) {
    w.key("note");
    w.string(*row.note);
  }
  if (row.relation_affinity)
    relations::write_affinity(w, "relationAffinity", row.relation_affinity);
  if (row.replaces_chapter) optional_id(w, "replacesChapter", row.replaces_chapter);
  if (row.relation_basis) relations::write_relation_basis(w, "relationBasis", row.relation_basis);
  w.end_object();
}

// Phrases that hold an exit word without meaning one are cut out first, then any exit word left
// decides. "假死后去世" becomes "后去世" and is an exit through "去世"; "死里逃生" becomes empty and is not.
bool is_exit_value(std::string_view value) {
  static constexpr std::array<std::string_view, 9> kNotExits = {
      "死对头", "生死之交", "死里逃生", "未死", "没死", "未亡", "不死", "假死", "死亡威胁"};
  // A word added here needs its first character in kFirsts too, or the early return hides it.
  static constexpr std::array<std::string_view, 11> kExits = {
      "死", "亡", "身故", "牺牲", "陨落", "殒命", "阵亡", "去世", "被杀", "魂飞魄散", "已离场"};
  // Taking phrases out makes no new character, so a value holding none of
  // the exit words' first characters can hold no exit word after it either.
  static constexpr std::array<std::string_view, 11> kFirsts = {"死", "亡", "身", "牺", "陨", "殒",
                                                               "阵", "去", "被", "魂", "已"};
  if (std::ranges::none_of(
          kFirsts, [&](std::string_view c) { return value.find(c) != std::string_view::npos; }))
    return false;
  std::string text(value);
  for (const std::string_view phrase : kNotExits) {
    std::size_t at = text.find(phrase);
    if (at == std::string::npos) continue;
    std::string kept;
    kept.reserve(text.size());
    std::size_t from = 0;
    // `from` stands just past the last phrase found. The search runs on the uncut text, and the
    // rest is appended after the loop.
    for (; at != std::string::npos; at = text.find(phrase, from)) {
      kept.append(text, from, at - from);
      from = at + phrase.size();
    }
    kept.append(text, from);
    text = std::move(kept);
  }
  for (const std::string_view word : kExits) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string start_lost_warning(std::string_view unit) {
  return "起始" + std::string(unit) + "已删除，请重新指定";
}

std::string until_lost_warning(std::string_view unit) {
  return "结束" + std::string(unit) + "已删除，请重新指定";
}

// Any unit other than "章" gets the second wording.
std::string_view moved_warning(std::string_view unit) {
  return unit == "章" ? "已移动但该章节暂未实现" : "已移动但该集暂未实现";
}

// A stop of 3 with the unit "集" gives "第 3 集已结束".
std::string ended_text(std::uint64_t stop, std::string_view unit) {
  return "第 " + std::to_string(stop) + " " + std::string(unit) + "已结束";
}

std::string in_chapter_text(std::string_view unit) { return "本" + std::string(unit) + "内"; }

std::string not_written_text(std::string_view unit) {
  return "这一" + std::string(unit) + "还没写，请改为计划";
}

}  // namespace quillstead::facts
