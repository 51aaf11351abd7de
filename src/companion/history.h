// The companion's saved conversations: one file beside the settings holding,
// per book file, the entries the page keeps, stored and given back as they
// came, the file and each conversation bounded. The caller holds the book
// lock from its check of the book to the rename.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::companion {

inline constexpr std::string_view kHistoryFile = "vidozod-history.json";
inline constexpr std::size_t kMaxHistoryEntries = 160;
inline constexpr std::size_t kMaxHistoryBytes = 524'288;
// The whole file. Its members stand in the order they were last saved, the
// newest last; a save that would pass this bound drops the books saved
// longest ago, never the one it saves.
inline constexpr std::size_t kMaxHistoryFileBytes = std::size_t{8} << 20;

// The folder the file lives in: the configuration folder `config`, or
// "找不到vu的本机配置目录" when it is unknown (empty).
std::expected<std::filesystem::path, AppError> history_folder(const std::filesystem::path& config);

// The book's entries in `folder`'s file, as compact JSON text: an empty list
// when there is none, and only the newest that fit one conversation's limits
// when a file written elsewhere holds more. The other books' members are
// read past without being kept. "vu的本机记录读不出来" when the file is not one
// object of arrays.
std::expected<std::string, AppError> read_vidozod_history(const std::filesystem::path& folder,
                                                          const std::string& key);

// Sets (or, for an empty list, removes) the book's member and writes the file
// through a temporary beside it, within kMaxHistoryFileBytes. "vu的本机记录太长",
// with nothing read or written, when `history` holds more than
// kMaxHistoryEntries entries or more than kMaxHistoryBytes as compact text. A file that
// cannot be read is set aside as "vidozod-history.json.broken" first, and
// the file starts afresh.
std::expected<void, AppError> save_vidozod_history(const std::filesystem::path& folder,
                                                   const std::string& key,
                                                   const json::Json& history);

// The real path of the book's file, links resolved; the path as held when it
// cannot be resolved. Bytes that are not UTF-8 become U+FFFD.
std::string vidozod_history_key(const std::filesystem::path& book);

}  // namespace quillstead::companion
