#include "rename/rename_undo.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lore/name_replacement.h"
#include "mentions/mentions.h"
#include "relations/relation_actors.h"
#include "rename/rename_apply.h"
#include "script/rebuild.h"
#include "script/script_line.h"
#include "text/word_count.h"
#include "work/drafts.h"

namespace quillstead::rename {

namespace {

using Fail = std::unexpected<AppError>;

// Chapters are read this many at a time.
constexpr std::size_t kChaptersPerRead = 256;

struct StoredChapter {
  std::int64_t draft_id = 0;
  std::string content;
  std::string title;
  std::optional<std::string> script_lines;
  std::int64_t words = 0;
  bool is_new = false;  // its change_status is 'new'
};

struct Restoring {
  std::string text;
  std::optional<std::string> script_lines;
};

// The snapshot's text and lines, the lines brought into step with the text.
std::expected<Restoring, AppError> restoring_state(std::string content,
                                                   std::optional<std::string> lines_json) {
  if (!lines_json) return Restoring{std::move(content), std::nullopt};
  auto parsed = script::parse_script_lines(*lines_json);
  auto synced = script::sync_script_lines(
      content, parsed ? std::move(*parsed) : std::vector<script::ScriptLine>{});
  auto rebuilt = script::rebuild_script_lines(content, synced);
  if (script::script_lines_equal(rebuilt.lines, synced))
    return Restoring{std::move(rebuilt.text), std::move(lines_json)};
  auto written = script::script_lines_json(rebuilt.lines);
  if (!written) return Fail(AppError::script(std::string(kScriptLinesUnrestorable)));
  return Restoring{std::move(rebuilt.text), std::move(*written)};
}

// The edit that takes the current text back to the snapshot's, when the
// rename can be replayed on the snapshot exactly.
std::optional<lore::NameReplacement> exact_reverse(const RenameUndo& undo, const UndoChapter& entry,
                                                   std::string_view snapshot_text,
                                                   std::string_view current_text) {
  auto replayed =
      lore::apply_name_replacement(snapshot_text, {entry.replaced_at, undo.from, undo.to});
  if (!replayed || *replayed != current_text) return std::nullopt;
  const auto grow =
      static_cast<std::int64_t>(undo.to.size()) - static_cast<std::int64_t>(undo.from.size());
  lore::NameReplacement reverse{{}, undo.to, undo.from};
  reverse.positions.reserve(entry.replaced_at.size());
  for (std::size_t j = 0; j < entry.replaced_at.size(); ++j)
    reverse.positions.push_back(static_cast<std::uint64_t>(
        static_cast<std::int64_t>(entry.replaced_at[j]) + static_cast<std::int64_t>(j) * grow));
  return reverse;
}

// Whether the record is this book's and its card still stands as the rename
// left it (another card of the same names does not: the hash covers its id
// and creation time); a deleted or missing card is no refusal, its name stays
// as it is.
std::expected<void, AppError> check_record_fits(db::Connection& conn, const RenameUndo& undo) {
  auto work_id = load_work_id(conn);
  if (!work_id) return Fail(std::move(work_id.error()));
  if (*work_id != undo.work_id) return Fail(AppError::lore(std::string(kUndoOfAnotherBook)));
  auto card = rename_card_hash(conn, undo.entity_id);
  if (!card) return Fail(std::move(card.error()));
  if (*card && **card != undo.card_hash) return Fail(AppError::lore(std::string(kUndoCardChanged)));
  return {};
}

// Gives the card its old name (or alias) back where the rename is still what
// it carries; true when it did.
std::expected<bool, AppError> restore_card_name(db::Connection& conn, const RenameUndo& undo) {
  auto name = db::query_one(
      conn, "SELECT name FROM entities WHERE id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& r) { return r.text(0); }, undo.entity_id);
  if (!name) return Fail(std::move(name.error()));
  if (!*name) return false;
  if (**name == undo.to) {
    // While the card still carries the new name, so that it still resolves.
    if (auto r = relations::rename_in_relation_actors(conn, undo.entity_id); !r)
      return Fail(std::move(r.error()));
    if (auto r = db::execute(conn, "UPDATE entities SET name = ?1 WHERE id = ?2", undo.from,
                             undo.entity_id);
        !r)
      return Fail(std::move(r.error()));
    if (auto r = db::execute(conn, "DELETE FROM entity_aliases WHERE entity_id = ?1 AND alias = ?2",
                             undo.entity_id, undo.from);
        !r)
      return Fail(std::move(r.error()));
    return true;
  }
  auto has_new = undo_alias_exists(conn, undo, undo.to);
  if (!has_new) return Fail(std::move(has_new.error()));
  if (!*has_new || **name == undo.from) return false;
  auto has_old = undo_alias_exists(conn, undo, undo.from);
  if (!has_old) return Fail(std::move(has_old.error()));
  if (*has_old) return false;
  if (auto r = relations::rename_in_relation_actors(conn, undo.entity_id); !r)
    return Fail(std::move(r.error()));
  if (auto r = db::execute(
          conn, "UPDATE entity_aliases SET alias = ?1 WHERE entity_id = ?2 AND alias = ?3",
          undo.from, undo.entity_id, undo.to);
      !r)
    return Fail(std::move(r.error()));
  return true;
}

// Like mentions::reindex_mentions_naming, but the chapters in `done` were
// just indexed with the cards as they are and are passed over, and the rest
// go through the batched write rather than a statement per chapter.
std::expected<void, AppError> reindex_other_naming_chapters(
    db::Connection& conn, const std::vector<mentions::MentionEntity>& changed,
    const std::unordered_set<std::int64_t>& done) {
  auto version =
      db::query_text(conn, "SELECT value FROM meta WHERE key = ?1", "mention_index_version");
  if (!version) return Fail(std::move(version.error()));
  if (!*version || **version != "1") return mentions::reindex_mentions_naming(conn, changed);
  const mentions::MentionMatcher probe = mentions::build_mention_matcher(changed);
  const text::AhoCorasick* strings = probe.automaton();
  if (!strings) return {};
  std::vector<ChapterText> batch;
  const auto flush = [&]() -> std::expected<void, AppError> {
    auto r = reindex_renamed_chapters(conn, batch);
    batch.clear();
    return r;
  };
  if (auto r = db::for_each_row(conn, "SELECT id, content FROM chapters",
                                [&](const db::Statement& row) -> std::expected<void, AppError> {
                                  const std::int64_t id = row.int64(0);
                                  const std::string_view text = row.text_view(1);
                                  if (done.contains(id) || !strings->contains_any(text)) return {};
                                  batch.emplace_back(id, std::string(text));
                                  return batch.size() < kChaptersPerRead
                                             ? std::expected<void, AppError>{}
                                             : flush();
                                });
      !r)
    return r;
  return flush();
}

}  // namespace

std::expected<bool, AppError> undo_alias_exists(db::Connection& conn, const RenameUndo& undo,
                                                std::string_view alias) {
  auto found = db::query_one(
      conn, "SELECT EXISTS(SELECT 1 FROM entity_aliases WHERE entity_id = ?1 AND alias = ?2)",
      [](const db::Statement& r) { return r.int64(0) != 0; }, undo.entity_id, alias);
  if (!found) return Fail(std::move(found.error()));
  return found->value_or(false);
}

std::expected<RenameUndoResult, AppError> undo_rename(db::Connection& conn,
                                                      const RenameUndo& record) {
  // The record is the page's: its names must pass the rename's own check.
  auto names = check_new_name(record.from, record.to);
  if (!names) return Fail(std::move(names.error()));
  RenameUndo undo = record;
  undo.from = std::move(names->from);
  undo.to = std::move(names->to);
  if (auto fits = check_record_fits(conn, undo); !fits) return Fail(std::move(fits.error()));

  RenameUndoResult result;
  std::vector<ChapterText> restored;
  // Read a batch at a time; a chapter the record names twice is read again
  // once written, as its second entry must see what the first left.
  std::unordered_set<std::int64_t> written;
  std::size_t next = 0;
  while (next < undo.chapters.size()) {
    const std::size_t end = std::min(undo.chapters.size(), next + kChaptersPerRead);
    std::vector<std::int64_t> chapter_ids, snapshot_ids;
    for (std::size_t i = next; i < end; ++i) {
      chapter_ids.push_back(undo.chapters[i].chapter_id);
      snapshot_ids.push_back(undo.chapters[i].snapshot_id);
    }
    const std::string ids = chapter_ids_json(chapter_ids);
    std::unordered_map<std::int64_t, StoredChapter> chapters;
    if (auto r = db::for_each_row(
            conn,
            "SELECT id, draft_id, content, title, script_lines, word_count, "
            "change_status = 'new' FROM chapters\n"
            "WHERE id IN (SELECT value FROM json_each(?1))",
            [&](const db::Statement& row) {
              chapters.emplace(row.int64(0), StoredChapter{row.int64(1), row.text(2), row.text(3),
                                                           row.optional_text(4), row.int64(5),
                                                           row.int64(6) != 0});
            },
            ids);
        !r)
      return Fail(std::move(r.error()));
    // Only a snapshot the rename itself wrote for this chapter.
    std::unordered_map<std::int64_t, std::pair<std::int64_t, Restoring>> snapshots;
    if (auto r = db::for_each_row(
            conn,
            "SELECT id, chapter_id, content, script_lines FROM snapshots\n"
            "WHERE id IN (SELECT value FROM json_each(?1)) AND reason = 'rename'",
            [&](const db::Statement& row) {
              snapshots.emplace(
                  row.int64(0),
                  std::pair{row.int64(1), Restoring{row.text(2), row.optional_text(3)}});
            },
            chapter_ids_json(snapshot_ids));
        !r)
      return Fail(std::move(r.error()));
    auto carried = chapters_with_carried_data(conn, ids);
    if (!carried) return Fail(std::move(carried.error()));

    // The text work of the batch on a few threads: each chapter's state as
    // read, and the state its snapshot gives back.
    struct Worked {
      std::string hash_now;
      std::optional<std::expected<Restoring, AppError>> target;
      std::int64_t words = 0;
    };
    std::vector<Worked> worked(end - next);
    std::size_t bytes = 0;
    for (const auto& [id, chapter] : chapters) bytes += chapter.content.size();
    run_shared(end - next, 2 * bytes, [&](std::size_t k) {
      const auto& entry = undo.chapters[next + k];
      auto& w = worked[k];
      if (const auto found = chapters.find(entry.chapter_id); found != chapters.end())
        w.hash_now = rename_after_hash(found->second.content, found->second.script_lines);
      const auto snapshot = snapshots.find(entry.snapshot_id);
      if (snapshot == snapshots.end()) return;
      w.target =
          restoring_state(snapshot->second.second.text, snapshot->second.second.script_lines);
      if (*w.target) w.words = text::count_visible_chars((*w.target)->text);
    });
    // Chapters with nothing carried are written many a statement, before
    // anything reads the book again: their texts are the last of `restored`.
    struct Pending {
      std::int64_t chapter_id;
      bool main_draft;
      std::size_t restored_at;
      std::int64_t words, words_before;
      bool new_before;
    };
    std::vector<Pending> pending;
    const auto flush = [&]() -> std::expected<void, AppError> {
      std::vector<PlainChapterWrite> writes;
      writes.reserve(pending.size());
      for (const auto& p : pending)
        writes.push_back({p.chapter_id, p.main_draft, restored[p.restored_at].second, p.words,
                          p.words_before, p.new_before});
      pending.clear();
      return store_plain_renamed_chapters(conn, writes);
    };
    for (std::size_t i = next; i < end; ++i) {
      const auto& entry = undo.chapters[i];
      auto& w = worked[i - next];
      const bool read_again = written.contains(entry.chapter_id);
      if (read_again) {
        if (auto r = flush(); !r) return Fail(std::move(r.error()));
        auto again = db::query_one(
            conn,
            "SELECT draft_id, content, title, script_lines, word_count, change_status = 'new' "
            "FROM chapters WHERE id = ?1",
            [](const db::Statement& r) {
              return StoredChapter{r.int64(0),         r.text(1),  r.text(2),
                                   r.optional_text(3), r.int64(4), r.int64(5) != 0};
            },
            entry.chapter_id);
        if (!again) return Fail(std::move(again.error()));
        if (*again) chapters[entry.chapter_id] = std::move(**again);
      }
      const auto found = chapters.find(entry.chapter_id);
      if (found == chapters.end()) continue;
      const auto& current = found->second;
      const auto snapshot = snapshots.find(entry.snapshot_id);
      if (snapshot == snapshots.end() || snapshot->second.first != entry.chapter_id ||
          (read_again ? rename_after_hash(current.content, current.script_lines) : w.hash_now) !=
              entry.after_hash) {
        result.skipped.push_back(current.title);
        continue;
      }
      const auto& kept = snapshot->second.second;
      auto& target = *w.target;
      if (!target) return Fail(std::move(target.error()));
      const bool plain = !carried->contains(entry.chapter_id);
      if (!plain) {
        // Its carries may read the chapters written before it.
        if (auto r = flush(); !r) return Fail(std::move(r.error()));
        auto reverse = exact_reverse(undo, entry, kept.text, current.content);
        if (target->text != kept.text) reverse.reset();
        if (auto r = store_renamed_chapter(conn, entry.chapter_id, current.content, target->text,
                                           reverse);
            !r)
          return Fail(std::move(r.error()));
      }
      // Another column than the text's write touches: the two go in either order.
      if (target->script_lines != current.script_lines)
        if (auto r = db::execute(conn, "UPDATE chapters SET script_lines = ?1 WHERE id = ?2",
                                 target->script_lines, entry.chapter_id);
            !r)
          return Fail(std::move(r.error()));
      if (plain)
        pending.push_back({entry.chapter_id, current.draft_id == work::kMainDraftId,
                           restored.size(), w.words, current.words, current.is_new});
      written.insert(entry.chapter_id);
      restored.emplace_back(entry.chapter_id, std::move(target->text));
    }
    if (auto r = flush(); !r) return Fail(std::move(r.error()));
    next = end;
  }
  result.restored = restored.size();

  const std::int64_t card[] = {undo.entity_id};
  auto before = mentions::load_card_mention_entries(conn, card);
  if (!before) return Fail(std::move(before.error()));
  auto name_restored = restore_card_name(conn, undo);
  if (!name_restored) return Fail(std::move(name_restored.error()));
  result.name_restored = *name_restored;

  // The restored chapters with the card as it now stands; when its name came
  // back, every other chapter that holds one of its old or new strings too.
  if (auto r = reindex_renamed_chapters(conn, restored); !r) return Fail(std::move(r.error()));
  if (result.name_restored) {
    auto after = mentions::load_card_mention_entries(conn, card);
    if (!after) return Fail(std::move(after.error()));
    if (auto r = reindex_other_naming_chapters(conn, {before->front(), after->front()}, written);
        !r)
      return Fail(std::move(r.error()));
  }
  return result;
}

AppError unissued_rename_undo_error(db::Connection& conn, const RenameUndo& undo) {
  auto names = check_new_name(undo.from, undo.to);
  if (!names) return std::move(names.error());
  if (auto fits = check_record_fits(conn, undo); !fits) return std::move(fits.error());
  return AppError::lore(std::string(kUndoCardChanged));
}

json::OrderedJson rename_undo_result_json(const RenameUndoResult& result) {
  json::OrderedJson out = json::OrderedJson::object();
  out["restored"] = result.restored;
  out["skipped"] = result.skipped;
  out["nameRestored"] = result.name_restored;
  return out;
}

}  // namespace quillstead::rename
