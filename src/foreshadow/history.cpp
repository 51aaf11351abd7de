/*
 * Undoes and redoes registry edits by writing captured rows back to SQLite. A capture reads one
 * set of tables into a snapshot sorted by key, and the diff of two captures gives the change list
 * an entry holds. Applying an entry captures again, checks that the book still holds the side
 * being left, lays the other side over that capture, writes the touched rows, and captures once
 * more to compare. The table list drives both the SQL and the key order, and so the order of
 * writes.
 */
#include "foreshadow/history.h"

#include <algorithm>
#include <iterator>

#include "foreshadow/registry_base.h"

namespace quillstead::foreshadow {

namespace {

constexpr std::uint8_t kAnchors = 0;
constexpr std::uint8_t kPositions = 1;

// A table's place here is the `table` part of its row keys, so the list also fixes how rows sort
// and in which order they are written. table_sql() picks its removal statements by place too, and
// kAnchors and kPositions name the first two, so moving a table means changing all of these.
const std::array<RegistryTable, kRegistryTableCount>& tables() {
  static const std::array<RegistryTable, kRegistryTableCount> all{{
      {"foreshadow_registry_anchors",
       {"id"},
       {"chapter_ref", "chapter_id", "chapter_title", "quote", "start_offset", "end_offset",
        "source_hash", "unique_quote"},
       ""},
      {"foreshadow_registry_anchor_positions",
       {"anchor_id"},
       {"quote", "start_offset", "end_offset", "source_hash", "removed_quote"},
       ""},
      {"foreshadow_registry_clues",
       {"id"},
       {"anchor_id", "due_chapter_id", "due_ordinal", "due_source", "dormant_muted"},
       ""},
      {"foreshadow_registry_clue_members", {"member_id"}, {"group_id"}, ""},
      {"foreshadow_registry_reveals", {"id"}, {"title", "kind", "anchor_id"}, ""},
      {"foreshadow_registry_links", {"clue_id", "reveal_id"}, {"kind", "reason"}, ""},
      {"foreshadow_reviewed_scenes",
       {"scene_id"},
       {"reviewed", "reveal_id"},
       " WHERE reviewed = 1"},
      {"foreshadow_reviewed_clues", {"clue_id"}, {"reviewed"}, " WHERE reviewed = 1"},
      {"foreshadow_clue_choices",
       {"clue_id"},
       {"selected", "manual"},
       " WHERE selected IS NOT NULL OR manual = 1"},
  }};
  return all;
}

std::string joined(const RegistryTable& t, std::string_view suffix = {}) {
  std::string out;
  auto add = [&](std::string_view column) {
    if (!out.empty()) out += ", ";
    out += column;
    out += suffix;
  };
  for (auto c : t.keys) add(c);
  for (auto c : t.values) add(c);
  return out;
}

// The statements of each table, built once from the fixed table list so the
// connection's statement cache keeps them.
struct TableSql {
  std::string select;
  std::string upsert;
  std::string remove;
};

// The clue members table, for example, gets INSERT INTO foreshadow_registry_clue_members
// (member_id, group_id) VALUES (?, ?) ON CONFLICT (member_id) DO UPDATE SET group_id =
// excluded.group_id. Updating in place matters: a REPLACE would delete the old row first and could
// set off cascades on rows that point at it.
const std::array<TableSql, kRegistryTableCount>& table_sql() {
  static const std::array<TableSql, kRegistryTableCount> all = [] {
    std::array<TableSql, kRegistryTableCount> out;
    for (std::uint8_t i = 0; i < kRegistryTableCount; ++i) {
      const auto& t = tables()[i];
      auto& s = out[i];
      s.select = "SELECT " + joined(t) + " FROM " + std::string(t.name) + std::string(t.filter);
      std::string marks;
      // Plain marks are numbered 1, 2, 3 from left to right, which lets write_row() bind value i
      // of a row to parameter i + 1.
      for (std::size_t c = 0; c < t.keys.size() + t.values.size(); ++c)
        marks += c == 0 ? "?" : ", ?";
      std::string keys;
      for (auto k : t.keys) keys += (keys.empty() ? "" : ", ") + std::string(k);
      std::string sets;
      for (auto v : t.values)
        sets += (sets.empty() ? "" : ", ") + std::string(v) + " = excluded." + std::string(v);
      s.upsert = "INSERT INTO " + std::string(t.name) + " (" + joined(t) + ") VALUES (" + marks +
                 ")\n         ON CONFLICT (" + keys + ") DO UPDATE SET " + sets;
    }
    // The review tables belong to the scan report: a row that leaves the
    // registry is reset so that it fails the filter, not deleted.
    for (std::uint8_t i = 0; i < 5; ++i)
      out[i].remove = "DELETE FROM " + std::string(tables()[i].name) + " WHERE " +
                      std::string(tables()[i].keys[0]) + " = ?1";
    out[5].remove = "DELETE FROM foreshadow_registry_links WHERE clue_id = ?1 AND reveal_id = ?2";
    out[6].remove =
        "UPDATE foreshadow_reviewed_scenes SET reviewed = 0, reveal_id = NULL WHERE scene_id = ?1";
    out[7].remove = "UPDATE foreshadow_reviewed_clues SET reviewed = 0 WHERE clue_id = ?1";
    out[8].remove =
        "UPDATE foreshadow_clue_choices SET selected = NULL, manual = 0 WHERE clue_id = ?1";
    return out;
  }();
  return all;
}

// The numbers must ascend: capture_registry_rows() appends the tables in this order and sorts only
// within a table, while find() and the diff need the whole snapshot in key order.
constexpr std::array<std::uint8_t, 8> kRegistrySet{0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::uint8_t, 2> kReviewSet{7, 8};

// The lead byte gives the length and the first bits, and each following byte adds six more: C3 A9
// starts as 3 and becomes 3 * 64 + 41 = 233, U+00E9. A stray continuation byte or a sequence cut
// off by the end fails; empty text passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The least code point for each length, indexed by that length, so that overlong forms fail:
    // C0 80 decodes to 0, which is below 0x80. Places 0 and 1 are fillers.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

AppError row_error(const RegistryTable& t, std::string_view what) {
  return AppError::database(std::string(what) + " in " + std::string(t.name));
}

// The kind comes from the stored value, not from the column's declared type, so 1 and 1.0 stay
// different values. One bad text fails the whole capture.
std::expected<RegistryValue, AppError> read_value(const db::Statement& st, int i,
                                                  const RegistryTable& t) {
  switch (st.column_type(i)) {
    case SQLITE_NULL:
      return RegistryValue{};
    case SQLITE_INTEGER:
      return RegistryValue{st.int64(i)};
    case SQLITE_FLOAT:
      return RegistryValue{st.real(i)};
    case SQLITE_TEXT: {
      auto text = st.text_view(i);
      if (!valid_utf8(text)) return std::unexpected(row_error(t, "text that is not UTF-8"));
      return RegistryValue{std::string(text)};
    }
    default:
      return RegistryValue{RegistryBlob{std::string(st.text_view(i))}};
  }
}

bool key_less(const RegistrySnapshot::Entry& a, const RegistrySnapshot::Entry& b) {
  return a.key < b.key;
}

// The case numbers are the places of the alternatives in RegistryValue. If those were reordered,
// std::get would ask for an alternative the variant does not hold and throw.
void bind_value(db::Statement& st, int index, const RegistryValue& v) {
  switch (v.index()) {
    case 0:
      st.bind(index, nullptr);
      break;
    case 1:
      st.bind(index, std::get<std::int64_t>(v));
      break;
    case 2:
      st.bind(index, std::get<double>(v));
      break;
    case 3:
      st.bind(index, std::string_view(std::get<std::string>(v)));
      break;
    default: {
      const auto& bytes = std::get<RegistryBlob>(v).bytes;
      st.bind_blob(index,
                   std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    }
  }
}

// The state undo or redo must leave: the current capture with the rows it
// puts back or takes away laid over it.
class DesiredState {
 public:
  explicit DesiredState(const RegistrySnapshot& base) : base_(base) {}
  // The overlay is asked first, and an empty entry there means removed, so it hides the captured
  // row. Copy the row before a put() or remove() of the same key.
  const RegistryRow* find(const RegistryRowKey& key) const {
    if (auto it = over_.find(key); it != over_.end()) return it->second ? &*it->second : nullptr;
    return base_.find(key);
  }
  void put(const RegistryRowKey& key, RegistryRow row) { over_[key] = std::move(row); }
  void remove(const RegistryRowKey& key) { over_[key] = std::nullopt; }
  // Whether `now` holds exactly these rows.
  bool matches(const RegistrySnapshot& now) const {
    // The row count to expect: 10 captured rows with one added and two taken away must come back
    // as 9. Only the count finds an untouched row that has vanished, because the last loop walks
    // the rows still there.
    std::size_t present = base_.size();
    for (const auto& [key, row] : over_) {
      const bool in_base = base_.find(key) != nullptr;
      if (row && !in_base) ++present;
      if (!row && in_base) --present;
      const RegistryRow* seen = now.find(key);
      if (row ? !(seen && *seen == *row) : seen != nullptr) return false;
    }
    if (present != now.size()) return false;
    for (const auto& e : now.entries()) {
      if (over_.contains(e.key)) continue;
      const RegistryRow* expected = base_.find(e.key);
      if (!expected || *expected != e.row) return false;
    }
    return true;
  }

 private:
  // Held by reference, so the capture must outlive this object.
  const RegistrySnapshot& base_;
  std::map<RegistryRowKey, std::optional<RegistryRow>> over_;
};

std::expected<void, AppError> write_row(db::Connection& conn, const RegistryRowKey& key,
                                        const RegistryRow& row) {
  auto st = conn.cached(table_sql()[key.table].upsert);
  if (!st) return std::unexpected(std::move(st.error()));
  for (std::size_t i = 0; i < row.size(); ++i) bind_value(*st, static_cast<int>(i + 1), row[i]);
  return st->run();
}

// For tables 6 to 8 the statement is an UPDATE after which the row fails its filter, so the next
// capture counts it as gone. Only links have a second key to bind.
std::expected<void, AppError> drop_row(db::Connection& conn, const RegistryRowKey& key) {
  auto st = conn.cached(table_sql()[key.table].remove);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, key.key1);
  if (key.table == 5) st->bind(2, key.key2);
  return st->run();
}

// Undo leads from `after` back to `before`, redo the other way; expected_of() gives the side the
// book must hold now.
const std::optional<RegistryRow>& target_of(const RegistryChange& c, bool redo) {
  return redo ? c.after : c.before;
}
const std::optional<RegistryRow>& expected_of(const RegistryChange& c, bool redo) {
  return redo ? c.before : c.after;
}

// Verifies, writes and checks the entry's target side inside the open
// transaction; the positions removed with their anchors come back in
// `removed`.
std::expected<void, AppError> apply_entry(
    db::Connection& conn, const RegistryHistoryEntry& entry, bool redo,
    std::map<RegistryRowKey, std::optional<RegistryRow>>& removed) {
  auto current = capture_registry_rows(conn, entry.table_set);
  if (!current) return std::unexpected(std::move(current.error()));
  DesiredState desired(*current);
  const auto refused = [] { return std::unexpected(text_error(kHistoryMovedOn)); };

  // Anchors this application makes or takes away; their positions follow
  // the text and are handled apart, unverified.
  std::map<std::int64_t, bool> anchors;  // id → exists afterwards
  // Only anchors present on just one side count. One that the edit merely changed stays out, so
  // its position row is verified like other rows.
  for (const auto& c : entry.changes)
    if (c.key.table == kAnchors && c.before.has_value() != c.after.has_value())
      anchors[c.key.key1] = target_of(c, redo).has_value();
  const auto position_of_moved_anchor = [&](const RegistryRowKey& key) {
    return key.table == kPositions && anchors.contains(key.key1);
  };

  for (const auto& c : entry.changes) {
    if (position_of_moved_anchor(c.key)) continue;
    const auto& expected = expected_of(c, redo);
    const auto& target = target_of(c, redo);
    const RegistryRow* now = desired.find(c.key);
    if (!expected) {
      if (now) return refused();
      if (target) desired.put(c.key, *target);
    } else if (!target) {
      // A removal needs every column to match, since it would also lose whatever a later edit
      // wrote to the row.
      if (!now || *now != *expected) return refused();
      desired.remove(c.key);
    } else {
      if (!now) return refused();
      // Both sides have the row, so only the columns the edit changed are checked and set. If the
      // edit turned dormant_muted from 0 to 1 and a later one set due_ordinal to 12, undo puts the
      // flag back to 0 and leaves the 12. Had the flag itself moved on, the entry would be
      // refused.
      RegistryRow next = *now;
      const std::size_t columns = std::min({expected->size(), target->size(), next.size()});
      for (std::size_t i = 0; i < columns; ++i) {
        if ((*expected)[i] == (*target)[i]) continue;
        if (next[i] != (*expected)[i]) return refused();
        next[i] = (*target)[i];
      }
      desired.put(c.key, std::move(next));
    }
  }

  std::vector<RegistryRowKey> touched;
  touched.reserve(entry.changes.size() + anchors.size());
  for (const auto& c : entry.changes) touched.push_back(c.key);
  for (const auto& [id, exists] : anchors) {
    const RegistryRowKey key{kPositions, id, 0};
    touched.push_back(key);
    if (exists) {
      std::optional<RegistryRow> position;
      // A position kept from an earlier undo or redo wins over the change list, being the last one
      // seen before the anchor went; kept as none, it means there was nothing to restore. The list
      // serves when no such record exists: the first undo of an anchor's removal finds the
      // position in `before`.
      if (auto saved = entry.saved_positions.find(key); saved != entry.saved_positions.end()) {
        position = saved->second;
      } else {
        auto change = std::lower_bound(
            entry.changes.begin(), entry.changes.end(), key,
            [](const RegistryChange& c, const RegistryRowKey& k) { return c.key < k; });
        if (change != entry.changes.end() && change->key == key)
          position = target_of(*change, redo);
      }
      if (position) desired.put(key, std::move(*position));
    } else {
      const RegistryRow* had = desired.find(key);
      // Noted before the row leaves the desired state, after which find() gives nothing. It goes
      // to `removed` and not into the entry, because the transaction can still fail.
      removed[key] = had ? std::optional<RegistryRow>(*had) : std::nullopt;
      desired.remove(key);
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());

  // Upserts ascending, removals descending: anchors come before the rows that
  // point at them and go after them. A row that a later edit made to point at
  // one this removes fails its constraint: the rows moved on.
  const auto written = [&](std::expected<void, AppError> r) -> std::expected<void, AppError> {
    if (!r && r.error().database_code() == SQLITE_CONSTRAINT) return refused();
    return r;
  };
  for (const auto& key : touched)
    if (const RegistryRow* row = desired.find(key))
      if (auto w = written(write_row(conn, key, *row)); !w) return w;
  for (auto it = touched.rbegin(); it != touched.rend(); ++it)
    if (!desired.find(*it))
      if (auto d = written(drop_row(conn, *it)); !d) return d;

  // A cascade or a trigger may have done more than was written.
  auto after = capture_registry_rows(conn, entry.table_set);
  if (!after) return std::unexpected(std::move(after.error()));
  // This refusal comes after the writes, so it relies on the surrounding transaction to take them
  // back.
  if (!desired.matches(*after)) return refused();
  return {};
}

}  // namespace

const RegistryTable& registry_table(std::uint8_t index) { return tables().at(index); }

std::span<const std::uint8_t> registry_tables_of(RegistryTableSet set) {
  if (set == RegistryTableSet::ReviewChoices) return kReviewSet;
  return kRegistrySet;
}

// A binary search, right only while entries_ is in key order. The pointer leads into the vector
// and must not be kept past a put().
const RegistryRow* RegistrySnapshot::find(const RegistryRowKey& key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const RegistryRowKey& k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &it->row : nullptr;
}

void RegistrySnapshot::put(RegistryRowKey key, RegistryRow row) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, const RegistryRowKey& k) { return e.key < k; });
  if (it != entries_.end() && it->key == key) {
    it->row = std::move(row);
    return;
  }
  entries_.insert(it, Entry{key, std::move(row)});
}

std::expected<RegistrySnapshot, AppError> capture_registry_rows(db::Connection& conn,
                                                                RegistryTableSet set) {
  RegistrySnapshot out;
  for (std::uint8_t index : registry_tables_of(set)) {
    const RegistryTable& t = tables()[index];
    const int columns = static_cast<int>(t.keys.size() + t.values.size());
    const bool two_keys = t.keys.size() == 2;
    auto st = conn.cached(table_sql()[index].select);
    if (!st) return std::unexpected(std::move(st.error()));
    const std::size_t first = out.entries_.size();
    bool in_order = true;
    while (true) {
      auto more = st->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      // Read as an integer, a text or real key would be converted without complaint and NULL would
      // become 0, so different rows could end up under one key.
      if (st->column_type(0) != SQLITE_INTEGER ||
          (two_keys && st->column_type(1) != SQLITE_INTEGER))
        return std::unexpected(row_error(t, "a key that is not an integer"));
      RegistrySnapshot::Entry e{{index, st->int64(0), two_keys ? st->int64(1) : 0}, {}};
      e.row.reserve(static_cast<std::size_t>(columns));
      for (int i = 0; i < columns; ++i) {
        auto v = read_value(*st, i, t);
        if (!v) return std::unexpected(std::move(v.error()));
        e.row.push_back(std::move(*v));
      }
      // An equal key counts as out of order too, so that repeated keys reach the step that drops
      // them.
      if (out.entries_.size() > first && !(out.entries_.back().key < e.key)) in_order = false;
      out.entries_.push_back(std::move(e));
    }
    if (!in_order) {
      // Rows come in the table's storage order, which for a key that is not
      // the rowid is not key order; a repeated key keeps its last row.
      auto begin = out.entries_.begin() + static_cast<std::ptrdiff_t>(first);
      // The stable sort leaves rows of one key in the order read. Running unique backwards keeps
      // the last of each and packs the survivors at the end, and the erase drops the rest in
      // front: keys read as 5, 3a, 3b sort to 3a, 3b, 5 and end as 3b, 5.
      std::stable_sort(begin, out.entries_.end(), key_less);
      auto last = std::unique(std::make_reverse_iterator(out.entries_.end()),
                              std::make_reverse_iterator(begin),
                              [](const auto& a, const auto& b) { return a.key == b.key; });
      out.entries_.erase(begin, last.base());
    }
  }
  return out;
}

// Walks both sorted lists side by side. Keys 1, 2 before and 2, 3 after give a removal of 1, a
// change of 2 if its row differs, and an addition of 3; equal captures give an empty list.
std::vector<RegistryChange> diff_registry_rows(const RegistrySnapshot& before,
                                               const RegistrySnapshot& after) {
  std::vector<RegistryChange> out;
  const auto& b = before.entries();
  const auto& a = after.entries();
  std::size_t i = 0, j = 0;
  while (i < b.size() || j < a.size()) {
    if (j == a.size() || (i < b.size() && b[i].key < a[j].key)) {
      out.push_back({b[i].key, b[i].row, std::nullopt});
      ++i;
    } else if (i == b.size() || a[j].key < b[i].key) {
      out.push_back({a[j].key, std::nullopt, a[j].row});
      ++j;
    } else {
      if (b[i].row != a[j].row) out.push_back({b[i].key, b[i].row, a[j].row});
      ++i;
      ++j;
    }
  }
  return out;
}

void add_registry_entry(RegistryHistory& history, std::uint64_t id, RegistryHistoryEntry entry) {
  history.insert_or_assign(id, std::move(entry));
  // The map has no order, so the smallest id is found by a full scan. As ids only grow, that is
  // the oldest entry and not the one just added.
  while (history.size() > kRegistryHistoryLimit) {
    auto oldest = history.begin();
    for (auto it = history.begin(); it != history.end(); ++it)
      if (it->first < oldest->first) oldest = it;
    history.erase(oldest);
  }
}

std::expected<void, AppError> apply_registry_history(RegistryHistory& history, db::Connection& conn,
                                                     std::uint64_t id, bool redo) {
  auto found = history.find(id);
  if (found == history.end()) return std::unexpected(text_error(kHistoryUnknown));
  RegistryHistoryEntry& entry = found->second;
  // `applied` tells which side the book holds. Undoing an applied entry compares true with false
  // and goes on; a second undo compares false with false and is refused.
  if (entry.applied == redo) return std::unexpected(text_error(redo ? kNotUndone : kAlreadyUndone));
  std::map<RegistryRowKey, std::optional<RegistryRow>> removed;
  auto done = run_in_transaction(conn, [&] { return apply_entry(conn, entry, redo, removed); });
  if (!done) return done;
  // Reached only on success, so a refused call leaves the entry untouched. A newer position
  // replaces one kept from an earlier round.
  for (auto& [key, row] : removed) entry.saved_positions[key] = std::move(row);
  entry.applied = redo;
  return {};
}

}  // namespace quillstead::foreshadow
