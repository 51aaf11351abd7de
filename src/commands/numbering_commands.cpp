/*
 * Previews a renumbering of a draft's chapter titles and applies a list of title changes, forwards
 * or as an undo. The preview answers the plan as {"chapterId", "before", "after"} records, and the
 * apply command takes a list of the same shape, so a page can send back what it was shown. That
 * list is parsed by hand, with errors that name the faulty field. Parsing is finished before the
 * book is locked; the check for a busy book and the write then share one hold of the lock.
 */
#include "commands/numbering_commands.h"

#include <mutex>

#include "session/app_state.h"
#include "session/book_access.h"
#include "writing/numbering.h"

namespace quillstead::commands {

using session::AppState;
using session::checked_book;
using session::episode_busy_error;
using session::on_checked_book;
using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;
using nlohmann::json;
using nlohmann::ordered_json;
using quillstead::json::required_arg;
using writing::TitleChange;

ordered_json title_changes_json(const std::vector<TitleChange>& changes) {
  ordered_json out = ordered_json::array();
  for (const auto& c : changes)
    out.push_back({{"chapterId", c.chapter_id}, {"before", c.before}, {"after", c.after}});
  return out;
}

// The order is fixed: index 0, 1 and 2 here are the slots of `members` below and the positions in
// the array form.
constexpr const char* kChangeKeys[] = {"chapterId", "before", "after"};

// Accepts an object or an array of three: {"chapterId": 7, "before": "a", "after": "b"} and [7,
// "a", "b"] give the same change.
std::expected<TitleChange, std::string> read_title_change(const json& v) {
  constexpr std::string_view kWhat = "struct TitleChange";
  const json* members[3] = {nullptr, nullptr, nullptr};
  if (v.is_array()) {
    // The length must be exact: [7, "a"] fails with "invalid length 2, expected struct TitleChange
    // with 3 elements".
    if (v.size() != 3) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " +
                             std::string(kWhat) + " with 3 elements");
    }
    for (std::size_t i = 0; i < 3; ++i) members[i] = &v[i];
  } else if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      std::size_t i = 0;
      while (i < 3 && key != kChangeKeys[i]) ++i;
      // Unknown keys are refused during the walk, before missing ones are looked for:
      // {"chapterId": 7, "title": "x"} complains of `title`, not of the absent `before`.
      if (i == 3) {
        return std::unexpected("unknown field `" + key +
                               "`, expected one of `chapterId`, `before`, `after`");
      }
      // Points into `v`, so the values are copied out before this function returns.
      members[i] = &value;
    }
    for (std::size_t i = 0; i < 3; ++i)
      if (!members[i])
        return std::unexpected(std::string("missing field `") + kChangeKeys[i] + "`");
  } else {
    return std::unexpected(quillstead::json::unexpected_value_text(v, kWhat, false));
  }

  TitleChange change;
  bool bad_value = false;
  // `bad_value` is handed on to the error text, so the message can tell an unfit value from one of
  // the wrong type.
  auto id = quillstead::json::detail::ArgKind<std::int64_t>::take(*members[0], bad_value);
  if (!id)
    return std::unexpected(quillstead::json::unexpected_value_text(*members[0], "i64", bad_value));
  change.chapter_id = *id;
  for (std::size_t i = 1; i < 3; ++i) {
    if (!members[i]->is_string())
      return std::unexpected(
          quillstead::json::unexpected_value_text(*members[i], "a string", false));
  }
  change.before = members[1]->get<std::string>();
  change.after = members[2]->get<std::string>();
  return change;
}

// The first bad element ends the reading and the whole list is refused; no partial list reaches
// the book. An empty array is valid and gives no changes.
std::expected<std::vector<TitleChange>, std::string> read_title_changes(const json& v) {
  if (!v.is_array())
    return std::unexpected(quillstead::json::unexpected_value_text(v, "a sequence", false));
  std::vector<TitleChange> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto change = read_title_change(element);
    if (!change) return std::unexpected(change.error());
    out.push_back(std::move(*change));
  }
  return out;
}

CommandResult preview_chapter_numbering(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // Only plans and answers; the titles are written by apply_chapter_numbering, and only from the
  // list sent to it.
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    auto plan = writing::plan_chapter_numbering(open.conn, args->active_draft);
    if (!plan) return lib::fail(plan.error());
    return title_changes_json(*plan);
  });
}

CommandResult apply_chapter_numbering(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto raw_changes = required_arg<json>(ctx.args, ctx.name, "changes");
  if (!raw_changes) return lib::fail_text(raw_changes.error());
  // The element errors are bare texts, so they are wrapped below with the command and argument
  // name.
  auto changes = read_title_changes(*raw_changes);
  if (!changes)
    return lib::fail_text(
        quillstead::json::invalid_args_text(ctx.name, "changes", changes.error()));
  auto undo = required_arg<bool>(ctx.args, ctx.name, "undo");
  if (!undo) return lib::fail_text(undo.error());

  auto& state = ctx.shell.state<AppState>();
  // Held to the end, so no other holder of the book slot can close the book or start work on it
  // between the checks and the write.
  std::lock_guard lock(state.book_slot.mutex);
  auto book = checked_book(state, args->book_path, args->active_draft);
  if (!book) return lib::fail(book.error());
  // Asked before the write, so a busy book is refused with its titles unchanged.
  if (auto busy = episode_busy_error(**book, args->active_draft, 0))
    return lib::fail(std::move(*busy));
  if (auto r = writing::apply_chapter_numbering((*book)->conn, args->active_draft, *changes, *undo);
      !r)
    return lib::fail(r.error());
  return lib::OrderedJson(nullptr);
}

}  // namespace

void register_numbering_commands(lib::CommandTable& table) {
  table.add("preview_chapter_numbering", &preview_chapter_numbering);
  table.add("apply_chapter_numbering", &apply_chapter_numbering);
}

}  // namespace quillstead::commands
