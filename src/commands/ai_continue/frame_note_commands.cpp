/*
 * Reads and edits the frame notes of one chapter on the checked open book. Each command reads its
 * arguments first, so a malformed one fails before the book is touched. The three edits then
 * follow one path: change the note through context, return on an error, and otherwise announce the
 * change for the book's path and chapter. The read goes straight to frame_notes and announces
 * nothing.
 */
#include "commands/ai_continue/frame_note_commands.h"

#include <string>

#include "commands/chapters/chapter_events.h"
#include "context/frame_note_edits.h"
#include "frame_notes/frame_notes.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {
namespace {

using frame_notes::FrameNote;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

// Gives the save and the move one way to read a note from a named argument; a note that can't be
// read comes back as text for fail_text.
std::expected<FrameNote, std::string> read_note(const CommandContext& ctx, std::string_view key) {
  return lib::read_record_arg(
      ctx, key, [](const json::Json& v) { return frame_notes::deserialize_frame_note(v); });
}

CommandResult chapter_frame_notes_read(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto notes = frame_notes::read_chapter_frame_notes(book.conn, args->chapter);
    if (!notes) return lib::fail(notes.error());
    // Starting from an array makes a chapter without notes answer [] instead of null.
    lib::OrderedJson out = lib::OrderedJson::array();
    for (const auto& note : *notes) out.push_back(frame_notes::serialize_frame_note(note));
    return out;
  });
}

CommandResult chapter_frame_note_save(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto note = read_note(ctx, "note");
  if (!note) return lib::fail_text(note.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    // The edit gets the active draft from the request as well as the chapter, whereas the read
    // above goes by the chapter alone.
    if (auto r = context::save_frame_note(book.conn, args->book.active_draft, args->chapter, *note);
        !r)
      return lib::fail(r.error());
    // This must stay after the error return: sent earlier, it would announce a change that was
    // never stored.
    emit_chapter_frame_notes_changed(ctx.shell, book.path, args->chapter);
    return lib::OrderedJson(nullptr);
  });
}

// frameId names the note to move, and dest is a whole note record rather than a second id.
CommandResult chapter_frame_note_move(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto frame = required_arg<std::string>(ctx.args, ctx.name, "frameId");
  if (!frame) return lib::fail_text(frame.error());
  auto dest = read_note(ctx, "dest");
  if (!dest) return lib::fail_text(dest.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    auto moved =
        context::move_frame_note(book.conn, args->book.active_draft, args->chapter, *frame, *dest);
    if (!moved) return lib::fail(moved.error());
    emit_chapter_frame_notes_changed(ctx.shell, book.path, args->chapter);
    // The move answers with the note that context returned, not with dest as it was sent, so a
    // caller should take over this value. Save and remove answer null.
    return frame_notes::serialize_frame_note(*moved);
  });
}

// Needs no note record: the chapter and the frame id are enough to name what goes.
CommandResult chapter_frame_note_remove(CommandContext& ctx) {
  auto args = session::read_chapter_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto frame = required_arg<std::string>(ctx.args, ctx.name, "frameId");
  if (!frame) return lib::fail_text(frame.error());
  return session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) -> CommandResult {
    if (auto r =
            context::remove_frame_note(book.conn, args->book.active_draft, args->chapter, *frame);
        !r)
      return lib::fail(r.error());
    emit_chapter_frame_notes_changed(ctx.shell, book.path, args->chapter);
    return lib::OrderedJson(nullptr);
  });
}

}  // namespace

// The two arguments must keep matching: the table is given the name and the handler separately, so
// a swapped pair would still compile.
void register_frame_note_commands(lib::CommandTable& table) {
  table.add("chapter_frame_notes_read", &chapter_frame_notes_read);
  table.add("chapter_frame_note_save", &chapter_frame_note_save);
  table.add("chapter_frame_note_move", &chapter_frame_note_move);
  table.add("chapter_frame_note_remove", &chapter_frame_note_remove);
}

}  // namespace quillstead::commands
