/*
 * Converts the two-sided wording record between its JSON text and its structs. A column read
 * passes through the SQLite type check, the strict parse and then the field tables, where the
 * reader for one side is nested in the reader for the record; a failure's text is handed up and
 * ends as a conversion failure of the column. The writers nest the same way, and the standalone
 * member writers put an explicit null where a side's own basis is left out.
 */
#include "relations/wordings.h"

#include "json/fields.h"
#include "json/parse.h"
#include "relations/columns.h"

namespace quillstead::relations {

namespace {

// A member that may be missing and then keeps the record's starting value.
template <class R, class T, class Read>
json::Field<R> defaulted(std::string_view key, T R::*member, Read read) {
  // The callback reports a problem by returning its text and success by returning nothing. The
  // member is assigned only after a good read, so a refused value leaves it as it was.
  return {key, false, false,
          [member, read](const json::Json& v, R& r) -> std::optional<std::string> {
            auto value = read(v);
            if (!value) return std::move(value.error());
            r.*member = std::move(*value);
            return std::nullopt;
          }};
}

}  // namespace

std::expected<RelationWording, std::string> read_relation_wording(const json::Json& v) {
  static const json::Field<RelationWording> kFields[] = {
      json::optional_field<&RelationWording::label>("label"),
      json::field_with<&RelationWording::basis>("basis", read_word<RelationBasis>),
  };
  return json::read_record<RelationWording>(v, "struct RelationWording", kFields,
                                            {.closed = false});
}

// A record that gives only "from" still reads: "to" then keeps its default, an empty label with no
// basis.
std::expected<RelationWordings, std::string> read_relation_wordings_value(const json::Json& v) {
  static const json::Field<RelationWordings> kFields[] = {
      defaulted("from", &RelationWordings::from, read_relation_wording),
      defaulted("to", &RelationWordings::to, read_relation_wording),
  };
  return json::read_record<RelationWordings>(v, "struct RelationWordings", kFields,
                                             {.closed = false});
}

std::expected<RelationWordings, std::string> parse_relation_wordings(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_relation_wordings_value(*value);
}

db::Result<std::optional<RelationWordings>> read_relation_wordings(const db::Statement& row,
                                                                   int column) {
  // Checked before the type test below, which would refuse NULL for not being text.
  if (row.is_null(column)) return std::optional<RelationWordings>{};
  if (row.column_type(column) != SQLITE_TEXT)
    return std::unexpected(conversion_failure(column, column_type_name(row, column),
                                              "expected the text of a wordings record"));
  auto wordings = parse_relation_wordings(row.text_view(column));
  // The message of the parser or of the field reader is carried into the column's error.
  if (!wordings) return std::unexpected(conversion_failure(column, "Text", wordings.error()));
  return std::optional<RelationWordings>(std::move(*wordings));
}

void write_relation_wording(json::TextWriter& w, const RelationWording& wording) {
  w.begin_object();
  w.key("label");
  w.string(wording.label);
  // Left out, not written as null: Stated adds "basis" with "stated", while no basis leaves
  // "label" as the only member.
  if (wording.basis) {
    w.key("basis");
    w.string(word_of(*wording.basis));
  }
  w.end_object();
}

void write_relation_wordings(json::TextWriter& w, const RelationWordings& wordings) {
  w.begin_object();
  w.key("from");
  write_relation_wording(w, wordings.from);
  w.key("to");
  write_relation_wording(w, wordings.to);
  w.end_object();
}

std::string relation_wordings_json(const RelationWordings& wordings) {
  json::TextWriter w;
  write_relation_wordings(w, wordings);
  // Copied into an owned string because the writer is local to this call.
  return std::string(w.text());
}

void write_wordings_field(json::TextWriter& w, const std::optional<RelationWordings>& wordings) {
  w.key("wordings");
  // The key is already written, so a value has to follow in both cases.
  if (wordings)
    write_relation_wordings(w, *wordings);
  else
    w.null();
}

void write_relation_basis(json::TextWriter& w, std::string_view name,
                          std::optional<RelationBasis> basis) {
  w.key(name);
  if (basis)
    w.string(word_of(*basis));
  else
    w.null();
}

void write_affinity(json::TextWriter& w, std::string_view name, std::optional<Affinity> affinity) {
  w.key(name);
  if (affinity)
    w.string(word_of(*affinity));
  else
    w.null();
}

}  // namespace quillstead::relations
