/*
 * Keeps the conversation history of every book in one JSON object in the configuration folder, one
 * array per book path. Both commands pass through on_named_book, which holds the book lock while
 * the file is read or written. A save loads the whole file, changes one member and writes
 * everything back, so it is this lock that keeps two saving commands from losing each other's
 * changes; the load and save functions do not take it themselves.
 */
#include "commands/vidozod/history.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "json/args.h"
#include "json/parse.h"
#include "json/writer.h"
#include "llm/tools.h"
#include "platform/files.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands::vidozod {

namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr std::string_view kUnreadable = "vu的本机记录读不出来";
constexpr std::string_view kTooLong = "vu的本机记录太长";
constexpr std::string_view kNoFolder = "找不到vu的本机配置目录";

AppError unreadable() { return AppError::ai(std::string(kUnreadable)); }

// The file's bytes; none when there is no file.
std::expected<std::optional<std::string>, AppError> read_history_bytes(const fs::path& file) {
  // Opened at its end, so that tellg gives the size of the buffer to read into.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    std::error_code ec;
    // A failed open does not tell why. A file that is surely absent means no history yet, a failed
    // lookup is passed on, and a file that exists but will not open is reported as permission
    // denied.
    const bool there = fs::exists(file, ec);
    if (!there && !ec) return std::optional<std::string>();
    if (!there) return std::unexpected(AppError::io(ec));
    return std::unexpected(AppError::io(std::make_error_code(std::errc::permission_denied)));
  }
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return std::unexpected(AppError::io(std::make_error_code(std::errc::io_error)));
  return std::optional<std::string>(std::move(bytes));
}

std::expected<HistoryMap, AppError> parse_history(std::string_view bytes) {
  auto parsed = json::parse_strict(bytes);
  // A name written twice keeps its last value.
  if (!parsed && parsed.error().starts_with("duplicate field")) {
    // Parsed without exceptions: bad text gives a discarded value, `parsed` then keeps its error,
    // and the test below reports the file as unreadable.
    Json last = Json::parse(bytes, nullptr, false);
    if (!last.is_discarded()) parsed = std::move(last);
  }
  if (!parsed || !parsed->is_object()) return std::unexpected(unreadable());
  HistoryMap map;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    // One wrong member condemns the whole file: {"a":[],"b":1} is unreadable, "a" included.
    if (!it->is_array()) return std::unexpected(unreadable());
    map.emplace_hint(map.end(), it.key(), std::move(*it));
  }
  return map;
}

// `v` as compact_text writes it, with the program's faster string writer.
void append_compact(std::string& out, const Json& v) {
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
      // Numbers, booleans and null have no strings inside, so the general writer does for them.
      out += json::compact_text(v);
  }
}

// The map with the book's member set to `history` (left out when empty).
std::string map_text(const HistoryMap& map, const std::string& key, const Json& history) {
  std::string out = "{";
  auto member = [&](const std::string& name, const Json& entries) {
    if (out.size() > 1) out.push_back(',');
    json::append_json_string(out, name);
    out.push_back(':');
    append_compact(out, entries);
  };
  // An empty history counts as placed from the start. The loop skips the old member and nothing is
  // written in its stead, which is how a book leaves the file.
  bool placed = history.empty();
  for (const auto& [name, entries] : map) {
    // Keeps the members sorted. With a, c and d in the map and c saved, a is written, the old c is
    // skipped, and the new c goes in just before d. A key after all the others is added below the
    // loop.
    if (!placed && key < name) {
      member(key, history);
      placed = true;
    }
    if (name != key) member(name, entries);
  }
  if (!placed) member(key, history);
  out.push_back('}');
  return out;
}

// The configuration folder, or the companion's own text when it is unknown.
std::expected<fs::path, AppError> history_folder(lib::CommandContext& ctx) {
  const fs::path& folder = ctx.shell.folders().config;
  if (folder.empty()) return std::unexpected(AppError::ai(std::string(kNoFolder)));
  return folder;
}

}  // namespace

std::expected<HistoryMap, AppError> load_vidozod_history(const fs::path& folder) {
  auto bytes = read_history_bytes(folder / kHistoryFile);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return HistoryMap{};
  return parse_history(**bytes);
}

std::expected<void, AppError> save_vidozod_history(const fs::path& folder, const std::string& key,
                                                   const Json& history) {
  const fs::path file = folder / kHistoryFile;
  auto map = load_vidozod_history(folder);
  // The parse failure is told from other errors by its text, so unreadable() has to keep using
  // kUnreadable. After any other error the file stays where it is and the save fails below.
  if (!map && map.error().data() == kUnreadable) {
    // Set aside, so that the next save (clearing the conversation, say)
    // starts a readable file instead of failing for good.
    fs::path broken = file;
    broken += ".broken";
    std::error_code ec;
    // Replaces an earlier .broken file, so at most one is kept. If the rename fails, the save
    // stops before writing anything.
    fs::rename(file, broken, ec);
    if (ec) return std::unexpected(AppError::io(ec));
    map = HistoryMap{};
  }
  if (!map) return std::unexpected(std::move(map.error()));
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  if (auto written =
          platform::replace_file(file, map_text(*map, key, history), platform::kPrivateFileMode);
      !written)
    return std::unexpected(AppError::io(written.error()));
  return {};
}

// Resolving links and relative parts gives one book the same key by whichever route it was opened.
// If that fails, the path is used as given. The key becomes a JSON member name, hence the
// conversion to UTF-8.
std::string vidozod_history_key(const fs::path& book) {
  std::error_code ec;
  fs::path real = fs::canonical(book, ec);
  return ai::llm::lossy_utf8(ec ? book.native() : real.native());
}

namespace {

// Reads `bookPath` (and whatever `read_more` reads after it), finds the
// folder, and runs `body` under the book lock once the page names the open
// book; the current draft plays no part.
template <class ReadMore, class Body>
lib::CommandResult on_named_book(lib::CommandContext& ctx, ReadMore&& read_more, Body&& body) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  auto more = read_more();
  if (!more) return lib::fail_text(more.error());
  auto folder = history_folder(ctx);
  if (!folder) return lib::fail(std::move(folder.error()));
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, *path, std::nullopt);
  if (!book) return lib::fail(std::move(book.error()));
  // The key comes from the open book's own path, not from the text the page sent.
  return body(*folder, vidozod_history_key((*book)->path), std::move(*more));
}

}  // namespace

lib::CommandResult vidozod_history_read(lib::CommandContext& ctx) {
  return on_named_book(
      ctx, [] { return std::expected<bool, std::string>(true); },
      [](const fs::path& folder, const std::string& key, bool) -> lib::CommandResult {
        auto map = load_vidozod_history(folder);
        if (!map) return lib::fail(std::move(map.error()));
        auto found = map->find(key);
        // A cleared history has no member in the file, so it reads the same as one never saved: an
        // empty array.
        if (found == map->end()) return json::OrderedJson::array();
        return json::OrderedJson(found->second);
      });
}

lib::CommandResult vidozod_history_save(lib::CommandContext& ctx) {
  return on_named_book(
      ctx, [&] { return json::required_arg<std::vector<Json>>(ctx.args, ctx.name, "history"); },
      [](const fs::path& folder, const std::string& key,
         std::vector<Json> history) -> lib::CommandResult {
        // The count is tested before the text is built, so an overlong list costs no serializing.
        // Exactly kMaxHistoryEntries entries still pass.
        if (history.size() > kMaxHistoryEntries)
          return lib::fail(AppError::ai(std::string(kTooLong)));
        // Parentheses matter: with braces the JSON library could take the list as one element and
        // wrap it in a second array.
        const Json entries(std::move(history));
        std::string text;
        append_compact(text, entries);
        // Measures this book's entries alone, in the same compact form the file gets; the other
        // books' histories do not count.
        if (text.size() > kMaxHistoryBytes) return lib::fail(AppError::ai(std::string(kTooLong)));
        if (auto saved = save_vidozod_history(folder, key, entries); !saved)
          return lib::fail(std::move(saved.error()));
        return json::OrderedJson(nullptr);
      });
}

}  // namespace quillstead::commands::vidozod
