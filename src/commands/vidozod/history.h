// The companion's saved conversations: one file beside the settings holding,
// per book file, the entries the page keeps, stored and given back as they
// came. Both commands work under the book lock from the check to the rename.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "error/app_error.h"
#include "json/value.h"
#include "lib/dispatch.h"

namespace quillstead::commands::vidozod {

inline constexpr std::string_view kHistoryFile = "vidozod-history.json";
inline constexpr std::size_t kMaxHistoryEntries = 160;
inline constexpr std::size_t kMaxHistoryBytes = 524'288;

// Book key → that book's entries, written compact in byte order of the keys.
using HistoryMap = std::map<std::string, json::Json>;

// The map in `folder`'s file: empty when there is none; "vu的本机记录读不出来"
// when it is not one object of arrays.
std::expected<HistoryMap, AppError> load_vidozod_history(const std::filesystem::path& folder);

// Sets (or, for an empty list, removes) the book's member and writes the file
// through a temporary beside it. A file that cannot be read is set aside as
// "vidozod-history.json.broken" first, and the map starts afresh.
std::expected<void, AppError> save_vidozod_history(const std::filesystem::path& folder,
                                                   const std::string& key,
                                                   const json::Json& history);

// The real path of the book's file, links resolved; the path as held when it
// cannot be resolved. Bytes that are not UTF-8 become U+FFFD.
std::string vidozod_history_key(const std::filesystem::path& book);

lib::CommandResult vidozod_history_read(lib::CommandContext& ctx);
lib::CommandResult vidozod_history_save(lib::CommandContext& ctx);

}  // namespace quillstead::commands::vidozod
