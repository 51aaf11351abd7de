/*
 * Folds arcs into a target and takes such a merge back, marks several arcs deleted or restored,
 * and finds a card's first mention among chosen chapters. A merge answers with an undo record and
 * also enters it in the open book's issued records; the undo is carried out only while that entry
 * stands, and spends it. Restoring an arc spends the entries of merges that folded it, so the
 * handlers are tied together by book.issued and by the note stored with each entry.
 */
#include "commands/arcs/arc_merge_commands.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arcs/arc_edit.h"
#include "arcs/arc_merge.h"
#include "arcs/first_mention.h"
#include "commands/work/record_journal.h"
#include "json/args.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;
using session::on_book_file;
using session::on_checked_book;
using session::read_book_args;

// Holds no records itself: it joins the record kind to the functions that read and write it, while
// the entries live in the IssuedRecords of the open book passed to each call.
constexpr RecordJournal<arcs::ArcMergeUndo> kArcMergeUndos{"arc_merge", &arcs::read_arc_merge_undo,
                                                           &arcs::write_arc_merge_undo};

// The arcs a merge folded, which its record is noted with.
std::vector<std::int64_t> folded_arcs(const arcs::ArcMergeUndo& undo) {
  std::vector<std::int64_t> ids;
  for (const auto& source : undo.sources) ids.push_back(source.id);
  return ids;
}

CommandResult merge_arcs(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto target = required_arg<std::int64_t>(ctx.args, ctx.name, "targetId");
  if (!target) return lib::fail_text(target.error());
  auto sources = required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "sourceIds");
  if (!sources) return lib::fail_text(sources.error());
  return on_book_file(ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
    auto undo = arcs::merge_arcs(conn, *target, *sources);
    if (!undo) return lib::fail(undo.error());
    // Entered only after the merge has succeeded. The note is the folded ids as a JSON array, so
    // sources 4 and 9 give [4,9]; forget_merges_folding parses that form, and the two must change
    // together.
    kArcMergeUndos.issue(book.issued, *undo, json::compact_text(json::Json(folded_arcs(*undo))));
    return arcs::write_arc_merge_undo(*undo);
  });
}

CommandResult undo_arc_merge(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto raw = required_arg<json::Json>(ctx.args, ctx.name, "undo");
  if (!raw) return lib::fail_text(raw.error());
  // Read in two steps so that a record of the wrong shape is reported as an invalid "undo"
  // argument before the book is touched.
  auto undo = arcs::read_arc_merge_undo(*raw);
  if (!undo) return lib::fail_text(json::invalid_args_text(ctx.name, "undo", undo.error()));
  return on_book_file(ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
    // A record naming arcs the author deleted would bring them back: only a
    // record this book handed out, and only once.
    if (!kArcMergeUndos.holds(book.issued, *undo))
      return lib::fail(AppError::lore(std::string(arcs::kMergeUndoStaleText)));
    // The undo runs first and the record is spent after it: if the undo fails, the entry stays and
    // the same record can be sent again.
    if (auto r = arcs::undo_arc_merge(conn, *undo); !r) return lib::fail(r.error());
    kArcMergeUndos.spend(book.issued, *undo);
    return lib::OrderedJson(nullptr);
  });
}

CommandResult set_arcs_deleted(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ids = required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "arcIds");
  if (!ids) return lib::fail_text(ids.error());
  auto deleted = required_arg<bool>(ctx.args, ctx.name, "deleted");
  if (!deleted) return lib::fail_text(deleted.error());
  return on_book_file(ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
    if (auto r = arcs::mark_arcs_deleted(conn, *ids, *deleted); !r) return lib::fail(r.error());
    // Deleting leaves the merge records alone; only a successful restore can spend them.
    if (!*deleted) forget_merges_folding(book.issued, *ids);
    return lib::OrderedJson(nullptr);
  });
}

// Reads only, one statement per chapter: no transaction.
CommandResult first_mention(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto entity = required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!entity) return lib::fail_text(entity.error());
  auto chapters = required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!chapters) return lib::fail_text(chapters.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Searches the open connection, which need not be the main file's, so the chapter ids are
    // looked up in the file that is open.
    auto found = arcs::first_mention(book.conn, *entity, *chapters);
    if (!found) return lib::fail(found.error());
    return arcs::first_mention_json(*found);
  });
}

}  // namespace

void forget_merges_folding(work::IssuedRecords& issued, std::span<const std::int64_t> arc_ids) {
  // The predicate returns true for an entry to spend. With arc_ids holding 9, the note [4,9] is
  // spent; with only 5 it is kept.
  kArcMergeUndos.spend_if(issued, [&](std::string_view note) {
    // Parsing with exceptions off turns a malformed note into a discarded value, which is no
    // array. Such an entry is spent, since nobody can tell any more which arcs it folded.
    const auto folded = json::Json::parse(note, nullptr, false);
    if (!folded.is_array()) return true;
    for (const auto& id : folded)
      if (id.is_number_integer() &&
          std::ranges::find(arc_ids, id.get<std::int64_t>()) != arc_ids.end())
        return true;
    return false;
  });
}

void register_arc_merge_commands(lib::CommandTable& table) {
  table.add("first_mention", &first_mention);
  table.add("merge_arcs", &merge_arcs);
  table.add("set_arcs_deleted", &set_arcs_deleted);
  table.add("undo_arc_merge", &undo_arc_merge);
}

}  // namespace quillstead::commands
