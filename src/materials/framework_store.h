// Frameworks in "materials.db": story skeletons drawn from a real event, with
// their nodes (turning points, people, relations, factions), the evidence
// quoted for each node and the map from real names to fictional ones.
//
// insert_framework saves a new framework with its nodes dated through the
// chronicle calendar; update_framework saves a changed one under a revision
// check and keeps the version it replaced in a FrameworkHistory. Both write
// an author backup first, and both answer exactly what they stored: the
// framework that load_framework reads back afterwards.
//
// The store's lock is held while the store is read or written, but not
// across the backup, which runs on a connection of its own: the daily spend
// meter, which books through the same lock, is not held up by it. The
// revision check of the UPDATE itself keeps two updates made from one read
// from both succeeding.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "materials/material_records.h"
#include "materials/materials_db.h"

namespace quillstead::materials {

enum class NodeKind { Turn, Faction, Person, Relation };
std::string_view node_kind_word(NodeKind kind);

struct Relation {
  std::string a;
  std::string b;
  std::string kind;
  std::optional<std::string> from;  // node ids of the same framework
  std::optional<std::string> to;
  friend bool operator==(const Relation&, const Relation&) = default;
};

struct NodePayload {
  std::string author_title;
  std::string fiction_title;
  std::string fiction_suggestion;
  std::vector<std::string> members;
  std::optional<Relation> relation;
  std::optional<std::int32_t> year;  // of time_label, set when the framework is inserted
  std::optional<std::string> time_label;
  friend bool operator==(const NodePayload&, const NodePayload&) = default;
};

struct FrameworkEvidence {
  std::string quote;
  Citation citation;
  std::string layer;
  std::string field;
  std::int64_t checked_at = 0;
  friend bool operator==(const FrameworkEvidence&, const FrameworkEvidence&) = default;
};

struct FrameworkNode {
  std::string id;
  NodeKind kind = NodeKind::Turn;
  std::string role;
  std::string title;
  std::uint8_t tension = 0;
  std::string ai_text;
  std::string fiction_text;
  NodePayload payload;
  bool hidden = false;
  std::vector<FrameworkEvidence> evidence;
  friend bool operator==(const FrameworkNode&, const FrameworkNode&) = default;
};

struct NameMap {
  std::string kind;
  std::string real;
  std::string fiction;
  std::string note;
  friend bool operator==(const NameMap&, const NameMap&) = default;
};

struct Framework {
  std::int64_t id = 0;
  std::string title;
  std::string fiction_title;
  std::int64_t updated_at = 0;  // seconds since 1970
  std::string source_kind;
  std::int64_t revision = 0;
  std::string direction;
  Candidate source;
  std::optional<std::int32_t> era_from;
  std::optional<std::int32_t> era_to;
  std::uint8_t sensitivity = 0;
  std::string structure;
  bool truncated = false;
  std::vector<FrameworkNode> nodes;
  std::vector<NameMap> maps;
  std::vector<std::string> deidentify;
  std::vector<std::string> extra;
  friend bool operator==(const Framework&, const Framework&) = default;
};

// One line of the framework list.
struct FrameworkSummary {
  std::int64_t id = 0;
  std::string title;
  std::string fiction_title;
  std::int64_t updated_at = 0;
  std::string source_kind;
  friend bool operator==(const FrameworkSummary&, const FrameworkSummary&) = default;
};

// The versions that updates replaced, oldest first, at most 20; kept for the
// life of the process. Lock order: the store's lock before this one.
struct FrameworkHistory {
  static constexpr std::size_t kLimit = 20;
  std::mutex mutex;
  std::deque<Framework> versions;
};

// The application's materials store: its lock and the store it guards, empty
// until first opened on "现实素材" in the configuration folder.
struct MaterialsStoreRef {
  std::mutex& mutex;
  std::shared_ptr<MaterialsDb>& store;
};

struct FrameworkClocks {
  std::function<std::int64_t()> unix_seconds;  // empty: the system clock
  std::function<std::int64_t()> backup_ns;     // empty: the system clock
};

json::OrderedJson write_node_payload(const NodePayload& payload);
// The JSON array text of `texts`; "保存框架的资料格式出错" when one is not UTF-8.
std::expected<std::string, AppError> write_text_list(const std::vector<std::string>& texts);
json::OrderedJson write_framework_summary(const FrameworkSummary& summary);
// The whole framework as the framework commands answer it.
json::OrderedJson write_framework(const Framework& framework);

// The framework with its nodes, evidence and maps in order; "找不到这份框架"
// for an id without a row; a stored value that cannot be read is a Database
// error naming its column.
std::expected<Framework, AppError> load_framework(db::Connection& conn, std::int64_t id);

// New node ids "<prefix>:<index>", and relation ends moved to the new ids
// (an end naming no node becomes none; of two nodes sharing an id, the later
// one is meant).
void renumber_framework_nodes(std::vector<FrameworkNode>& nodes, std::string_view prefix);

// Replaces the framework's nodes, evidence and maps; inside the caller's
// transaction.
db::Result<void> rewrite_framework_rows(db::Connection& conn, const Framework& framework);

// Saves `framework` as a new one: revision 1, node ids "<id>:1:<i>", each
// labelled node dated, eraFrom/eraTo widened to the years found.
std::expected<Framework, AppError> insert_framework(MaterialsStoreRef materials,
                                                    const std::filesystem::path& config_folder,
                                                    Framework framework,
                                                    const FrameworkClocks& clocks = {});

// Saves the author's changes to a stored framework read at `expected_revision`:
// its fictional title, de-identification list, nodes and maps. The other
// members keep their stored values, in the row and in the answer. A revision
// that is no longer the stored one fails with "框架刚被修改，请重新打开后再操作".
std::expected<Framework, AppError> update_framework(MaterialsStoreRef materials,
                                                    const std::filesystem::path& config_folder,
                                                    const Framework& framework,
                                                    std::int64_t expected_revision,
                                                    FrameworkHistory& history,
                                                    const FrameworkClocks& clocks = {});

}  // namespace quillstead::materials
