/*
 * Reads and saves one book's conversation in a file that all books share. Both ways go through
 * scan_file: a read keeps only the named book's entries, a save keeps only the other books'
 * members. A save measures the new conversation first, scans the others within the room left, and
 * then replaces the whole file with the saved book last. Since it rewrites what the scan returned,
 * a scan that wrongly came back empty would erase the other books.
 */
#include "companion/history.h"

#include <deque>
#include <fstream>
#include <system_error>
#include <vector>

#include "companion/history_scan.h"
#include "json/writer.h"
#include "llm/tools.h"
#include "platform/files.h"

namespace quillstead::companion {

namespace {

namespace fs = std::filesystem;
using json::Json;

// More than a message: save_vidozod_history compares an error with this text to decide whether to
// set the file aside, so no other failure of scan_file may carry it.
constexpr std::string_view kUnreadable = "vu的本机记录读不出来";
constexpr std::string_view kTooLong = "vu的本机记录太长";
constexpr std::string_view kNoFolder = "找不到vu的本机配置目录";

AppError unreadable() { return AppError::ai(std::string(kUnreadable)); }

// What a scan of the file keeps; an empty scan when there is no file.
std::expected<HistoryScan, AppError> scan_file(const fs::path& file, const std::string& key,
                                               bool keep_others, std::size_t others_bytes) {
  std::ifstream in;
  // Read in large pieces: the parser takes the file a byte at a time.
  std::vector<char> buffer(std::size_t{1} << 16);
  // The buffer, 65,536 bytes, is handed over before the open, because a library may ignore one
  // given to a file already open.
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(file, std::ios::binary);
  if (!in) {
    // A failed open does not say why. Only a file known to be absent gives an empty scan; one that
    // exists but will not open, or whose state is unknown, is an error, or a save would overwrite
    // it.
    std::error_code ec;
    const bool there = fs::exists(file, ec);
    if (!there && !ec) return HistoryScan{};
    if (!there) return std::unexpected(AppError::io(ec));
    return std::unexpected(AppError::io(std::make_error_code(std::errc::permission_denied)));
  }
  auto scanned =
      scan_history(in, key, keep_others, {kMaxHistoryEntries, kMaxHistoryBytes, others_bytes});
  // Asked before the parse result: a disk error also cuts the parse short, and taking that for bad
  // syntax would make a save set a sound file aside.
  if (in.bad()) return std::unexpected(AppError::io(std::make_error_code(std::errc::io_error)));
  if (!scanned) return std::unexpected(unreadable());
  return std::move(*scanned);
}

// `v` as compact_text writes it, with the program's faster string writer.
void append_compact(std::string& out, const Json& v) {
  // Calls itself for array items and object values; numbers, booleans and null go to compact_text.
  // No spaces are written, so the length of the result can be held against kMaxHistoryBytes.
  switch (v.type()) {
    case Json::value_t::string:
      json::append_json_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        json::append_json_string(out, it.key());
        out.push_back(':');
        append_compact(out, *it);
      }
      out.push_back('}');
      return;
    }
    default:
      out += json::compact_text(v);
  }
}

// The kept members in their order, then the saved book's (left out when
// empty) as the newest.
std::string file_text(const std::deque<HistoryMember>& others, const std::string& key,
                      const std::string& entries) {
  std::string out = "{";
  auto member = [&](const std::string& name, const std::string& text) {
    // The opening brace is one byte, so a longer text means that a member already stands before
    // this one.
    if (out.size() > 1) out.push_back(',');
    json::append_json_string(out, name);
    out.push_back(':');
    out += text;
  };
  for (const auto& m : others) member(m.key, m.text);
  // The scan for a save has left out this book's old member, so its key is written at most once.
  if (entries != "[]") member(key, entries);
  out.push_back('}');
  return out;
}

}  // namespace

std::expected<fs::path, AppError> history_folder(const fs::path& config) {
  if (config.empty()) return std::unexpected(AppError::ai(std::string(kNoFolder)));
  return config;
}

std::expected<std::string, AppError> read_vidozod_history(const fs::path& folder,
                                                          const std::string& key) {
  // A read skips the other books, so their bound of 0 is never consulted.
  auto scanned = scan_file(folder / kHistoryFile, key, false, 0);
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  std::string out = "[";
  if (scanned->wanted)
    for (const std::string& entry : *scanned->wanted) {
      if (out.size() > 1) out.push_back(',');
      out += entry;
    }
  out.push_back(']');
  return out;
}

std::expected<void, AppError> save_vidozod_history(const fs::path& folder, const std::string& key,
                                                   const Json& history) {
  // The entry count is checked first, which spares writing out a list that is refused anyway. Both
  // limits are inclusive: exactly 160 entries pass.
  if (history.size() > kMaxHistoryEntries)
    return std::unexpected(AppError::ai(std::string(kTooLong)));
  const fs::path file = folder / kHistoryFile;
  std::string entries;
  append_compact(entries, history);
  if (entries.size() > kMaxHistoryBytes)
    return std::unexpected(AppError::ai(std::string(kTooLong)));
  // An empty list takes no room, as file_text leaves it out. member_size counts a comma for every
  // member, one more than the file has, so the sizes plus 1 give the file's length: {"k":[1]} has
  // a member size of 8 and takes 9 bytes.
  const std::size_t own = entries == "[]" ? 0 : member_size(key, entries);
  // What the other books may take: the file's bound less its braces and the
  // saved book's member.
  const std::size_t room = own + 1 < kMaxHistoryFileBytes ? kMaxHistoryFileBytes - 1 - own : 0;
  auto scanned = scan_file(file, key, true, room);
  if (!scanned && scanned.error().data() == kUnreadable) {
    // Set aside, so that the next save (clearing the conversation, say)
    // starts a readable file instead of failing for good.
    fs::path broken = file;
    // Appends to the file name itself, where `/=` would name something inside a folder. An earlier
    // file of that name is replaced by the rename.
    broken += ".broken";
    std::error_code ec;
    fs::rename(file, broken, ec);
    // Stops the save, so that an unreadable file that could not be moved is not written over.
    if (ec) return std::unexpected(AppError::io(ec));
    scanned = HistoryScan{};
  }
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  // Made only now, when there is something to write; until then a missing folder simply scans as
  // no file.
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  if (auto written = platform::replace_file(file, file_text(scanned->others, key, entries),
                                            platform::kPrivateFileMode);
      !written)
    return std::unexpected(AppError::io(written.error()));
  return {};
}

std::string vidozod_history_key(const fs::path& book) {
  std::error_code ec;
  // Resolving links gives a book opened directly and through a link the same key. A book moved
  // elsewhere gets a new key, and its earlier entries stay under the old one.
  fs::path real = fs::canonical(book, ec);
  return ai::llm::lossy_utf8(ec ? book.native() : real.native());
}

}  // namespace quillstead::companion
