// The undo record of a change to one pair's relation rows as it travels to
// the page and back: the pair's rows at every touched chapter before and
// after the change. Read strictly (a record from the page is not trusted);
// what it claims is checked against the book by the restore.
#pragma once

#include <expected>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "relations/fold.h"

namespace quillstead::commands::relations_page {

// {"actors":[…],"before":[scope…],"after":[scope…]}, each scope
// {"chapterId","links","unresolved"}.
void write_relation_edit_undo(json::TextWriter& w, const relations::RelationChange& change);

// Members in any order, unknown ones skipped; a missing required member, a
// wrong type, a fractional integer or a word outside its set fails it.
std::expected<relations::RelationChange, std::string> read_relation_edit_undo(const json::Json& v);

}  // namespace quillstead::commands::relations_page
