/*
 * Keeps frameworks in SQLite as one head row with ordered child rows for nodes, their evidence and
 * name maps, reads them back, and writes them as JSON. An insert dates the labelled nodes, makes a
 * backup, then writes the record in one transaction; an update loads the stored version, compares
 * revisions, makes a backup and writes the same way. Both hold the store's mutex while they open
 * and read, let it go for the backup, and take it again for the transaction. Another writer can
 * get in between, so the revision in the row decides whether an update still applies. The version
 * an update replaces goes into the caller's history after the commit.
 */
#include "materials/framework_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>

#include "json/fields.h"
#include "json/parse.h"
#include "materials/author_backup.h"
#include "materials/chronicle_calendar.h"
#include "materials/record_json.h"
#include "runtime/wall_clock.h"

namespace quillstead::materials {

namespace fs = std::filesystem;

namespace {

using json::Json;
using json::OrderedJson;

// Given both by the early revision check in update_framework and by its guarded UPDATE, so a
// caller that is too late gets the same text in either case.
constexpr const char* kConflict = "框架刚被修改，请重新打开后再操作";

using record_json::array_of;
using record_json::or_null;
using record_json::RowFields;
using record_json::text_array;

// Compares against node_kind_word, so reading and writing share one spelling. A new kind has to
// join this list as well as that switch, or rows stored with it can no longer be read.
std::optional<NodeKind> node_kind_of(std::string_view word) {
  for (NodeKind k : {NodeKind::Turn, NodeKind::Faction, NodeKind::Person, NodeKind::Relation})
    if (node_kind_word(k) == word) return k;
  return std::nullopt;
}

std::expected<NodeKind, std::string> read_node_kind(const Json& v) {
  if (v.is_string())
    if (auto k = node_kind_of(v.get<std::string>())) return *k;
  // The last argument separates a string with an unknown word, such as "actor", from a value of
  // another type, such as 3.
  return std::unexpected(json::unexpected_value_text(
      v, "one of `turn`, `faction`, `person`, `relation`", v.is_string()));
}

std::expected<Relation, std::string> read_relation(const Json& v) {
  static const std::array<json::Field<Relation>, 5> fields = {
      json::field<&Relation::a>("a"),       json::field<&Relation::b>("b"),
      json::field<&Relation::kind>("kind"), json::field<&Relation::from>("from"),
      json::field<&Relation::to>("to"),
  };
  return json::read_record<Relation>(v, "struct Relation", fields, {.closed = false});
}

// Reads what write_node_payload writes into the payload column. The key names in the two have to
// stay the same, and rows already stored depend on them too.
std::expected<NodePayload, std::string> read_node_payload(const Json& v) {
  static const std::array<json::Field<NodePayload>, 7> fields = {
      json::field<&NodePayload::author_title>("authorTitle"),
      json::field<&NodePayload::fiction_title>("fictionTitle"),
      json::field<&NodePayload::fiction_suggestion>("fictionSuggestion"),
      json::field<&NodePayload::members>("members"),
      json::field_with<&NodePayload::relation>("relation", read_relation),
      json::field<&NodePayload::year>("year"),
      json::field<&NodePayload::time_label>("timeLabel"),
  };
  return json::read_record<NodePayload>(v, "struct NodePayload", fields, {.closed = false});
}

// Two steps can fail here, the text not being strict JSON and the JSON not having the shape that
// `read` wants. Both end as a conversion error that names the column, so a damaged row can be
// traced to its field.
template <class T, class Read>
std::expected<T, AppError> column_json(const db::Statement& row, int column, std::string_view name,
                                       Read read) {
  auto value = json::parse_strict(row.text(column));
  if (!value) return std::unexpected(column_conversion_error(column, name, value.error()));
  auto record = read(*value);
  if (!record) return std::unexpected(column_conversion_error(column, name, record.error()));
  return std::move(*record);
}

// Gives the reader that fills an argument the returning form that column_json expects.
std::expected<std::vector<std::string>, std::string> read_texts(const Json& v) {
  std::vector<std::string> out;
  if (auto problem = json::Kind<std::vector<std::string>>::read(v, out))
    return std::unexpected(*problem);
  return out;
}

// Checks the stored type as well as the range, since a SQLite column may hold a value of another
// type than the one declared. With std::uint8_t, as for sensitivity, 255 passes while 256 and -1
// are refused; a bare cast would turn 256 into 0. The range of T has to fit in std::int64_t for
// the comparisons to hold.
template <class T>
std::expected<T, AppError> column_integer(const db::Statement& row, int column,
                                          std::string_view name) {
  const std::int64_t v = row.int64(column);
  if (row.column_type(column) != SQLITE_INTEGER || v < std::numeric_limits<T>::min() ||
      v > std::numeric_limits<T>::max())
    return std::unexpected(column_conversion_error(column, name, "not an integer of its range"));
  return static_cast<T>(v);
}

// NULL reads as none; anything else as column_integer reads it.
template <class T>
std::expected<std::optional<T>, AppError> optional_column_integer(const db::Statement& row,
                                                                  int column,
                                                                  std::string_view name) {
  if (row.is_null(column)) return std::nullopt;
  auto v = column_integer<T>(row, column, name);
  if (!v) return std::unexpected(std::move(v.error()));
  return *v;
}

// A clock given by the caller is held at 0 or above, so -5 becomes 0. Without one the wall clock's
// value is used as it comes.
std::int64_t now_seconds(const FrameworkClocks& clocks) {
  return clocks.unix_seconds ? std::max<std::int64_t>(clocks.unix_seconds(), 0)
                             : runtime::wall_clock_seconds();
}

// The open store, opened on first use; a failed open leaves it empty.
std::expected<std::shared_ptr<MaterialsDb>, AppError> open_store(MaterialsStoreRef materials,
                                                                 const fs::path& config_folder) {
  // Both callers hold materials.mutex here; without it two threads could each find the store empty
  // and open it twice.
  if (!materials.store) {
    auto opened = open_materials_db(config_folder / "现实素材");
    if (!opened) return std::unexpected(std::move(opened.error()));
    materials.store = std::make_shared<MaterialsDb>(std::move(*opened));
  }
  // The shared pointer lets the caller go on using the store after it has released the mutex, as
  // the backup step does.
  return materials.store;
}

// Years of the labelled nodes, and eraFrom/eraTo widened to them.
db::Result<void> date_nodes(db::Connection& conn, Framework& framework) {
  // All labels are collected for a single call, because years_of_date_labels reads the stored
  // calendar once per call. Without labels the function ends here and leaves both era ends as they
  // were.
  std::vector<std::string> labels;
  for (const auto& node : framework.nodes)
    if (node.payload.time_label) labels.push_back(*node.payload.time_label);
  if (labels.empty()) return {};
  auto years = years_of_date_labels(conn, labels);
  if (!years) return std::unexpected(std::move(years.error()));
  // Starts from the era ends already set, so the span can grow but not shrink. With no era_from,
  // an era_to of 1920 and labels read as 1911 and 1925, the list is 1920, 1911, 1925 and the era
  // becomes 1911 to 1925. A single known year becomes both ends.
  std::vector<std::int32_t> known;
  for (auto era : {framework.era_from, framework.era_to})
    if (era) known.push_back(*era);
  // Position in the list of years, which has one entry per label and not per node. This loop has
  // to skip the same nodes as the one that collected the labels, or years would land on the wrong
  // nodes.
  std::size_t next = 0;
  for (auto& node : framework.nodes) {
    if (!node.payload.time_label) continue;
    // A label that gives no year clears whatever year the node had. A node without a label keeps
    // its own year, which does not widen the era.
    node.payload.year = (*years)[next++];
    if (node.payload.year) known.push_back(*node.payload.year);
  }
  if (!known.empty()) {
    framework.era_from = *std::min_element(known.begin(), known.end());
    framework.era_to = *std::max_element(known.begin(), known.end());
  }
  return {};
}

// The author backup, made without the store's lock, then `write(conn, now)`
// in one transaction under it; `committed()` runs after the COMMIT, still
// under the lock. A failed write rolls back; the backup stays.
template <class Write, class Committed>
db::Result<void> write_after_backup(MaterialsStoreRef materials, MaterialsDb& store,
                                    const FrameworkClocks& clocks, Write&& write,
                                    Committed&& committed) {
  if (auto backup = backup_author_tables(store, clocks.backup_ns); !backup)
    return std::unexpected(std::move(backup.error()));
  // Declared before the transaction, so on an early return the transaction is destroyed first and
  // its rollback happens while the mutex is still held.
  std::lock_guard lock(materials.mutex);
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // The clock is read under the lock and passed on as one value, so the timestamps of a write
  // agree with each other.
  if (auto written = write(store.conn, now_seconds(clocks)); !written) return written;
  // A failed commit returns before committed() runs, so nothing outside the database records a
  // write that did not happen.
  if (auto done = tx->commit(); !done) return done;
  committed();
  return {};
}

}  // namespace

// These words are both the stored form and the one in the JSON answer, so changing one makes rows
// written earlier unreadable to node_kind_of.
std::string_view node_kind_word(NodeKind kind) {
  switch (kind) {
    case NodeKind::Turn:
      return "turn";
    case NodeKind::Faction:
      return "faction";
    case NodeKind::Person:
      return "person";
    case NodeKind::Relation:
      return "relation";
  }
  // Reached only by a value that is none of the enumerators.
  return "turn";
}

// Serves both the payload column and the node's JSON in write_framework, so a change here alters
// the stored format and the answer together. Absent optional values are written as null, which
// keeps the set of keys the same for every node.
OrderedJson write_node_payload(const NodePayload& payload) {
  OrderedJson out = OrderedJson::object();
  out["authorTitle"] = payload.author_title;
  out["fictionTitle"] = payload.fiction_title;
  out["fictionSuggestion"] = payload.fiction_suggestion;
  out["members"] = text_array(payload.members);
  if (payload.relation) {
    const auto& r = *payload.relation;
    OrderedJson rel = OrderedJson::object();
    rel["a"] = r.a;
    rel["b"] = r.b;
    rel["kind"] = r.kind;
    rel["from"] = or_null(r.from);
    rel["to"] = or_null(r.to);
    out["relation"] = std::move(rel);
  } else {
    out["relation"] = nullptr;
  }
  out["year"] = or_null(payload.year);
  out["timeLabel"] = or_null(payload.time_label);
  return out;
}

// Used for the deidentify and extra columns, which load_framework reads back with read_texts.
std::expected<std::string, AppError> write_text_list(const std::vector<std::string>& texts) {
  return stored_json_text(text_array(texts));
}

OrderedJson write_framework_summary(const FrameworkSummary& summary) {
  OrderedJson out = OrderedJson::object();
  out["id"] = summary.id;
  out["title"] = summary.title;
  out["fictionTitle"] = summary.fiction_title;
  out["updatedAt"] = summary.updated_at;
  out["sourceKind"] = summary.source_kind;
  return out;
}

OrderedJson write_framework(const Framework& f) {
  // A framework's first members are those of its line in the list.
  OrderedJson out =
      write_framework_summary({f.id, f.title, f.fiction_title, f.updated_at, f.source_kind});
  out["revision"] = f.revision;
  out["direction"] = f.direction;
  out["source"] = write_material_candidate(f.source);
  out["eraFrom"] = or_null(f.era_from);
  out["eraTo"] = or_null(f.era_to);
  out["sensitivity"] = f.sensitivity;
  out["structure"] = f.structure;
  out["truncated"] = f.truncated;
  out["nodes"] = array_of(f.nodes, [](const FrameworkNode& n) {
    OrderedJson node = OrderedJson::object();
    node["id"] = n.id;
    node["kind"] = node_kind_word(n.kind);
    node["role"] = n.role;
    node["title"] = n.title;
    node["tension"] = n.tension;
    node["aiText"] = n.ai_text;
    node["fictionText"] = n.fiction_text;
    node["payload"] = write_node_payload(n.payload);
    node["hidden"] = n.hidden;
    node["evidence"] = array_of(n.evidence, [](const FrameworkEvidence& e) {
      OrderedJson item = OrderedJson::object();
      item["quote"] = e.quote;
      item["citation"] = write_citation(e.citation);
      item["layer"] = e.layer;
      item["field"] = e.field;
      item["checkedAt"] = e.checked_at;
      return item;
    });
    return node;
  });
  out["maps"] = array_of(f.maps, [](const NameMap& m) {
    OrderedJson entry = OrderedJson::object();
    entry["kind"] = m.kind;
    entry["real"] = m.real;
    entry["fiction"] = m.fiction;
    entry["note"] = m.note;
    return entry;
  });
  out["deidentify"] = text_array(f.deidentify);
  out["extra"] = text_array(f.extra);
  return out;
}

// Takes no lock and opens no transaction, so its separate queries describe one state only if
// nothing writes between them. update_framework holds the store's mutex around the call for that
// reason.
std::expected<Framework, AppError> load_framework(db::Connection& conn, std::int64_t id) {
  auto head = db::query_one(
      conn,
      "SELECT "
      "id,title,fiction_title,updated_at,source_kind,revision,direction,source,era_from,era_to,"
      "sensitivity,structure,truncated,deidentify,extra FROM frameworks WHERE id=?1",
      [](const db::Statement& row) -> std::expected<Framework, AppError> {
        Framework f;
        f.id = row.int64(0);
        f.title = row.text(1);
        f.fiction_title = row.text(2);
        f.updated_at = row.int64(3);
        f.source_kind = row.text(4);
        f.revision = row.int64(5);
        f.direction = row.text(6);
        f.structure = row.text(11);
        f.truncated = row.int64(12) != 0;
        // Collects the columns whose conversion can fail. Each take writes straight into a member
        // of f, so the whole chain has to run before f is moved into record(), which gives either
        // the finished record or the error.
        RowFields fields;
        fields.take(f.source, column_json<Candidate>(row, 7, "source", read_material_candidate))
            .take(f.era_from, optional_column_integer<std::int32_t>(row, 8, "era_from"))
            .take(f.era_to, optional_column_integer<std::int32_t>(row, 9, "era_to"))
            .take(f.sensitivity, column_integer<std::uint8_t>(row, 10, "sensitivity"))
            .take(f.deidentify,
                  column_json<std::vector<std::string>>(row, 13, "deidentify", read_texts))
            .take(f.extra, column_json<std::vector<std::string>>(row, 14, "extra", read_texts));
        return fields.record(std::move(f));
      },
      id);
  if (!head) return std::unexpected(std::move(head.error()));
  // An empty result means that no row has this id, which is told apart from the database failure
  // handled just before.
  if (!*head) return std::unexpected(AppError::materials("找不到这份框架"));
  Framework framework = std::move(**head);

  // The ord column holds the position in the vector at the time of writing, so sorting by it
  // restores the caller's order.
  auto nodes = db::query_all(
      conn,
      "SELECT id,kind,role,title,tension,ai_text,fiction_text,payload,hidden FROM framework_nodes "
      "WHERE framework_id=?1 ORDER BY ord",
      [](const db::Statement& row) -> std::expected<FrameworkNode, AppError> {
        FrameworkNode n;
        n.id = row.text(0);
        n.role = row.text(2);
        n.title = row.text(3);
        n.ai_text = row.text(5);
        n.fiction_text = row.text(6);
        n.hidden = row.int64(8) != 0;
        RowFields fields;
        fields.take(n.kind, column_json<NodeKind>(row, 1, "kind", read_node_kind))
            .take(n.tension, column_integer<std::uint8_t>(row, 4, "tension"))
            .take(n.payload, column_json<NodePayload>(row, 7, "payload", read_node_payload));
        return fields.record(std::move(n));
      },
      framework.id);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  framework.nodes = std::move(*nodes);

  // Evidence is fetched with one query per node and matched by node id alone, without the
  // framework's id. Node ids therefore have to be distinct across frameworks, which
  // renumber_framework_nodes provides for by putting the framework's id in the prefix.
  for (auto& node : framework.nodes) {
    auto evidence = db::query_all(
        conn,
        "SELECT quote,citation,layer,field,checked_at FROM framework_evidence WHERE node_id=?1 "
        "ORDER BY ord",
        [](const db::Statement& row) -> std::expected<FrameworkEvidence, AppError> {
          FrameworkEvidence e;
          e.quote = row.text(0);
          e.layer = row.text(2);
          e.field = row.text(3);
          e.checked_at = row.int64(4);
          return RowFields().take(e.citation, citation_column(row, 1)).record(std::move(e));
        },
        node.id);
    if (!evidence) return std::unexpected(std::move(evidence.error()));
    node.evidence = std::move(*evidence);
  }

  auto maps = db::query_all(
      conn, "SELECT kind,real,fiction,note FROM framework_maps WHERE framework_id=?1 ORDER BY ord",
      [](const db::Statement& row) {
        return NameMap{row.text(0), row.text(1), row.text(2), row.text(3)};
      },
      framework.id);
  if (!maps) return std::unexpected(std::move(maps.error()));
  framework.maps = std::move(*maps);
  return framework;
}

// Gives each node the id prefix:index and points relations at the new ids. With prefix "7:1",
// nodes "a" and "b" become "7:1:0" and "7:1:1", and a relation from "b" then starts at "7:1:1".
void renumber_framework_nodes(std::vector<FrameworkNode>& nodes, std::string_view prefix) {
  std::map<std::string, std::string> renamed;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::string fresh = std::string(prefix) + ":" + std::to_string(i);
    renamed[nodes[i].id] = fresh;  // of two nodes with one id, the later is kept
    nodes[i].id = std::move(fresh);
  }
  // A second pass, because a relation may name a node that comes later in the list; the map has to
  // be complete before any end is looked up.
  for (auto& node : nodes) {
    if (!node.payload.relation) continue;
    for (auto* end : {&node.payload.relation->from, &node.payload.relation->to}) {
      if (!*end) continue;
      // An end that names no node of this framework becomes none instead of keeping an id that
      // leads nowhere.
      auto it = renamed.find(**end);
      *end = it == renamed.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
  }
}

// Replaces the child rows as a whole instead of comparing old with new. It returns at the first
// failure, possibly with the old rows gone and only some new ones in place, so it has to run
// inside a transaction that the caller rolls back.
db::Result<void> rewrite_framework_rows(db::Connection& conn, const Framework& f) {
  if (auto r = db::execute(conn, "DELETE FROM framework_nodes WHERE framework_id=?1", f.id); !r)
    return r;
  if (auto r = db::execute(conn, "DELETE FROM framework_maps WHERE framework_id=?1", f.id); !r)
    return r;
  for (std::size_t i = 0; i < f.nodes.size(); ++i) {
    const auto& n = f.nodes[i];
    // The kind is stored as JSON text, quotes included, because load_framework reads the column
    // with column_json; a bare word there would fail to parse.
    auto kind = stored_json_text(OrderedJson(node_kind_word(n.kind)));
    auto payload = stored_json_text(write_node_payload(n.payload));
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (!payload) return std::unexpected(std::move(payload.error()));
    auto inserted = db::execute(
        conn,
        "INSERT INTO "
        "framework_nodes(id,framework_id,kind,ord,role,tension,title,ai_text,fiction_text,"
        "payload,hidden) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
        n.id, f.id, *kind, static_cast<std::int64_t>(i), n.role,
        static_cast<std::int64_t>(n.tension), n.title, n.ai_text, n.fiction_text, *payload,
        static_cast<std::int64_t>(n.hidden));
    if (!inserted) return inserted;
    for (std::size_t j = 0; j < n.evidence.size(); ++j) {
      const auto& e = n.evidence[j];
      auto citation = stored_json_text(write_citation(e.citation));
      if (!citation) return std::unexpected(std::move(citation.error()));
      auto added = db::execute(
          conn,
          "INSERT INTO framework_evidence(node_id,ord,quote,citation,layer,field,"
          "checked_at) VALUES(?1,?2,?3,?4,?5,?6,?7)",
          n.id, static_cast<std::int64_t>(j), e.quote, *citation, e.layer, e.field, e.checked_at);
      if (!added) return added;
    }
  }
  for (std::size_t k = 0; k < f.maps.size(); ++k) {
    const auto& m = f.maps[k];
    auto added = db::execute(conn,
                             "INSERT INTO framework_maps(framework_id,ord,kind,real,fiction,note) "
                             "VALUES(?1,?2,?3,?4,?5,?6)",
                             f.id, static_cast<std::int64_t>(k), m.kind, m.real, m.fiction, m.note);
    if (!added) return added;
  }
  return {};
}

std::expected<Framework, AppError> insert_framework(MaterialsStoreRef materials,
                                                    const fs::path& config_folder,
                                                    Framework framework,
                                                    const FrameworkClocks& clocks) {
  // Outlives the locked block below, so the store stays open through the backup even though the
  // mutex is free by then.
  std::shared_ptr<MaterialsDb> store;
  {
    std::lock_guard lock(materials.mutex);
    auto opened = open_store(materials, config_folder);
    if (!opened) return std::unexpected(std::move(opened.error()));
    store = std::move(*opened);
    // Dating comes before anything is written, since the INSERT stores the era ends and the
    // payloads store the node years. It reads through the connection and so belongs under the
    // lock.
    if (auto dated = date_nodes(store->conn, framework); !dated)
      return std::unexpected(std::move(dated.error()));
  }
  // A record that cannot be written is refused before the backup is made.
  auto source = stored_json_text(write_material_candidate(framework.source));
  if (!source) return std::unexpected(std::move(source.error()));
  auto extra = write_text_list(framework.extra);
  if (!extra) return std::unexpected(std::move(extra.error()));
  auto deidentify = write_text_list(framework.deidentify);
  if (!deidentify) return std::unexpected(std::move(deidentify.error()));
  auto written = write_after_backup(
      materials, *store, clocks,
      [&](db::Connection& conn, std::int64_t now) -> db::Result<void> {
        // The fictional title and de-identification list are stored as given,
        // so that the answer is what a later read finds.
        auto inserted = db::execute(
            conn,
            "INSERT INTO "
            "frameworks(revision,title,direction,source_kind,source_ref,source,era_from,era_to,"
            "sensitivity,structure,truncated,extra,fiction_title,deidentify,created_at,updated_at) "
            "VALUES(1,?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?14)",
            framework.title, framework.direction, framework.source_kind, framework.source.id,
            *source,
            framework.era_from ? std::optional<std::int64_t>(*framework.era_from) : std::nullopt,
            framework.era_to ? std::optional<std::int64_t>(*framework.era_to) : std::nullopt,
            static_cast<std::int64_t>(framework.sensitivity), framework.structure,
            static_cast<std::int64_t>(framework.truncated), *extra, framework.fiction_title,
            *deidentify, now);
        if (!inserted) return inserted;
        // SQLite assigns the id, so it is known only after the INSERT. It has to be read before
        // the child rows are written, because their inserts change last_insert_rowid().
        framework.id = conn.last_insert_rowid();
        framework.updated_at = now;
        // Has to match the literal 1 in the INSERT, because the returned framework is this object
        // and not a fresh read of the row.
        framework.revision = 1;
        // The node ids need the new framework id, so renumbering waits until here and comes before
        // the rows are written. For framework 7 the first node becomes "7:1:0".
        renumber_framework_nodes(framework.nodes, std::to_string(framework.id) + ":1");
        return rewrite_framework_rows(conn, framework);
      },
      [] {});
  if (!written) return std::unexpected(std::move(written.error()));
  return framework;
}

// Node ids and years are stored as the caller gives them: renumbering and dating happen only in
// insert_framework. An id without a row fails in load_framework before any backup is made.
std::expected<Framework, AppError> update_framework(
    MaterialsStoreRef materials, const fs::path& config_folder, const Framework& framework,
    std::int64_t expected_revision, FrameworkHistory& history, const FrameworkClocks& clocks) {
  std::shared_ptr<MaterialsDb> store;
  // The version before the update. It is kept apart from the copy that gets changed, because it is
  // moved into the history after the commit.
  Framework stored;
  {
    std::lock_guard lock(materials.mutex);
    auto opened = open_store(materials, config_folder);
    if (!opened) return std::unexpected(std::move(opened.error()));
    store = std::move(*opened);
    auto loaded = load_framework(store->conn, framework.id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    stored = std::move(*loaded);
  }
  // Refuses a stale caller before the cost of a backup. It cannot settle the matter, as the mutex
  // is already free and the row may still change, so the UPDATE below tests the revision again.
  if (stored.revision != expected_revision) return std::unexpected(AppError::materials(kConflict));

  // What an update may change comes from the caller; the rest stays as stored.
  Framework saved = stored;
  saved.fiction_title = framework.fiction_title;
  saved.deidentify = framework.deidentify;
  saved.nodes = framework.nodes;
  saved.maps = framework.maps;
  auto deidentify = write_text_list(saved.deidentify);
  if (!deidentify) return std::unexpected(std::move(deidentify.error()));

  auto written = write_after_backup(
      materials, *store, clocks,
      [&](db::Connection& conn, std::int64_t now) -> db::Result<void> {
        // Testing and raising the revision in one statement lets one of two competing updates win.
        // If both expect 4, the first sets 5; the second then matches no row, changes() is 0, and
        // its transaction rolls back.
        auto updated =
            db::execute(conn,
                        "UPDATE frameworks SET revision=revision+1, fiction_title=?1,"
                        "deidentify=?2,updated_at=?3 WHERE id=?4 AND revision=?5",
                        saved.fiction_title, *deidentify, now, saved.id, expected_revision);
        if (!updated) return updated;
        // Another update since the read above took the revision first.
        if (conn.changes() != 1) return std::unexpected(AppError::materials(kConflict));
        // Mirrors revision=revision+1 in the UPDATE, whose WHERE clause has just shown that the
        // stored value was expected_revision.
        saved.revision = expected_revision + 1;
        saved.updated_at = now;
        return rewrite_framework_rows(conn, saved);
      },
      [&] {
        // Taken while materials.mutex is still held. Code that needs both mutexes has to lock them
        // in this order, or two threads could wait for each other.
        std::lock_guard keep(history.mutex);
        // The newest version goes to the back, so trimming from the front drops the oldest once
        // there are more than kLimit.
        history.versions.push_back(std::move(stored));
        while (history.versions.size() > FrameworkHistory::kLimit) history.versions.pop_front();
      });
  if (!written) return std::unexpected(std::move(written.error()));
  return saved;
}

}  // namespace quillstead::materials
