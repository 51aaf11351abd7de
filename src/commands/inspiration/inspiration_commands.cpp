/*
 * Binds the library's commands to their names and carries out adding, reading, listing, editing,
 * trashing and assigning items. A handler reads its arguments, checks the module switch and works
 * on the store through on_store or with_inspiration_store. Where the open book or the window in
 * front matters, it is looked up before the store is taken. Changes are announced to the windows
 * after the store call has returned successfully.
 */
#include "commands/inspiration/inspiration_commands.h"

#include "commands/inspiration/capture_tasks.h"
#include "commands/inspiration/inspiration_access.h"
#include "inspiration/capture.h"
#include "inspiration/edit.h"
#include "inspiration/intake.h"
#include "inspiration/items.h"
#include "inspiration/list.h"
#include "text/utf8.h"

namespace quillstead::commands {

using namespace inspiration;

using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

namespace {

CommandResult fail(const InspirationError& e) { return inspiration_error_text(e); }

// Announces an intake: every window reloads, and the orb, when the item
// came from elsewhere, celebrates it.
void announce_inspiration_recorded(platform::Shell& shell, bool from_orb) {
  emit_inspiration_changed(shell);
  // The orb gets its extra event just when the item came from another window. The result of the
  // emit is dropped on purpose, since the item is already stored and a missed event must not fail
  // the command.
  if (!from_orb && shell.has_window("orb"))
    (void)shell.emit_to("orb", "inspiration-recorded", nullptr);
}

// What the author had in front while typing into the orb.
CaptureSource front_source(platform::Shell& shell) {
  return detect_capture_source(shell.capture().foreground()).source;
}

// No open book and a failed lookup look the same here: the item is then stored without a book uid.
std::optional<std::string> current_uid(platform::Shell& shell) {
  auto book = inspiration_current_book(shell);
  if (!book) return std::nullopt;
  return book->uid;
}

// The argument `assign`: "current", "inbox" or {"book": uid}; absent or
// null is "current". Answers whether to ask for the open book, and the uid.
std::expected<std::pair<bool, std::optional<std::string>>, std::string> read_assign(
    const CommandContext& ctx) {
  // The flag in the pair separates two cases that both carry no uid: {true, none} means look up
  // the open book, {false, none} means the inbox.
  auto it = ctx.args.find("assign");
  if (it == ctx.args.end() || it->is_null() || *it == "current")
    return std::pair{true, std::optional<std::string>{}};
  if (*it == "inbox") return std::pair{false, std::optional<std::string>{}};
  // The object must hold "book" and nothing else, so {"book": "a", "x": 1} is refused, as is a uid
  // that is not a string.
  if (it->is_object() && it->size() == 1 && it->contains("book") && (*it)["book"].is_string())
    return std::pair{false, std::optional<std::string>((*it)["book"].get<std::string>())};
  return std::unexpected(json::invalid_args_text(
      ctx.name, "assign", "unknown variant, expected `current`, `inbox` or {\"book\": uid}"));
}

// Reads the complete new state of an item, not a patch: body, note, starred, private and tags must
// be present, and bookUid may be left out.
std::expected<Edit, std::string> read_edit(const CommandContext& ctx, const json::Json& v) {
  if (!v.is_object())
    return std::unexpected(json::invalid_args_text(ctx.name, "entry", "expected a map"));
  Edit e;
  auto body = required_arg<std::string>(v, ctx.name, "body");
  auto note = required_arg<std::string>(v, ctx.name, "note");
  auto starred = required_arg<bool>(v, ctx.name, "starred");
  auto priv = required_arg<bool>(v, ctx.name, "private");
  auto tags = required_arg<std::vector<std::string>>(v, ctx.name, "tags");
  auto book = optional_arg<std::string>(v, ctx.name, "bookUid");
  // The fields are all parsed first and the first problem in this order is reported. Past this
  // loop each result is known to hold a value, which the dereferences below rely on.
  for (auto* problem : {body ? nullptr : &body.error(), note ? nullptr : &note.error(),
                        starred ? nullptr : &starred.error(), priv ? nullptr : &priv.error(),
                        tags ? nullptr : &tags.error(), book ? nullptr : &book.error()})
    if (problem) return std::unexpected(*problem);
  return Edit{std::move(*body), std::move(*note), *starred, *priv,
              std::move(*tags), std::move(*book)};
}

// Reads the optional base of an edit, handed to update_item along with the new state. An absent or
// null base is valid and gives an empty optional; a base that is present must be an object with a
// note, while its bookUid may be missing.
std::expected<std::optional<EditBase>, std::string> read_base(const CommandContext& ctx) {
  auto it = ctx.args.find("base");
  if (it == ctx.args.end() || it->is_null()) return std::optional<EditBase>{};
  if (!it->is_object())
    return std::unexpected(json::invalid_args_text(ctx.name, "base", "expected a map"));
  auto note = required_arg<std::string>(*it, ctx.name, "note");
  if (!note) return std::unexpected(note.error());
  auto book = optional_arg<std::string>(*it, ctx.name, "bookUid");
  if (!book) return std::unexpected(book.error());
  return std::optional<EditBase>(EditBase{std::move(*note), std::move(*book)});
}

}  // namespace

// The handlers inspiration_copy and copy_text come from the capture tasks; they are registered
// here with the library's other commands.
void register_inspiration_commands(lib::CommandTable& table) {
  table.add("inspiration_add_text", &inspiration_add_text);
  table.add("inspiration_add_bytes", &inspiration_add_bytes);
  table.add("inspiration_get", &inspiration_get);
  table.add("inspiration_copy", &inspiration_copy);
  table.add("copy_text", &copy_text);
  table.add("inspiration_list", &inspiration_list);
  table.add("inspiration_update", &inspiration_update);
  table.add("inspiration_delete", &inspiration_delete);
  table.add("inspiration_assign", &inspiration_assign);
  table.add("inspiration_purge", &inspiration_purge);
  table.add("inspiration_draft", &inspiration_draft);
  table.add("inspiration_save_draft", &inspiration_save_draft);
  table.add("inspiration_stage_image", &inspiration_stage_image);
  table.add("inspiration_commit_draft", &inspiration_commit_draft);
  table.add("inspiration_mark_used", &inspiration_mark_used);
  table.add("inspiration_unmark", &inspiration_unmark);
  table.add("inspiration_catalog", &inspiration_catalog);
  table.add("inspiration_location", &inspiration_location);
  table.add("inspiration_summaries", &inspiration_summaries);
}

// Decodes one form-encoded value in two passes, first to raw bytes and then to UTF-8. For example
// "a%20b+c&d=1" gives "a b c": %20 and + become spaces, and the bare & ends the value.
std::string decode_form_value(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // Just a literal & or # ends the value. An encoded one, such as %26, is decoded further down
    // and stays part of the text.
    if (c == '&' || c == '#') break;
    auto hex = [](char h) {
      return h >= '0' && h <= '9'   ? h - '0'
             : h >= 'a' && h <= 'f' ? h - 'a' + 10
             : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                    : -1;
    };
    // Both hex digits must be there and valid: "%41" gives 4 * 16 + 1 = 65, the letter A, while
    // "%4" or "%zz" keeps its percent sign as plain text.
    if (c == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
      i += 2;
    } else {
      bytes += c == '+' ? ' ' : c;
    }
  }
  std::string out;
  // One character may be spread over several escapes, as in %E4%BD%A0, so UTF-8 is decoded after
  // the bytes are joined. decode_utf8 moves `pos` forward; the loop has no step of its own.
  for (std::size_t pos = 0; pos < bytes.size();)
    text::append_utf8(out, text::decode_utf8(bytes, pos));
  return out;
}

// The arguments are checked before the module switch, so a malformed call reports its argument
// error even while the module is off.
CommandResult inspiration_add_text(CommandContext& ctx) {
  auto body = required_arg<std::string>(ctx.args, ctx.name, "body");
  if (!body) return lib::fail_text(body.error());
  auto note = required_arg<bool>(ctx.args, ctx.name, "note");
  if (!note) return lib::fail_text(note.error());
  auto assign = read_assign(ctx);
  if (!assign) return lib::fail_text(assign.error());
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on) return fail(on.error());
  std::optional<std::string> book = assign->first ? current_uid(ctx.shell) : assign->second;
  bool from_orb = ctx.window == "orb";
  // A source is detected for text that comes from the orb and is not a note. Notes and text from
  // other windows are stored with an empty source.
  CaptureSource source = from_orb && !*note ? front_source(ctx.shell) : CaptureSource{};
  auto id = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return insert_text_item(store, *body, *note, source, book);
  });
  if (!id) return fail(id.error());
  announce_inspiration_recorded(ctx.shell, from_orb);
  return *id;
}

// The file travels as the raw body, so its name, image flag and book come in headers, and the
// module switch is checked first. A header with characters that are not printable counts as
// absent, which is why the name is sent form-encoded.
CommandResult inspiration_add_bytes(CommandContext& ctx) {
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on) return fail(on.error());
  auto body = platform::raw_body_of(ctx.args);
  if (!body) return fail(InspirationError::message("没有收到文件内容。"));
  const platform::RawBody& raw = *body;
  const std::string* name_header = printable_header(raw, "x-inspiration-name");
  std::string name = name_header ? decode_form_value(*name_header) : std::string();
  const std::string* image_header = printable_header(raw, "x-inspiration-image");
  // Just the exact value "1" demands an image; an absent header or another value accepts other
  // files too.
  bool image_required = image_header && *image_header == "1";
  const std::string* book_header = printable_header(raw, "x-inspiration-book");
  std::optional<std::string> book;
  // A missing or empty header means the open book, "inbox" leaves the uid unset, and anything else
  // is taken as the uid itself. This mirrors what read_assign does for text.
  if (!book_header || book_header->empty())
    book = current_uid(ctx.shell);
  else if (*book_header != "inbox")
    book = *book_header;
  bool from_orb = ctx.window == "orb";
  CaptureSource source = from_orb ? front_source(ctx.shell) : CaptureSource{};
  auto id = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return insert_file_item(store, raw.bytes, name, image_required, source, book);
  });
  if (!id) return fail(id.error());
  announce_inspiration_recorded(ctx.shell, from_orb);
  return *id;
}

CommandResult inspiration_get(CommandContext& ctx) {
  auto id = required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  // The item is loaded and written as JSON in the same store call, so the handler just passes on
  // the finished text or the error.
  auto item = on_store(ctx, [&](InspirationStore& store) -> Result<json::JsonText> {
    auto loaded = load_inspiration_item(store, *id);
    if (!loaded) return std::unexpected(loaded.error());
    auto w = lib::answer_writer();
    write_item(w, *loaded);
    return std::move(w).finish();
  });
  if (!item) return fail(item.error());
  return std::move(*item);
}

CommandResult inspiration_list(CommandContext& ctx) {
  auto it = ctx.args.find("query");
  if (it == ctx.args.end()) return lib::fail_text(json::missing_key_text(ctx.name, "query"));
  auto query = read_query(*it);
  if (!query) return lib::fail_text(json::invalid_args_text(ctx.name, "query", query.error()));
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on) return fail(on.error());
  // Looked up before the store is taken, because the lookup takes the store too. Without an open
  // book the list is still made, with no uid.
  auto uid = current_uid(ctx.shell);
  auto items = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return list_items(store, *query, uid, platform::kAnswerHead.size());
  });
  if (!items) return fail(items.error());
  return std::move(*items);
}

// The id, entry and base are parsed in full before the store is touched, so a malformed call
// changes nothing. on_store finishes before announce_change runs, and a failed update is answered
// without an announcement.
CommandResult inspiration_update(CommandContext& ctx) {
  auto id = required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto entry = ctx.args.find("entry");
  if (entry == ctx.args.end()) return lib::fail_text(json::missing_key_text(ctx.name, "entry"));
  auto edit = read_edit(ctx, *entry);
  if (!edit) return lib::fail_text(edit.error());
  auto base = read_base(ctx);
  if (!base) return lib::fail_text(base.error());
  return announce_change(ctx, on_store(ctx, [&](InspirationStore& store) {
                           return update_item(store, *id, std::move(*edit), *base);
                         }));
}

// One command serves both directions: `restore` is required and goes straight to trash_item, so a
// caller has to say which of the two it wants.
CommandResult inspiration_delete(CommandContext& ctx) {
  auto id = required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto restore = required_arg<bool>(ctx.args, ctx.name, "restore");
  if (!restore) return lib::fail_text(restore.error());
  return announce_change(ctx, on_store(ctx, [&](InspirationStore& store) {
                           return trash_item(store, *id, *restore);
                         }));
}

CommandResult inspiration_assign(CommandContext& ctx) {
  auto id = required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto book = optional_arg<std::string>(ctx.args, ctx.name, "bookUid");
  if (!book) return lib::fail_text(book.error());
  // Without a bookUid an empty optional is passed on, so the item is assigned to no book.
  return announce_change(
      ctx, on_store(ctx, [&](InspirationStore& store) { return assign_item(store, *id, *book); }));
}

// Takes no arguments. The windows are told to reload after a successful purge, whether or not the
// trash held anything.
CommandResult inspiration_purge(CommandContext& ctx) {
  return announce_change(ctx, on_store(ctx, [](InspirationStore& store) {
                           return purge_inspiration_trash(store, true);
                         }));
}

}  // namespace quillstead::commands
