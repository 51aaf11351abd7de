/*
 * Changes the due dates of foreshadowing clues, one at a time or in batches, and switches the
 * dormant mute of a clue. The single commands answer with the value from before the change, which
 * a caller can use to put it back. A batch parses its edits into tagged actions, applies them one
 * after another in a single transaction, and answers with the before and after of each. Its edits
 * also state the date the caller expects, so that one based on an outdated view is refused.
 */
#include "commands/foreshadow/due_commands.h"

#include <limits>
#include <unordered_set>

#include "commands/foreshadow/foreshadow_events.h"
#include "foreshadow/due.h"
#include "foreshadow/registry_base.h"
#include "json/fields.h"
#include "lib/record_arg.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using foreshadow::DueDate;
using lib::CommandContext;
using lib::CommandResult;
using lib::Json;
using lib::OrderedJson;
using session::on_checked_book;
using session::read_book_args;

constexpr std::size_t kMaxBatchEdits = 100;

// The "kind" tag of a batch action. Set and Restore carry the same data but are applied
// differently in apply_due_edit.
enum class DueActionKind { Set, Shift, Restore };

// One struct for all three kinds; just the fields of the given kind are filled by read_due_action,
// the others keep their defaults.
struct DueAction {
  DueActionKind kind = DueActionKind::Set;
  DueDate due;  // set and restore
  // These two belong to a shift: how many chapters to move by and, optionally, the chapter to
  // count from.
  std::int64_t chapters = 0;
  std::optional<std::int64_t> from_chapter;
};

struct DueEdit {
  std::int64_t clue_id = 0;
  // The date the caller believes the clue has now; the edit is refused when the stored one
  // differs.
  DueDate expected;
  DueAction action;
};

// Reads the tag first and then only the fields that go with it, and returns the first problem as
// text.
std::expected<DueAction, std::string> read_due_action(const Json& v) {
  if (!v.is_object())
    return std::unexpected(
        json::unexpected_value_text(v, "internally tagged enum DueAction", false));
  auto tag = v.find("kind");
  if (tag == v.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  const auto& name = tag->get_ref<const std::string&>();
  DueAction action;
  if (name == "set" || name == "restore") {
    action.kind = name == "set" ? DueActionKind::Set : DueActionKind::Restore;
    auto due = v.find("due");
    if (due == v.end()) return std::unexpected(std::string("missing field `due`"));
    auto read = foreshadow::read_due_date_json(*due);
    if (!read) return std::unexpected(std::move(read.error()));
    action.due = std::move(*read);
    return action;
  }
  if (name == "shift") {
    action.kind = DueActionKind::Shift;
    auto count = v.find("chapters");
    if (count == v.end()) return std::unexpected(std::string("missing field `chapters`"));
    // Here the problem is what comes back: an empty result means the number was read into
    // action.chapters. The type is signed, so a negative count isn't ruled out by it.
    if (auto problem = json::Kind<std::int64_t>::read(*count, action.chapters))
      return std::unexpected(*problem);
    // A null counts the same as a missing key, and both leave from_chapter unset.
    if (auto from = v.find("fromChapterId"); from != v.end() && !from->is_null()) {
      std::int64_t id = 0;
      if (auto problem = json::Kind<std::int64_t>::read(*from, id))
        return std::unexpected(*problem);
      action.from_chapter = id;
    }
    return action;
  }
  return std::unexpected("unknown variant `" + name +
                         "`, expected one of `set`, `shift`, `restore`");
}

std::expected<std::vector<DueEdit>, std::string> read_due_edits(const Json& v) {
  // The table ties each JSON key to a struct member. Two of them have readers of their own, as a
  // date and an action are nested records. Being static, it is built once, on the first call.
  static const json::Field<DueEdit> kFields[] = {
      json::field<&DueEdit::clue_id>("clueId"),
      json::field_with<&DueEdit::expected>("expected", &foreshadow::read_due_date_json),
      json::field_with<&DueEdit::action>("action", &read_due_action),
  };
  return json::read_records<DueEdit>(v, "struct DueEdit", kFields, {.closed = false});
}

// The `due` of a set: missing or null clears.
std::expected<DueDate, std::string> read_due_arg(const CommandContext& ctx) {
  auto it = ctx.args.find("due");
  if (it == ctx.args.end() || it->is_null()) return DueDate{};
  auto due = foreshadow::read_due_date_json(*it);
  if (!due) return std::unexpected(json::invalid_args_text(ctx.name, "due", due.error()));
  return due;
}

CommandResult foreshadow_due_set(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto clue = json::required_arg<std::int64_t>(ctx.args, ctx.name, "clueId");
  if (!clue) return lib::fail_text(clue.error());
  auto due = read_due_arg(ctx);
  if (!due) return lib::fail_text(due.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The call sets the new date and hands back the old one, so no separate read is needed for the
    // answer.
    auto before = foreshadow::apply_due_date(book.conn, *clue, *due);
    if (!before) return lib::fail(before.error());
    return foreshadow::serialize_due_date(*before);
  });
}

CommandResult foreshadow_due_shift(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto clue = json::required_arg<std::int64_t>(ctx.args, ctx.name, "clueId");
  if (!clue) return lib::fail_text(clue.error());
  auto count = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "chapters");
  if (!count) return lib::fail_text(count.error());
  auto from = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!from) return lib::fail_text(from.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The chapters have to be those of the clue's own draft, which need not be the shown one, so
    // the draft is looked up from the clue.
    auto draft = foreshadow::clue_draft_id(book.conn, *clue);
    if (!draft) return lib::fail(draft.error());
    auto chapters = foreshadow::due_draft_chapters(book.conn, *draft);
    if (!chapters) return lib::fail(chapters.error());
    auto before = foreshadow::read_due_date(book.conn, *clue);
    if (!before) return lib::fail(before.error());
    // The argument is unsigned and the shift takes a signed count. A value above the signed
    // maximum would turn negative in the cast, so it is refused first.
    if (*count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return lib::fail(AppError::invalid_order());
    auto shifted = foreshadow::shift_due_date(
        book.conn, *clue, *before, static_cast<std::int64_t>(*count), *from, *draft, *chapters);
    if (!shifted) return lib::fail(shifted.error());
    // The answer is the date read before the shift, not the shifted one.
    return foreshadow::serialize_due_date(*before);
  });
}

// One edit of a batch, inside its transaction; appends its change.
std::expected<void, AppError> apply_due_edit(db::Connection& conn, std::int64_t draft,
                                             std::span<const std::int64_t> chapters,
                                             const DueEdit& edit, OrderedJson& changes) {
  auto owner = foreshadow::clue_draft_id(conn, edit.clue_id);
  if (!owner) return std::unexpected(owner.error());
  // The chapters passed in are those of one draft, so a clue from another draft can't be worked
  // out against them.
  if (*owner != draft) return std::unexpected(AppError::invalid_order());
  auto before = foreshadow::read_due_date(conn, edit.clue_id);
  if (!before) return std::unexpected(before.error());
  // Compares with the stored date before touching it. If the caller expected chapter 12 and the
  // clue has meanwhile been set to 15, the edit fails and the newer date isn't overwritten.
  if (*before != edit.expected)
    return std::unexpected(AppError::lore(std::string(foreshadow::kDueChanged)));

  const auto& action = edit.action;
  // Starts out as success, so the branches only have to store an error.
  std::expected<void, AppError> done;
  switch (action.kind) {
    case DueActionKind::Set:
      if (auto r = foreshadow::apply_due_date_in(conn, edit.clue_id, action.due, draft, chapters);
          !r)
        done = std::unexpected(r.error());
      break;
    // The shift starts from the date just read, which the guard has shown to equal the expected
    // one.
    case DueActionKind::Shift:
      if (auto r = foreshadow::shift_due_date(conn, edit.clue_id, *before, action.chapters,
                                              action.from_chapter, draft, chapters);
          !r)
        done = std::unexpected(r.error());
      break;
    case DueActionKind::Restore:
      // An undo: the date the clue had, put back as it was once the guard
      // above has shown nothing changed since.
      done = foreshadow::check_due_date(conn, draft, action.due);
      if (done) done = foreshadow::write_due_date(conn, edit.clue_id, action.due);
      break;
  }
  if (!done) return done;

  // Read back from the database rather than taken from the action, because a shift gives a number
  // of chapters and not the resulting date.
  auto after = foreshadow::read_due_date(conn, edit.clue_id);
  if (!after) return std::unexpected(after.error());
  OrderedJson change = OrderedJson::object();
  change["clueId"] = edit.clue_id;
  change["before"] = foreshadow::serialize_due_date(*before);
  change["after"] = foreshadow::serialize_due_date(*after);
  changes.push_back(std::move(change));
  return {};
}

CommandResult foreshadow_due_batch(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto edits = lib::read_record_arg(ctx, "edits", read_due_edits);
  if (!edits) return lib::fail_text(edits.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Between 1 and 100 edits: an empty batch is refused as well as one of 101, before a
    // transaction is opened.
    if (edits->empty() || edits->size() > kMaxBatchEdits)
      return lib::fail(AppError::invalid_order());
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    // Loaded once for the whole batch, as all its clues must belong to the shown draft.
    auto chapters = foreshadow::due_draft_chapters(book.conn, args->active_draft);
    if (!chapters) return lib::fail(chapters.error());
    std::unordered_set<std::int64_t> seen;
    OrderedJson changes = OrderedJson::array();
    for (const auto& edit : *edits) {
      // A clue may occur only once per batch. A second edit would meet the date written by the
      // first, so its expected value would no longer describe what the caller saw.
      if (!seen.insert(edit.clue_id).second) return lib::fail(AppError::invalid_order());
      if (auto r = apply_due_edit(book.conn, args->active_draft, *chapters, edit, changes); !r)
        return lib::fail(r.error());
    }
    // Reached only when every edit has gone through. The changes stand in the order of the edits.
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return changes;
  });
}

CommandResult foreshadow_dormant_mute(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto clue = json::required_arg<std::int64_t>(ctx.args, ctx.name, "clueId");
  if (!clue) return lib::fail_text(clue.error());
  auto muted = json::required_arg<bool>(ctx.args, ctx.name, "muted");
  if (!muted) return lib::fail_text(muted.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Looked up for its error alone: a clue whose draft can't be found stops here, and the draft
    // itself isn't used.
    if (auto draft = foreshadow::clue_draft_id(book.conn, *clue); !draft)
      return lib::fail(draft.error());
    // Has to come before the update, or the answer would be the new flag instead of the one to go
    // back to.
    auto previous = foreshadow::read_dormant_muted(book.conn, *clue);
    if (!previous) return lib::fail(previous.error());
    if (auto w = db::execute(book.conn,
                             "UPDATE foreshadow_registry_clues SET dormant_muted=?2 WHERE id=?1",
                             *clue, *muted ? 1 : 0);
        !w)
      return lib::fail(w.error());
    return OrderedJson(*previous);
  });
}

}  // namespace

// Each handler is bound into announcing_foreshadow as a template argument, so the table holds the
// wrapped function. A new command that changes clues should be registered in the same way.
void register_due_commands(lib::CommandTable& table) {
  table.add("foreshadow_due_set", &announcing_foreshadow<&foreshadow_due_set>);
  table.add("foreshadow_due_shift", &announcing_foreshadow<&foreshadow_due_shift>);
  table.add("foreshadow_due_batch", &announcing_foreshadow<&foreshadow_due_batch>);
  table.add("foreshadow_dormant_mute", &announcing_foreshadow<&foreshadow_dormant_mute>);
}

}  // namespace quillstead::commands
