/*
 * Turns one save command into a SaveChapterRequest, runs it under the checked book, then announces
 * the change and answers with the new counts, hash and stage view. The arguments are read in full
 * before the book is entered, so a malformed one stops the save with nothing written. The busy
 * check and the write share one callback; the event and the answer are made after it, from values
 * copied or returned out of it.
 */
#include "commands/writing/save_chapter.h"

#include <filesystem>
#include <optional>

#include "commands/chapters/chapter_events.h"
#include "commands/work/on_book.h"
#include "json/args.h"
#include "json/fields.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "structure/chapter_analysis.h"
#include "writing/save_chapter.h"

namespace quillstead::commands {

using session::BookArgs;
using session::episode_busy_error;
using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;
using Json = nlohmann::json;
using json::required_arg;

// A present, non-null value of an optional key; none when missing or null.
const Json* optional_value(const Json& args, std::string_view key) {
  // Arguments that are not an object count as having no optional keys. The pointer returned leads
  // into `args`, so it must not outlive them.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::expected<std::vector<script::ScriptLine>, std::string> read_script_lines(const Json& value) {
  // Checked ahead of the parser so that a value that is not a list gets the same wording as other
  // argument errors. The array is then written out again, because parse_script_lines is given JSON
  // text.
  if (!value.is_array())
    return std::unexpected(json::unexpected_value_text(value, "a sequence", false));
  return script::parse_script_lines(value.dump());
}

std::expected<std::vector<writing::ClearedAnchor>, std::string> read_cleared(const Json& value) {
  using writing::ClearedAnchor;
  static const json::Field<ClearedAnchor> kFields[] = {
      json::field<&ClearedAnchor::id>("id"),
      json::field<&ClearedAnchor::start>("start"),
      json::field<&ClearedAnchor::quote>("quote"),
  };
  return json::read_records<ClearedAnchor>(value, "struct ClearedAnchor", kFields,
                                           {.closed = false, .field_by_field = true});
}

// The two halves are kept apart because the request is moved into the writer, while the book
// arguments serve to enter the book and to check that the chapter is free.
struct SaveArgs {
  BookArgs book;
  writing::SaveChapterRequest request;
};

// Reads in a fixed order and stops at the first failure: with both "chapterId" and "content"
// missing, the error is the one for "chapterId".
std::expected<SaveArgs, std::string> read_save_args(const CommandContext& ctx) {
  SaveArgs out;
  auto book = read_book_args(ctx);
  if (!book) return std::unexpected(book.error());
  out.book = std::move(*book);
  auto chapter = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return std::unexpected(chapter.error());
  out.request.chapter_id = *chapter;
  auto content = required_arg<std::string>(ctx.args, ctx.name, "content");
  if (!content) return std::unexpected(content.error());
  out.request.content = std::move(*content);
  auto expected = required_arg<std::string>(ctx.args, ctx.name, "expectedHash");
  if (!expected) return std::unexpected(expected.error());
  out.request.expected_hash = std::move(*expected);
  // The nested readers know only their own value; this adds the command's name and the key to
  // their message.
  const auto refused = [&](std::string_view key, const std::string& problem) {
    return std::unexpected(json::invalid_args_text(ctx.name, key, problem));
  };
  // Missing and null both leave the request's field as it was constructed. An empty array is
  // neither, so it still goes through the reader and is assigned.
  if (const Json* v = optional_value(ctx.args, "scriptLines")) {
    auto lines = read_script_lines(*v);
    if (!lines) return refused("scriptLines", lines.error());
    out.request.script_lines = std::move(*lines);
  }
  if (const Json* v = optional_value(ctx.args, "stageEdit")) {
    auto edit = ai::structure::read_continue_stage_write(*v);
    if (!edit) return refused("stageEdit", edit.error());
    out.request.stage_edit = std::move(*edit);
  }
  if (const Json* v = optional_value(ctx.args, "clearedForeshadow")) {
    auto cleared = read_cleared(*v);
    if (!cleared) return refused("clearedForeshadow", cleared.error());
    out.request.cleared = std::move(*cleared);
  }
  return out;
}

lib::OrderedJson answer_json(const writing::ChapterSaveOutcome& outcome) {
  // An ordered object: the keys come out in the order they are set here, with whatever
  // write_stage_view adds after "stats".
  lib::OrderedJson answer;
  answer["wordCount"] = outcome.word_count;
  answer["changeStatus"] = outcome.change_status;
  answer["contentHash"] = outcome.content_hash;
  answer["stats"] = chapters::write_word_stats(outcome.stats);
  ai::structure::write_stage_view(answer, outcome.stage_view);
  return answer;
}

CommandResult save_chapter(CommandContext& ctx) {
  auto args = read_save_args(ctx);
  if (!args) return lib::fail_text(args.error());
  std::filesystem::path book_file;
  // Copied out now, since the request is moved away inside the callback and the event below still
  // needs the id.
  const std::int64_t chapter_id = args->request.chapter_id;
  auto outcome = result_on_checked_book(
      ctx, args->book,
      [&](work::OpenBook& book) -> std::expected<writing::ChapterSaveOutcome, AppError> {
        if (auto busy = episode_busy_error(book, args->book.active_draft, chapter_id))
          return std::unexpected(std::move(*busy));
        // The open book is at hand only inside the callback, so its path is copied for the event
        // sent afterwards.
        book_file = book.path;
        return writing::save_chapter(book.conn, std::move(args->request));
      });
  // Built after the lock is released: the outcome is a plain value by now.
  if (!outcome) return lib::fail(outcome.error());
  // A save that leaves the text as it was still answers with its hash and stats, but sends no
  // event.
  if (outcome->text_changed) {
    const ChangedChapter changed{chapter_id, outcome->content_hash};
    emit_chapter_text_changed(ctx.shell, book_file, std::span(&changed, 1));
  }
  return answer_json(*outcome);
}

}  // namespace

void register_save_chapter_command(lib::CommandTable& table) {
  table.add("save_chapter", save_chapter);
}

}  // namespace quillstead::commands
