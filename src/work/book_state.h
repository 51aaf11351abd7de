// Shared reads of a book's state on a connection the caller already holds:
// one meta value, one settings integer, the drafts the author sees, the draft
// state and the summary the front end shows. None opens, migrates or writes
// the book; all work on book and companion files alike.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::work {

enum class DraftKind { Novel, Script };
enum class Fidelity { Faithful, Balanced, Cinematic };

struct DraftEntry {
  std::int64_t id = 0;
  DraftKind kind = DraftKind::Novel;
  std::string title;
  std::optional<Fidelity> fidelity;
  bool missing = false;
};

struct RemovedDraft {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> moved_to;
  std::optional<std::string> moved_path;
};

struct DraftState {
  std::vector<RemovedDraft> removed_drafts;  // newest deletion first
  std::vector<DraftEntry> drafts;
  std::int64_t current_draft_id = 1;
  std::optional<std::int64_t> recent_script_draft_id;
  std::optional<std::int64_t> primary_draft_id;
  std::optional<std::string> companion_folder;
  std::optional<std::string> rename_folder_to;
};

struct BookInfo {
  std::string path;  // display text of the main file's path
  std::string title;
  std::int64_t draft_id = 1;
  std::int64_t chapter_count = 0;
  std::int64_t word_count = 0;
};

std::expected<std::optional<std::string>, AppError> read_meta(db::Connection& conn,
                                                              std::string_view key);
// SQLite's own CAST: the integer at the start of the text, 0 without one.
std::expected<std::optional<std::int64_t>, AppError> read_setting_int(db::Connection& conn,
                                                                      std::string_view key);

// Live drafts: every screenplay draft, and a novel draft only when it has
// content or no screenplay draft exists.
std::expected<std::vector<DraftEntry>, AppError> list_live_drafts(db::Connection& conn);
std::expected<DraftState, AppError> load_draft_state(db::Connection& conn);
// The summary of `draft_id`, the draft the book is open on, when the caller
// knows it; else of the stored current draft. The two differ when the open
// fell back to the main draft without room to record it.
std::expected<BookInfo, AppError> book_summary(db::Connection& conn,
                                               const std::filesystem::path& path,
                                               std::optional<std::int64_t> draft_id = std::nullopt);
// The same for a draft kept in a file of its own: the title is the book's,
// from `main`; the totals are the draft's, from `draft_file`.
std::expected<BookInfo, AppError> book_summary(db::Connection& main, db::Connection& draft_file,
                                               const std::filesystem::path& path,
                                               std::int64_t draft_id);
// The chapter count and word total of the summary, ?1 the draft.
inline constexpr std::string_view kDraftTotalsQuery =
    "SELECT COUNT(*), COALESCE(SUM(word_count), 0) FROM live_chapters WHERE draft_id = ?1";

// The mark a moved-out screenplay draft leaves: {path, title, at}, or the
// array [path, title, at]; a repeated key makes it unreadable.
struct MovedTo {
  std::string path, title, at;
};
std::optional<MovedTo> parse_moved_to(std::string_view text);

// Keys in the order the front end reads them.
nlohmann::ordered_json book_info_json(const BookInfo& info);
nlohmann::ordered_json draft_state_json(const DraftState& state);

}  // namespace quillstead::work
