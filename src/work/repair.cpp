/*
 * Brings derived data of an opened book up to date: the mention index, then the source texts of
 * analysed chapters, then, on request, interrupted generation. Each step returns its first error
 * and so keeps the later ones from running. Source texts are recovered by comparing fingerprints,
 * so a text is restored only when it matches the stored hash.
 */
#include "work/repair.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "mentions/mentions.h"
#include "script/conversion_undo.h"
#include "text/hash.h"
#include "work/conversion_recovery.h"

namespace quillstead::work {
namespace {}  // namespace

std::expected<void, AppError> ensure_mention_index(db::Connection& conn) {
  {
    auto version =
        db::query_text(conn, "SELECT value FROM meta WHERE key = ?1", "mention_index_version");
    if (!version) return std::unexpected(version.error());
    // A missing version differs from "1" as well and leads to a rebuild.
    if (*version == "1") return {};
  }  // the read is finished before the rebuild writes

  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  // the guard rolls back
  if (auto r = mentions::rebuild_mention_index(conn, conn.change_mark()); !r)
    return std::unexpected(r.error());
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, AppError> repair_ai_chapter_sources(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids) {
  struct Row {
    std::int64_t chapter_id;
    std::string text_hash;
    std::string content;
  };
  std::optional<std::string> only;
  // The ids travel as one JSON parameter: 3 and 8 become "[3,8]". No list binds NULL and selects
  // every chapter, while an empty list becomes "[]" and selects none.
  if (chapter_ids) only = nlohmann::json(*chapter_ids).dump();
  // All rows are collected before the loop, so this query is no longer being read while the
  // updates change ai_chapters.
  auto rows = db::query_all(
      conn,
      "SELECT a.chapter_id, a.text_hash, c.content FROM ai_chapters a\n"
      "JOIN chapters c ON c.id = a.chapter_id WHERE a.source_text IS NULL\n"
      "AND (?1 IS NULL OR c.id IN (SELECT value FROM json_each(?1)))",
      [](const db::Statement& r) {
        return Row{r.int64(0), r.text(1), r.text(2)};
      },
      only);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    std::optional<std::string> source;
    // text_hash identifies the text that was analysed. If the chapter was edited since, its
    // current content no longer matches and the snapshots are searched, newest first.
    if (text::text_fingerprint(row.content) == row.text_hash) {
      source = row.content;
    } else {
      auto snaps =
          db::bound(conn, "SELECT content FROM snapshots WHERE chapter_id = ?1 ORDER BY id DESC",
                    row.chapter_id);
      if (!snaps) return std::unexpected(snaps.error());
      while (true) {
        auto step = snaps->step();
        if (!step) return std::unexpected(step.error());
        if (!*step) break;
        std::string content = snaps->text(0);
        if (text::text_fingerprint(content) == row.text_hash) {
          source = std::move(content);
          break;
        }
      }
    }
    // Without a match the source stays NULL, so a later run tries the chapter again.
    if (!source) continue;
    // No transaction is begun here: when a later row fails, rows already updated are not undone by
    // this function.
    if (auto r = db::execute(
            conn,
            "UPDATE ai_chapters SET source_text = ?2 WHERE chapter_id = ?1 AND source_text IS NULL",
            row.chapter_id, *source);
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

// The order matters on failure: an error in the index or the source texts leaves interrupted
// generation untouched, even with `recover`.
std::expected<void, AppError> repair_after_open(db::Connection& conn, bool recover) {
  if (auto r = ensure_mention_index(conn); !r) return r;
  if (auto r = repair_ai_chapter_sources(conn, std::nullopt); !r) return r;
  if (recover) {
    if (auto r = recover_generating_adaptations(conn); !r) return r;
  }
  return {};
}

}  // namespace quillstead::work
