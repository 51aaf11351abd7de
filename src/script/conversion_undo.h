// The conversion undo record of a screenplay draft (meta
// "script_conversion_undo"), the setting signature that guards it, and the
// settling of episodes an interrupted conversion left 'generating'.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"
#include "script/source.h"

namespace quillstead::script {

struct GeneratedEpisode {
  std::int64_t id = 0;
  std::string hash;
  friend bool operator==(const GeneratedEpisode&, const GeneratedEpisode&) = default;
};

struct ConversionUndo {
  std::uint64_t tidied = 0;
  std::string path;
  std::optional<std::string> signature;
  std::vector<GeneratedEpisode> episodes;
  bool synced = false;
  std::uint64_t setting_changes = 0;
  std::uint64_t new_people = 0;
  std::uint64_t events = 0;
  friend bool operator==(const ConversionUndo&, const ConversionUndo&) = default;
};

std::expected<std::optional<ConversionUndo>, AppError> load_conversion_undo(db::Connection& conn);
std::expected<void, AppError> save_conversion_undo(const ConversionUndo& record,
                                                   db::Connection& conn);
std::string conversion_undo_json(const ConversionUndo& record);

// The column names of a table of the main schema, in column order; of
// `schema`'s table when given (an attached file).
std::expected<std::vector<std::string>, AppError> table_columns(db::Connection& conn,
                                                                const std::string& table,
                                                                std::string_view schema = "main");
// Column names come from the schema, but some of them ("key", "trigger")
// are SQL keywords: they are always quoted.
std::string quote_identifier(std::string_view name);

// The fourteen setting tables in the signature's order.
const std::vector<std::string>& setting_tables();

// The fingerprint of every setting table's rows; `legacy` leaves out the
// episode-plan tables and entities.biography_json.
std::expected<std::string, AppError> setting_tables_signature(db::Connection& conn, bool legacy);

// Each setting table's text as last read for the signature, with its place
// in the connection's log of the table's changed rows: a text is read again
// once its table moved there, or after another connection's commit. A table
// whose rows sort by their rowid (its first column) is kept row by row, and
// only the rows the connection changed are read again.
struct KeptSettingTexts {
  struct Table {
    std::string columns;  // quoted, in column order
    std::string first;    // the first column, quoted
    std::uint64_t logged = 0;
    bool by_row = false;
    std::map<std::int64_t, std::string> rows;  // by rowid, each as the text holds it
    std::string text;
  };
  std::uint64_t connection = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = -1;  // "PRAGMA schema_version" when the columns were read
  std::vector<Table> tables;         // in setting_tables() order
};
// The same fingerprint as setting_tables_signature(conn, false). Texts kept
// inside a transaction hold only once it commits.
std::expected<std::string, AppError> setting_tables_signature(db::Connection& conn,
                                                              KeptSettingTexts& kept);

enum class Fidelity { Faithful, Balanced, Cinematic };

// An episode with what its conversion stored beside it.
struct ScriptEpisode {
  std::int64_t chapter_id = 0;
  std::int64_t draft_id = 0;
  std::string title;
  Fidelity fidelity = Fidelity::Balanced;
  std::string status;  // "ready" without an adaptation row
  bool adapted = false;
  std::optional<std::int64_t> source_chapter_id;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> source_range;
  std::string source_snapshot;
  std::vector<SourcePart> source_parts;
  std::optional<std::pair<std::string, std::string>> detached_source;  // (work title, title)
  std::vector<OutlineScene> outline;
  std::vector<Scene> scenes;
  std::string hash;  // changes whenever anything the conversion wrote changes
};
// A live chapter of a live screenplay draft. Fails with
// "找不到这一集，它可能已被删除" or, for a stored source, detached source or
// outline that does not read, "无法读取这一集的剧本数据". Without `with_hash`
// the record's hash stays empty, for readers that only look at the episode.
std::expected<ScriptEpisode, AppError> load_script_episode(db::Connection& conn,
                                                           std::int64_t chapter_id,
                                                           bool with_hash = true);
// The scenes of a chapter text with its stored line records column (none
// when NULL), as load_script_episode reads them.
std::vector<Scene> stored_scenes(std::string_view text, std::optional<std::string_view> records);
// load_script_episode with its scenes read by `read_scenes` from the row's
// text and records, which it is given while the row is read.
using SceneReader =
    std::function<std::vector<Scene>(std::string_view, std::optional<std::string_view>)>;
std::expected<ScriptEpisode, AppError> load_script_episode(db::Connection& conn,
                                                           std::int64_t chapter_id, bool with_hash,
                                                           const SceneReader& read_scenes);
// What an export renders of the same episode, with the same failures: its
// title, text and stored line records (the column as it stands, nullopt
// for NULL), lent to `use` while the row is read.
std::expected<void, AppError> with_episode_columns(
    db::Connection& conn, std::int64_t chapter_id,
    const std::function<void(std::string_view, std::string_view, std::optional<std::string_view>)>&
        use);

// Records the episode's current hash in the record (in memory only).
std::expected<void, AppError> note_episode_in_undo(ConversionUndo& record, db::Connection& conn,
                                                   std::int64_t chapter_id);

// Whether the record can still be undone: it lists an episode, its backup
// is a regular file, its signature is the book's current one, and every
// listed episode is there with the recorded hash. A gone or unreadable
// episode gives false; other failures are returned.
std::expected<bool, AppError> can_undo_conversion(const ConversionUndo& record,
                                                  db::Connection& conn);

// What the screen tells of the last conversion.
struct ConversionSummary {
  std::uint64_t tidied = 0;
  std::vector<std::int64_t> episode_ids;  // in stored order
  bool synced = false;
  std::uint64_t setting_changes = 0;
  std::uint64_t new_people = 0;
  std::uint64_t events = 0;
  bool can_undo = false;
  friend bool operator==(const ConversionSummary&, const ConversionSummary&) = default;
};

// None when the book holds no conversion undo record.
std::expected<std::optional<ConversionSummary>, AppError> conversion_undo_state(
    db::Connection& conn);
// The summary of `record`, the book's undo record.
std::expected<ConversionSummary, AppError> conversion_summary(const ConversionUndo& record,
                                                              db::Connection& conn);

// The status rule: a chapter still 'generating' becomes 'partial' once it
// holds script lines, else 'failed'.
std::expected<void, AppError> settle_generating_status(db::Connection& conn,
                                                       std::int64_t chapter_id);

// Marks the plan episode stored as `outline_json` failed and pointing at the
// chapter, then applies the status rule to it.
std::expected<void, AppError> mark_generation_failed(db::Connection& conn, std::int64_t chapter_id,
                                                     std::int64_t draft_id,
                                                     std::string_view outline_json);

}  // namespace quillstead::script
