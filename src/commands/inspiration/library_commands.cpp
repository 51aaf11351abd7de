// The library's commands beyond intake and editing: the orb's drafts and
// their commits, uses of items in books, and the library's overview (the
// catalogue, the folder and its size, the items' short summaries).
#include "commands/inspiration/inspiration_access.h"
#include "commands/inspiration/inspiration_commands.h"
#include "inspiration/catalog.h"
#include "inspiration/drafts.h"
#include "inspiration/uses.h"
#include "session/app_state.h"
#include "session/book_install.h"
#include "text/utf8.h"

namespace quillstead::commands {

using namespace inspiration;
using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;

namespace {

OrderedJson book_json(std::string_view uid, std::string_view title) {
  OrderedJson b = OrderedJson::object();
  b["uid"] = uid;
  b["title"] = title;
  return b;
}

// An absent value becomes JSON null, so the key still appears in the answer and a page can tell
// "none" from a key it does not know.
OrderedJson optional_json(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Reads the nested `draft` object while naming the command in every error. A missing `draft` and
// one that is not an object fail with different texts. Absent `body`, `moveBook` and `token` fall
// back to "", false and "", while `bookUid` and `thumbnailPath` stay empty optionals, so absence
// remains visible to the store.
std::expected<Draft, std::string> read_draft_arg(const CommandContext& ctx) {
  auto it = ctx.args.find("draft");
  if (it == ctx.args.end()) return std::unexpected(json::missing_key_text(ctx.name, "draft"));
  if (!it->is_object())
    return std::unexpected(json::invalid_args_text(
        ctx.name, "draft", json::unexpected_value_text(*it, "struct Draft", false)));
  const json::Json& v = *it;
  auto body = json::optional_arg<std::string>(v, ctx.name, "body");
  auto book = json::optional_arg<std::string>(v, ctx.name, "bookUid");
  auto move = json::optional_arg<bool>(v, ctx.name, "moveBook");
  auto token = json::optional_arg<std::string>(v, ctx.name, "token");
  auto thumbnail = json::optional_arg<std::string>(v, ctx.name, "thumbnailPath");
  // All five fields are parsed before any is judged, and the first failure in this list's order is
  // the one reported. With both `moveBook` and `token` malformed, the caller is told about
  // `moveBook`.
  for (auto* problem : {body ? nullptr : &body.error(), book ? nullptr : &book.error(),
                        move ? nullptr : &move.error(), token ? nullptr : &token.error(),
                        thumbnail ? nullptr : &thumbnail.error()})
    if (problem) return std::unexpected(*problem);
  // Dereferencing the five results is valid only because the loop above has returned on any error;
  // a field added to the draft must join that list too.
  return Draft{body->value_or(""), std::move(*book), move->value_or(false), token->value_or(""),
               std::move(*thumbnail)};
}

}  // namespace

// Answers the draft of one item, or the draft kept without an item when `itemId` is absent. The
// argument is checked before the module switch, so a malformed `itemId` is reported even with the
// module off.
CommandResult inspiration_draft(CommandContext& ctx) {
  auto item_id = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "itemId");
  if (!item_id) return lib::fail_text(item_id.error());
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on)
    return inspiration_error_text(on.error());
  std::optional<std::string> open_book;
  // Tests whether `itemId` was given, not its value: an `itemId` of 0 counts as given and skips
  // the lookup. For an existing item `open_book` therefore stays empty, and the open book has no
  // say in the draft that is read.
  if (!*item_id)
    if (auto book = inspiration_current_book(ctx.shell)) open_book = book->uid;
  auto draft = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return read_draft(store, draft_slot(*item_id), open_book);
  });
  if (!draft) return inspiration_error_text(draft.error());
  OrderedJson out = OrderedJson::object();
  // These are the same five keys that read_draft_arg accepts, so the object answered here can be
  // sent back as the `draft` of a save.
  out["body"] = draft->body;
  out["bookUid"] = optional_json(draft->book_uid);
  out["moveBook"] = draft->move_book;
  out["token"] = draft->token;
  out["thumbnailPath"] = optional_json(draft->thumbnail_path);
  return out;
}

// The draft is parsed before `itemId`, so its error wins when both are malformed. Nothing reaches
// the store until both have been read.
CommandResult inspiration_save_draft(CommandContext& ctx) {
  auto draft = read_draft_arg(ctx);
  if (!draft) return lib::fail_text(draft.error());
  auto item_id = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "itemId");
  if (!item_id) return lib::fail_text(item_id.error());
  // Saved with the module off too: what was typed is never lost.
  auto saved = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return save_draft(store, *item_id, *draft);
  });
  if (!saved) return inspiration_error_text(saved.error());
  return nullptr;
}

// The image arrives as the raw request body, so the draft's token and the book travel in headers
// instead of JSON arguments. The module switch, the body and the token are checked in that order
// before the store is entered.
CommandResult inspiration_stage_image(CommandContext& ctx) {
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on)
    return inspiration_error_text(on.error());
  auto raw = platform::raw_body_of(ctx.args);
  if (!raw) return inspiration_error_text(InspirationError::message("没有收到图片。"));
  const std::string* token = printable_header(*raw, "x-inspiration-token");
  if (!token || token->empty())
    return inspiration_error_text(InspirationError::message("缺少草稿版本。"));
  // An empty book header counts as no header: the store then receives no book at all, never an
  // empty uid.
  std::optional<std::string> book;
  if (const std::string* b = printable_header(*raw, "x-inspiration-book"); b && !b->empty())
    book = *b;
  auto path = with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
    return stage_quick_note_image(store, raw->bytes, *token, book);
  });
  if (!path) return inspiration_error_text(path.error());
  return std::move(*path);
}

// `token` is required while `itemId` may be absent, in which case commit_draft receives an empty
// optional. A failed commit returns before the change is announced.
CommandResult inspiration_commit_draft(CommandContext& ctx) {
  auto token = json::required_arg<std::string>(ctx.args, ctx.name, "token");
  if (!token) return lib::fail_text(token.error());
  auto item_id = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "itemId");
  if (!item_id) return lib::fail_text(item_id.error());
  auto done =
      on_store(ctx, [&](InspirationStore& store) { return commit_draft(store, *token, *item_id); });
  if (!done) return inspiration_error_text(done.error());
  // A repeated commit is announced too: the caller may have missed the first.
  emit_inspiration_changed(ctx.shell);
  OrderedJson out = OrderedJson::object();
  out["id"] = done->id;
  out["bookUid"] = optional_json(done->book_uid);
  return out;
}

// All five arguments are read before the module switch and the open book are looked at, so a
// malformed call gets the same argument error whatever the state of the application.
CommandResult inspiration_mark_used(CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto book_path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  auto draft_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  auto target = json::required_arg<std::string>(ctx.args, ctx.name, "target");
  if (!target) return lib::fail_text(target.error());
  auto label = json::required_arg<std::string>(ctx.args, ctx.name, "label");
  if (!label) return lib::fail_text(label.error());
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on)
    return inspiration_error_text(on.error());
  // Stays empty when there is no application state or no open book, and both cases are refused
  // like a different book. Comparing paths as text means that "/books/./a" does not match
  // "/books/a", even if both name one file.
  std::optional<session::BookIdentity> open;
  if (auto app = ctx.shell.try_state<session::AppState>())
    open = session::current_book_identity(*app);
  // Byte for byte: a use is only ever recorded in the book the caller shows.
  if (!open || open->path != *book_path)
    return inspiration_error_text(InspirationError::message("当前打开的作品已切换。"));
  return announce_change(
      ctx, with_inspiration_store(inspiration_state(ctx.shell), [&](InspirationStore& store) {
        // The use is recorded with the work id, title and path of the identity compared above, not
        // with a second lookup, so a book switched in the meantime cannot slip in between check
        // and write.
        return mark_item_used(store, {open->work_id, open->title, open->path}, *id,
                              {*draft_id, *target, *label});
      }));
}

// Unlike inspiration_mark_used, this takes no `bookPath` and compares no open book here; the id
// alone decides what is removed.
CommandResult inspiration_unmark(CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  return announce_change(
      ctx, on_store(ctx, [&](InspirationStore& store) { return unmark_use(store, *id); }));
}

CommandResult inspiration_catalog(CommandContext& ctx) {
  if (auto on = ensure_inspiration_enabled(ctx.shell); !on)
    return inspiration_error_text(on.error());
  // Read apart from the catalogue and before the store is entered. Nothing here matches the two,
  // so `currentBook` should not be assumed to appear in `books`.
  auto current = inspiration_current_book(ctx.shell);
  auto catalog = with_inspiration_store(
      inspiration_state(ctx.shell), [](InspirationStore& store) { return read_catalog(store); });
  if (!catalog) return inspiration_error_text(catalog.error());
  OrderedJson out = OrderedJson::object();
  // Created as an array explicitly: with no books the answer holds [] and not null, which is what
  // a default JSON value would give.
  OrderedJson books = OrderedJson::array();
  for (auto& b : catalog->books) books.push_back(book_json(b.uid, b.title));
  out["books"] = std::move(books);
  out["currentBook"] = current ? book_json(current->uid, current->title) : OrderedJson(nullptr);
  out["inbox"] = catalog->inbox;
  out["tags"] = catalog->tags;
  out["recovered"] = optional_json(catalog->recovered);
  return out;
}

CommandResult inspiration_location(CommandContext& ctx) {
  // The folder is fixed for the run: no lock, no store, no module switch.
  const std::filesystem::path& folder = inspiration_state(ctx.shell).folder;
  std::string text = folder.string();
  // JSON text has to be UTF-8, so a folder name that is not cannot be answered. Checking it first
  // also avoids measuring the folder for an answer that would fail anyway.
  if (!text::is_valid_utf8(text)) return lib::fail_text("path contains invalid UTF-8 characters");
  auto bytes = folder_size(folder);
  if (!bytes) return inspiration_error_text(bytes.error());
  // The answer is a pair told apart by position, path first and size second, such as
  // ["/home/w/notes", 2048]; swapping them would break its readers.
  return OrderedJson::array({text, *bytes});
}

CommandResult inspiration_summaries(CommandContext& ctx) {
  auto id = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  // An absent `id` is passed on as an empty optional rather than refused, so item_summaries
  // decides what to list for it.
  auto summaries =
      on_store(ctx, [&](InspirationStore& store) { return item_summaries(store, *id); });
  if (!summaries) return inspiration_error_text(summaries.error());
  // Starts as an array so that an empty result is answered as [] and not as null. Entries keep the
  // order in which item_summaries returned them.
  OrderedJson out = OrderedJson::array();
  for (auto& s : *summaries) {
    OrderedJson one = OrderedJson::object();
    one["id"] = s.id;
    one["body"] = s.body;
    one["note"] = s.note;
    one["bookUid"] = optional_json(s.book_uid);
    one["pending"] = s.pending;
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace quillstead::commands
