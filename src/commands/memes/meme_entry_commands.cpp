/*
 * Changes a book's meme level, kept in the preferences file, and the author's layer over catalogue
 * entries, kept in the meme store. Each command reads its arguments first and answers a text
 * failure before it touches either. The store commands get their folder from catalogue_dir, which
 * also refuses when the module is off, and write through in_store_transaction, so that a row and
 * the search index are committed together. Editing and creating answer the view of the written
 * entry, the others an empty answer. The level command works on the open book and holds the
 * preferences lock from reading the file to saving it.
 */
#include "commands/memes/meme_entry_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/work/on_book.h"
#include "json/args.h"
#include "json/parse.h"
#include "memes/db/author_edit.h"
#include "memes/db/index.h"
#include "memes/db/live.h"
#include "memes/db/records.h"
#include "memes/db/store.h"
#include "memes/db/view.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "text/utf8.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using json::Json;
using lib::CommandContext;
using lib::CommandResult;
using memes::AuthorState;
using memes::MemeStore;

// The answer for a book without a work_id: the level is stored under that id, so there is no key
// to store it by.
constexpr std::string_view kNoWorkId = "作品缺少识别信息";

// A command argument read by its own reader: the problem becomes the shell's
// refusal naming the key.
template <class T, class Reader>
std::expected<T, std::string> arg_by(const CommandContext& ctx, std::string_view key, bool required,
                                     Reader&& reader, const T& absent = T{}) {
  // Arguments that are not an object hold no keys, so the key counts as absent: refused when
  // required, `absent` otherwise. A key present with null is not absent; what null means is left
  // to the reader.
  auto it = ctx.args.is_object() ? ctx.args.find(key) : ctx.args.end();
  if (!ctx.args.is_object() || it == ctx.args.end()) {
    if (required) return std::unexpected(json::missing_key_text(ctx.name, key));
    return absent;
  }
  // This comes before the reader, so a reader never meets a value that refused_problem turns down.
  if (auto refused = json::refused_problem(*it))
    return std::unexpected(json::invalid_args_text(ctx.name, key, *refused));
  auto value = reader(*it);
  if (!value) return std::unexpected(json::invalid_args_text(ctx.name, key, value.error()));
  return std::move(*value);
}

// The memes module on, then its folder; both failures are the answer.
std::expected<std::filesystem::path, AppError> catalogue_dir(const CommandContext& ctx) {
  const auto& config = ctx.shell.folders().config;
  // The switch is asked first, so with the module off that refusal is the answer whatever state
  // the folder is in.
  if (auto on = memes::ensure_memes_enabled(config); !on) return std::unexpected(on.error());
  auto dir = memes::memes_config_dir(config);
  if (!dir) return std::unexpected(dir.error());
  return memes::memes_folder(*dir);
}

// The slot lives in the application state, and the search commands take the same one, so both
// sides work on one store.
memes::MemeStoreSlot& store_slot(const CommandContext& ctx) {
  return ctx.shell.state<session::AppState>().meme_state.store;
}

// `body` (an expected) inside one write transaction of the store, committed
// when it succeeds, with the search index brought up to the rows it wrote.
template <class Body>
auto in_store_transaction(db::Connection& conn, Body&& body) -> decltype(body()) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  // The result is held back until the commit has succeeded, so a caller never gets a view of a
  // write that was not committed.
  auto done = body();
  if (!done) return done;
  // The refresh must stay ahead of the commit: if it fails, the row change is not committed
  // either, and the index cannot fall behind the rows.
  if (auto r = memes::refresh_meme_index(conn); !r) return std::unexpected(std::move(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return done;
}

// The entry as the page shows it, read back inside the write's transaction:
// a view that cannot be built leaves the row as it was.
std::expected<memes::MemeView, AppError> stored_view(db::Connection& conn, std::int64_t id) {
  // This uses the connection that holds the open transaction, so it sees the values just written
  // before they are committed.
  auto stored = memes::load_meme_row(conn, id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return memes::build_meme_view(*stored);
}

// "prefs.json" read for a change: an unreadable or unparsable file is the
// file error and stays where it is, so a change never replaces it with the
// defaults.
std::expected<prefs::Prefs, AppError> prefs_for_change(const std::filesystem::path& folder) {
  const auto file = folder / prefs::kPrefsFile;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file stands for the defaults, which lets the first change create it. A file
    // that exists but cannot be opened, for lack of permission for instance, is an error.
    if (errno == ENOENT) return prefs::default_prefs();
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category())));
  }
  std::string bytes;
  char buf[8192];
  // A file of exactly the limit gets one more read, which returns 0 and ends the loop. A larger
  // one leaves the loop as soon as it is over the limit, by at most one buffer of 8192 bytes, so a
  // huge file is never read whole.
  while (bytes.size() <= prefs::kMaxPrefsFileBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal has delivered nothing and is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The code is copied first because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return std::unexpected(AppError::io(std::error_code(e, std::generic_category())));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A file that is too large and one that does not parse both leave this empty and share the one
  // error below.
  std::optional<prefs::Prefs> parsed;
  if (bytes.size() <= prefs::kMaxPrefsFileBytes)
    if (auto doc = json::parse_strict(bytes)) parsed = prefs::prefs_from_json(*doc);
  if (!parsed) return std::unexpected(AppError::io("设置文件 prefs.json 的内容无法读取"));
  return std::move(*parsed);
}

CommandResult meme_set_level(CommandContext& ctx) {
  auto book_path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  auto level = arg_by<std::string>(
      ctx, "level", true, [](const Json& v) -> std::expected<std::string, std::string> {
        if (v.is_string()) {
          const auto& s = v.get_ref<const std::string&>();
          // The names are compared exactly, so `Open` is refused just like an unknown word.
          if (s == "off" || s == "moderate" || s == "open") return s;
          return std::unexpected("unknown variant `" + s +
                                 "`, expected one of `off`, "
                                 "`moderate`, `open`");
        }
        return std::unexpected(json::unexpected_value_text(v, "a meme level", false));
      });
  if (!level) return lib::fail_text(level.error());

  // The module switch is read without setting an unreadable file aside: that
  // file is refused below and must stay as it is.
  const auto& config = ctx.shell.folders().config;
  // This early look answers one thing only, that the module is off. An empty config folder or an
  // unreadable file passes here and is refused further down, after the book has been checked, so a
  // problem with the book is reported first.
  if (!config.empty())
    if (auto read = prefs_for_change(config); read && !read->module_on("memes"))
      return lib::fail(AppError::meme(std::string(memes::kMemesOff)));
  return on_named_book(ctx, *book_path, [&](work::OpenBook& book) -> CommandResult {
    auto work_id = work::read_meta(book.conn, "work_id");
    // There are two layers: the outer failure is a read error, the inner absence a book that has
    // no id.
    if (!work_id) return lib::fail(work_id.error());
    if (!*work_id) return lib::fail(AppError::meme(std::string(kNoWorkId)));

    // The lock covers reading, changing and saving. The file is read again under it instead of
    // using the early look, since another change may have been saved in between and would be
    // overwritten by the older record.
    std::lock_guard prefs_lock(ctx.shell.state<session::AppState>().prefs_lock);
    if (config.empty()) return lib::fail(AppError::io(std::string(prefs::kNoConfigFolder)));
    auto record = prefs_for_change(config);
    if (!record) return lib::fail(record.error());
    // `moderate` is the level of a book without an entry, and meme_stats reads it that way, so it
    // is stored by removing the key. A book going from `open` to `moderate` loses its entry; `off`
    // or `open` writes one.
    if (*level == "moderate")
      record->meme_level.erase(**work_id);
    else
      record->meme_level[**work_id] = *level;
    if (auto saved = prefs::save_prefs(config, *record); !saved) return lib::fail(saved.error());
    return lib::Answer();
  });
}

std::expected<std::int64_t, std::string> read_id(const CommandContext& ctx) {
  return json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
}

// Sets the flag inside the stored author state. The wish is absolute, not a toggle, so sending the
// same value twice ends in the same state.
CommandResult meme_set_hidden(CommandContext& ctx) {
  auto id = read_id(ctx);
  if (!id) return lib::fail_text(id.error());
  auto hidden = json::required_arg<bool>(ctx.args, ctx.name, "hidden");
  if (!hidden) return lib::fail_text(hidden.error());
  auto expected = json::optional_arg<bool>(ctx.args, ctx.name, "expected");
  if (!expected) return lib::fail_text(expected.error());
  auto dir = catalogue_dir(ctx);
  if (!dir) return lib::fail(dir.error());

  auto done = memes::with_meme_store(store_slot(ctx), *dir, [&](MemeStore& store) {
    return in_store_transaction(store.conn, [&]() -> std::expected<void, AppError> {
      auto entry = memes::load_meme_row(store.conn, *id);
      if (!entry) return std::unexpected(std::move(entry.error()));
      // `expected` is the flag as the caller last saw it, and leaving it out skips the check. If
      // the caller expects false and the row already says true, the command refuses and writes
      // nothing. The check shares the transaction with the update, so it judges the very row that
      // is written.
      if (*expected && **expected != entry->author.hidden)
        return std::unexpected(AppError::meme(std::string(memes::kHiddenChanged)));
      // The column holds the whole author state as one text, so the stored state is copied and one
      // member changed; starting from an empty one would lose the note, the risk, the star and the
      // edits.
      AuthorState author = entry->author;
      author.hidden = *hidden;
      auto text = memes::encode_author_state(author);
      if (!text) return std::unexpected(std::move(text.error()));
      return db::execute(store.conn, "UPDATE memes SET author=?2 WHERE id=?1", *id, *text);
    });
  });
  if (!done) return lib::fail(done.error());
  return lib::Answer();
}

// Null means no expectation, the same as leaving the key out; any other value must read as a full
// author state. Both meme_delete and the patch of meme_update use this.
std::expected<std::optional<AuthorState>, std::string> read_expected_state(const Json& v) {
  if (v.is_null()) return std::optional<AuthorState>{};
  auto state = memes::read_author_value(v);
  if (!state) return std::unexpected(std::move(state.error()));
  return std::optional<AuthorState>(std::move(*state));
}

// Deleting only sets a column, so the row stays and `deleted` false brings the entry back with its
// fields and author state as they were.
CommandResult meme_delete(CommandContext& ctx) {
  auto id = read_id(ctx);
  if (!id) return lib::fail_text(id.error());
  auto deleted = json::required_arg<bool>(ctx.args, ctx.name, "deleted");
  if (!deleted) return lib::fail_text(deleted.error());
  auto expected = arg_by<std::optional<AuthorState>>(ctx, "expected", false, read_expected_state);
  if (!expected) return lib::fail_text(expected.error());
  auto dir = catalogue_dir(ctx);
  if (!dir) return lib::fail(dir.error());

  auto done = memes::with_meme_store(store_slot(ctx), *dir, [&](MemeStore& store) {
    return in_store_transaction(store.conn, [&]() -> std::expected<void, AppError> {
      // Only entries without a site slug match, so an unknown id and a site entry both give no row
      // and get the same refusal. The query does not filter on `deleted`, because restoring has to
      // find rows already marked.
      auto st =
          db::bound(store.conn, "SELECT author FROM memes WHERE id=?1 AND site_slug IS NULL", *id);
      if (!st) return std::unexpected(std::move(st.error()));
      auto row = st->step();
      if (!row) return std::unexpected(std::move(row.error()));
      if (!*row) return std::unexpected(AppError::meme(std::string(memes::kOnlyOwnDeleted)));
      auto stored = memes::parse_author_state(*st, 0);
      // The column must be read before the reset, which ends the current row. The reset then
      // closes the open read before the update and the commit.
      st->reset();
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (auto same = memes::check_author_expected(*stored, *expected); !same) return same;
      return db::execute(store.conn, "UPDATE memes SET deleted=?2 WHERE id=?1", *id,
                         std::int64_t{*deleted ? 1 : 0});
    });
  });
  if (!done) return lib::fail(done.error());
  return lib::Answer();
}

// What meme_update changes; absent members change nothing.
struct Patch {
  // Changes by field name: a null value takes that edit out of the author's layer, any other value
  // replaces it.
  std::optional<std::map<std::string, Json>> edits;
  std::optional<std::string> note;
  // Three states: outer none keeps the stored risk, a set outer with an empty inner removes it,
  // and both set replace it.
  std::optional<std::optional<std::uint8_t>> risk;  // inner none: remove
  std::optional<bool> starred;
  std::optional<AuthorState> expected;
};

// Reads a u8 and no more; which risks are allowed is judged by check_meme_limits together with the
// other values.
std::expected<std::uint8_t, std::string> read_risk_value(const Json& v) {
  auto x = json::strict_integer<std::uint8_t>(v);
  if (!x) return std::unexpected(json::unexpected_value_text(v, "u8", v.is_number_integer()));
  return *x;
}

// Unknown keys are refused, so a misspelt key cannot pass as a change that did nothing. Null
// differs by key: it leaves `note` and `starred` alone, clears `risk`, means no expectation for
// `expected`, and is an error for `edits`.
std::expected<Patch, std::string> read_patch(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::unexpected_value_text(v, "struct Patch", false));
  Patch p;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = *it;
    if (key == "edits") {
      if (!value.is_object())
        return std::unexpected(json::unexpected_value_text(value, "a map", false));
      std::map<std::string, Json> edits;
      for (auto e = value.begin(); e != value.end(); ++e) edits[e.key()] = *e;
      p.edits = std::move(edits);
    } else if (key == "note") {
      if (value.is_null()) continue;
      if (!value.is_string())
        return std::unexpected(json::unexpected_value_text(value, "a string", false));
      p.note = value.get<std::string>();
    } else if (key == "risk") {
      if (value.is_null()) {
        // The outer optional is set with nothing inside, so meme_update sees a change and writes
        // the empty risk; a plain `continue` would keep the old one.
        p.risk = std::optional<std::uint8_t>{};
        continue;
      }
      auto r = read_risk_value(value);
      if (!r) return std::unexpected(std::move(r.error()));
      p.risk = std::optional<std::uint8_t>(*r);
    } else if (key == "starred") {
      if (value.is_null()) continue;
      if (!value.is_boolean())
        return std::unexpected(json::unexpected_value_text(value, "a boolean", false));
      p.starred = value.get<bool>();
    } else if (key == "expected") {
      auto e = read_expected_state(value);
      if (!e) return std::unexpected(std::move(e.error()));
      p.expected = std::move(*e);
    } else {
      return std::unexpected("unknown field `" + key +
                             "`, expected one of `edits`, `note`, `risk`, `starred`, `expected`");
    }
  }
  return p;
}

// The edited values alone must be well formed and within bounds; the entry's
// own fields are never measured.
std::expected<void, AppError> check_author_layer(const AuthorState& author) {
  // The edits are laid over blank fields so that only the author's own text is measured. An entry
  // whose own text is over the limits can therefore still be starred or given a note.
  auto edited = memes::apply_meme_edits(memes::Fields{}, author.edits);
  if (!edited) return std::unexpected(std::move(edited.error()));
  // The title counts only when the edits carry one: a title edit of two spaces is refused, while
  // edits without a title leave the blank one here unjudged.
  if (author.edits.contains("title") && text::trim_white(edited->title).empty())
    return std::unexpected(AppError::meme(std::string(memes::kTitleNeeded)));
  return memes::check_meme_limits(*edited, author.note, author.risk);
}

CommandResult meme_update(CommandContext& ctx) {
  auto id = read_id(ctx);
  if (!id) return lib::fail_text(id.error());
  auto patch = arg_by<Patch>(ctx, "patch", true, read_patch);
  if (!patch) return lib::fail_text(patch.error());
  auto dir = catalogue_dir(ctx);
  if (!dir) return lib::fail(dir.error());

  auto view = memes::with_meme_store(store_slot(ctx), *dir, [&](MemeStore& store) {
    return in_store_transaction(store.conn, [&]() -> std::expected<memes::MemeView, AppError> {
      auto entry = memes::load_meme_row(store.conn, *id);
      if (!entry) return std::unexpected(std::move(entry.error()));
      // The comparison is made with the state as stored, before any of the patch is merged in.
      if (auto same = memes::check_author_expected(entry->author, patch->expected); !same)
        return std::unexpected(std::move(same.error()));
      AuthorState author = entry->author;
      std::optional<std::string> revision = entry->edited_revision;
      // An empty `edits` object counts as no edits, so a patch that only sets the star or the note
      // leaves the edited revision alone.
      if (patch->edits && !patch->edits->empty()) {
        for (const auto& [key, value] : *patch->edits) {
          // With title and era stored as edits, a patch of title null and era X leaves era as the
          // only edit, now X. Fields the patch does not name keep their edits.
          if (value.is_null())
            author.edits.erase(key);
          else
            author.edits[key] = value;
        }
        // Remembers which state of the site entry the edits were made against. An entry without a
        // site part has none and stores null. Removing an edit moves the revision too.
        revision = entry->site ? std::optional<std::string>(entry->site->updated_at) : std::nullopt;
      }
      if (patch->note) author.note = *patch->note;
      if (patch->risk) author.risk = *patch->risk;
      if (patch->starred) author.starred = *patch->starred;
      // The check runs on the merged state, so edits stored earlier are measured along with the
      // new ones.
      if (auto ok = check_author_layer(author); !ok) return std::unexpected(std::move(ok.error()));
      auto text = memes::encode_author_state(author);
      if (!text) return std::unexpected(std::move(text.error()));
      if (auto r =
              db::execute(store.conn, "UPDATE memes SET author=?2, edited_revision=?3 WHERE id=?1",
                          *id, *text, revision);
          !r)
        return std::unexpected(std::move(r.error()));
      return stored_view(store.conn, *id);
    });
  });
  if (!view) return lib::fail(view.error());
  return memes::meme_view_json(*view);
}

// Null is refused here, unlike for the note and the risk. The title and the limits are judged
// later, in meme_create.
std::expected<memes::Fields, std::string> read_fields_arg(const Json& v) {
  if (!v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "struct Fields", false));
  return memes::fields_from_json(v);
}

// Null and a missing key both end as an empty note: null here, a missing key through the default
// of arg_by.
std::expected<std::string, std::string> read_note_arg(const Json& v) {
  if (v.is_null()) return std::string();
  if (!v.is_string()) return std::unexpected(json::unexpected_value_text(v, "a string", false));
  return v.get<std::string>();
}

// A new entry has no risk to remove, so one optional is enough: null and a missing key both mean
// none.
std::expected<std::optional<std::uint8_t>, std::string> read_risk_arg(const Json& v) {
  if (v.is_null()) return std::optional<std::uint8_t>{};
  auto r = read_risk_value(v);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<std::uint8_t>(*r);
}

CommandResult meme_create(CommandContext& ctx) {
  auto fields = arg_by<memes::Fields>(ctx, "fields", true, read_fields_arg);
  if (!fields) return lib::fail_text(fields.error());
  auto note = arg_by<std::string>(ctx, "note", false, read_note_arg);
  if (!note) return lib::fail_text(note.error());
  auto risk = arg_by<std::optional<std::uint8_t>>(ctx, "risk", false, read_risk_arg);
  if (!risk) return lib::fail_text(risk.error());
  auto dir = catalogue_dir(ctx);
  if (!dir) return lib::fail(dir.error());

  auto view = memes::with_meme_store(
      store_slot(ctx), *dir, [&](MemeStore& store) -> std::expected<memes::MemeView, AppError> {
        // Trimming comes before the checks and the insert, so the title that is measured is the
        // title that is stored.
        fields->title = std::string(text::trim_white(fields->title));
        if (fields->title.empty())
          return std::unexpected(AppError::meme(std::string(memes::kTitleNeeded)));
        if (auto ok = memes::check_meme_limits(*fields, *note, *risk); !ok)
          return std::unexpected(std::move(ok.error()));
        // The given fields become the entry's own fields, not edits, so the author state starts
        // with just the note and the risk.
        AuthorState author;
        author.note = *note;
        author.risk = *risk;
        auto author_json = memes::encode_author_state(author);
        if (!author_json) return std::unexpected(std::move(author_json.error()));
        // The title, the limits and the encoding are settled by now, so a refused entry never
        // opens a transaction.
        return in_store_transaction(store.conn, [&]() -> std::expected<memes::MemeView, AppError> {
          if (auto r = db::execute(store.conn, "INSERT INTO memes(fields, author) VALUES (?1, ?2)",
                                   memes::fields_to_json(*fields), *author_json);
              !r)
            return std::unexpected(std::move(r.error()));
          // The row id is asked for straight after the insert, since a further insert on this
          // connection would replace it.
          return stored_view(store.conn, store.conn.last_insert_rowid());
        });
      });
  if (!view) return lib::fail(view.error());
  return memes::meme_view_json(*view);
}

}  // namespace

// The handlers are local to this unit; the table is how the shell reaches them, by these names.
void register_meme_entry_commands(lib::CommandTable& table) {
  table.add("meme_set_level", &meme_set_level);
  table.add("meme_set_hidden", &meme_set_hidden);
  table.add("meme_delete", &meme_delete);
  table.add("meme_update", &meme_update);
  table.add("meme_create", &meme_create);
}

}  // namespace quillstead::commands
