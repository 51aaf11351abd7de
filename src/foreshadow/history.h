// The registry's edit history. An edit is not given an inverse of its own:
// the registry rows are captured before and after it, the rows that differ
// are kept as its change list, and undo and redo write one side of that list
// back once the book is seen to still hold the other side.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::foreshadow {

// One captured table: its key columns (one or two integers), the other
// columns, and the filter a row must pass to count as present.
struct RegistryTable {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> values;
  std::string_view filter;  // appended to the SELECT as it is; empty: none
};

inline constexpr std::uint8_t kRegistryTableCount = 9;
// The tables by their fixed number: anchors 0, positions 1, clues 2, clue
// members 3, reveals 4, links 5, reviewed scenes 6, reviewed clues 7,
// clue choices 8.
const RegistryTable& registry_table(std::uint8_t index);

enum class RegistryTableSet : std::uint8_t {
  Registry = 0,       // tables 0 to 7: every registry edit
  ReviewChoices = 1,  // tables 7 and 8: the selection of scan clues
};
std::span<const std::uint8_t> registry_tables_of(RegistryTableSet set);

struct RegistryBlob {
  std::string bytes;
  friend bool operator==(const RegistryBlob&, const RegistryBlob&) = default;
};
// A value with its storage kind. The variant's equality is the one the
// history needs: kinds must match, an integer never equals a real, reals
// compare as doubles (NaN equals nothing), texts and blobs byte by byte.
using RegistryValue = std::variant<std::monostate, std::int64_t, double, std::string, RegistryBlob>;
// Every column of a row, key columns first, in the table's column order.
using RegistryRow = std::vector<RegistryValue>;

struct RegistryRowKey {
  std::uint8_t table = 0;
  std::int64_t key1 = 0;
  std::int64_t key2 = 0;  // 0 for tables with one key column
  friend auto operator<=>(const RegistryRowKey&, const RegistryRowKey&) = default;
};

// The rows of one capture, in key order. Held as a sorted vector: a capture
// reads thousands of rows twice per edit, and a tree node per row costs more
// than the reading.
class RegistrySnapshot {
 public:
  struct Entry {
    RegistryRowKey key;
    RegistryRow row;
  };
  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const RegistryRow* find(const RegistryRowKey& key) const;
  // Adds or replaces a row.
  void put(RegistryRowKey key, RegistryRow row);

 private:
  friend std::expected<RegistrySnapshot, AppError> capture_registry_rows(db::Connection&,
                                                                         RegistryTableSet);
  std::vector<Entry> entries_;
};

struct RegistryChange {
  RegistryRowKey key;
  std::optional<RegistryRow> before;  // none: the edit made the row (or let it pass the filter)
  std::optional<RegistryRow> after;   // none: the edit removed it (or filtered it out)
};

struct RegistryHistoryEntry {
  std::vector<RegistryChange> changes;  // never empty, one per key, in key order
  // Position rows (table 1) that undo and redo took away with their anchors,
  // none for an anchor that had none; given back when the anchor returns.
  std::map<RegistryRowKey, std::optional<RegistryRow>> saved_positions;
  RegistryTableSet table_set = RegistryTableSet::Registry;
  bool applied = true;
};

// Lives as long as the open book's in-memory state. Entries are kept by
// add_registry_entry, which lets the oldest go past kRegistryHistoryLimit.
using RegistryHistory = std::unordered_map<std::uint64_t, RegistryHistoryEntry>;

// Each entry holds whole rows; a long session of edits on one book would
// otherwise grow without end. An undo stack deeper than this is not walked
// by hand, and a token of an entry let go answers as an unknown one.
inline constexpr std::size_t kRegistryHistoryLimit = 1000;

// Keeps `entry` under `id` (ids only grow), dropping the oldest entries
// beyond the limit.
void add_registry_entry(RegistryHistory& history, std::uint64_t id, RegistryHistoryEntry entry);

// Every present row of the set's tables, one SELECT per table. A key column
// that is not an integer, or a text that is not UTF-8, fails as a database
// error. Writes nothing.
std::expected<RegistrySnapshot, AppError> capture_registry_rows(db::Connection& conn,
                                                                RegistryTableSet set);

// The rows that differ between two captures of one set, in key order.
std::vector<RegistryChange> diff_registry_rows(const RegistrySnapshot& before,
                                               const RegistrySnapshot& after);

// Undoes (redo false) or redoes (redo true) entry `id` in its own
// transaction, or in the caller's. An id the history does not hold refuses
// with kHistoryUnknown, an entry already in the asked state with
// kAlreadyUndone or kNotUndone, rows that moved on since with
// kHistoryMovedOn; every refusal leaves the book and the entry as they were.
std::expected<void, AppError> apply_registry_history(RegistryHistory& history, db::Connection& conn,
                                                     std::uint64_t id, bool redo);

}  // namespace quillstead::foreshadow
