/*
 * Turns the page's tagged JSON edit into one typed lore::FieldEdit and applies it to a card, and
 * separately answers the field options of a card. read_field_edit picks the member table by the
 * tag, and read_variant fills the matching record from it. Problems found while parsing come back
 * as argument texts before the book is reached; a failure of the edit itself comes back as an
 * AppError.
 */
#include "commands/lore/lore_field_commands.h"

#include <array>

#include "chapters/catalogue.h"
#include "commands/work/on_book.h"
#include "json/args.h"
#include "json/fields.h"
#include "lore/field_edits.h"
#include "lore/field_options.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

using session::read_book_args;

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::Json;

template <class R>
std::expected<lore::FieldEdit, std::string> read_variant(const Json& v, json::Fields<R> fields) {
  // The tag itself is one of the members the table leaves alone.
  auto record = json::read_record<R>(v, "internally tagged enum Edit", fields, {.closed = false});
  if (!record) return std::unexpected(std::move(record.error()));
  return lore::FieldEdit(std::move(*record));
}

// An object tagged by "type"; the problem text otherwise.
std::expected<lore::FieldEdit, std::string> read_field_edit(const Json& v) {
  using lore::AddFieldLine;
  using lore::RemoveFieldLine;
  using lore::RenameFieldLine;
  using lore::RestoreFieldLine;
  // These tables are static, so each is set up once and only read by later calls.
  static const json::Field<AddFieldLine> kAdd[] = {
      json::field<&AddFieldLine::name>("name"),
      json::field<&AddFieldLine::value>("value"),
  };
  static const json::Field<RenameFieldLine> kRename[] = {
      json::field<&RenameFieldLine::key>("key"),
      json::field<&RenameFieldLine::occurrence>("occurrence"),
      json::field<&RenameFieldLine::name>("name"),
  };
  static const json::Field<RemoveFieldLine> kRemove[] = {
      json::field<&RemoveFieldLine::key>("key"),
      json::field<&RemoveFieldLine::occurrence>("occurrence"),
  };
  static const json::Field<RestoreFieldLine> kRestore[] = {
      json::field<&RestoreFieldLine::id>("id"),
      json::field<&RestoreFieldLine::name>("name"),
  };
  // The shape is checked from the outside in: an object, a tag that is present, a tag that is a
  // string, then a known tag. get_ref below relies on the string check, as it throws on another
  // type.
  if (!v.is_object())
    return std::unexpected(json::unexpected_value_text(v, "internally tagged enum Edit", false));
  auto tag = v.find("type");
  if (tag == v.end()) return std::unexpected(std::string("missing field `type`"));
  if (!tag->is_string())
    return std::unexpected(json::unexpected_value_text(*tag, "variant identifier", false));
  const auto& type = tag->get_ref<const std::string&>();
  // The match is exact: "rename" is read against kRename, while "Rename" falls through to the
  // unknown variant text. A new kind of edit needs a table above, a line here and its name in that
  // text.
  if (type == "add") return read_variant<AddFieldLine>(v, kAdd);
  if (type == "rename") return read_variant<RenameFieldLine>(v, kRename);
  if (type == "remove") return read_variant<RemoveFieldLine>(v, kRemove);
  if (type == "restore") return read_variant<RestoreFieldLine>(v, kRestore);
  return std::unexpected("unknown variant `" + type +
                         "`, expected one of `add`, `rename`, `remove`, `restore`");
}

CommandResult edit_card_field(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto card_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!card_id) return lib::fail_text(card_id.error());
  // Taken as raw JSON first, so a missing `edit` gets the text of required_arg, and a malformed
  // one gets the reader's text wrapped with the command and argument names.
  auto raw = json::required_arg<Json>(ctx.args, ctx.name, "edit");
  if (!raw) return lib::fail_text(raw.error());
  auto edit = read_field_edit(*raw);
  if (!edit) return lib::fail_text(json::invalid_args_text(ctx.name, "edit", edit.error()));
  auto result = result_on_checked_book(ctx, *args, [&](work::OpenBook& book) {
    // The chapter lookup is handed over as a function, so the lore call gets it from here along
    // with the active draft.
    return lore::apply_card_field_edit(book.conn, args->active_draft, *card_id, *edit,
                                       &chapters::draft_chapter_ids);
  });
  if (!result) return lib::fail(result.error());
  return lore::field_edit_json(*result);
}

CommandResult card_field_options(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto card_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!card_id) return lib::fail_text(card_id.error());
  auto options = result_on_checked_book(ctx, *args, [&](work::OpenBook& book) {
    // Unlike an edit, this needs only the card id; no draft is passed.
    return lore::load_card_field_options(book.conn, *card_id);
  });
  if (!options) return lib::fail(options.error());
  return lore::field_options_json(*options);
}

}  // namespace

// Both rows are added bare, without the announcing_lore wrapper that the card saves and deletions
// have.
void register_lore_field_commands(lib::CommandTable& table) {
  table.add("edit_card_field", &edit_card_field);
  table.add("card_field_options", &card_field_options);
}

}  // namespace quillstead::commands
