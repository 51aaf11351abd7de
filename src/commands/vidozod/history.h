// The companion's saved conversations: one file beside the settings holding,
// per book file, the entries the page keeps, stored and given back as they
// came, the file and each conversation bounded. Both commands work under the
// book lock from the check to the rename.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "error/app_error.h"
#include "json/value.h"
#include "lib/dispatch.h"

namespace quillstead::commands::vidozod {

inline constexpr std::string_view kHistoryFile = "vidozod-history.json";
inline constexpr std::size_t kMaxHistoryEntries = 160;
inline constexpr std::size_t kMaxHistoryBytes = 524'288;
// The whole file. Its members stand in the order they were last saved, the
// newest last; a save that would pass this bound drops the books saved
// longest ago, never the one it saves.
inline constexpr std::size_t kMaxHistoryFileBytes = std::size_t{8} << 20;

// The book's entries in `folder`'s file, as compact JSON text: an empty list
// when there is none, and only the newest that fit one conversation's limits
// when a file written elsewhere holds more. The other books' members are
// read past without being kept. "vu的本机记录读不出来" when the file is not one
// object of arrays.
std::expected<std::string, AppError> read_vidozod_history(const std::filesystem::path& folder,
                                                          const std::string& key);

// Sets (or, for an empty list, removes) the book's member and writes the file
// through a temporary beside it, within kMaxHistoryFileBytes. A file that
// cannot be read is set aside as "vidozod-history.json.broken" first, and
// the file starts afresh.
std::expected<void, AppError> save_vidozod_history(const std::filesystem::path& folder,
                                                   const std::string& key,
                                                   const json::Json& history);

// The real path of the book's file, links resolved; the path as held when it
// cannot be resolved. Bytes that are not UTF-8 become U+FFFD.
std::string vidozod_history_key(const std::filesystem::path& book);

lib::CommandResult vidozod_history_read(lib::CommandContext& ctx);
lib::CommandResult vidozod_history_save(lib::CommandContext& ctx);

}  // namespace quillstead::commands::vidozod
