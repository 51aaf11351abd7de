// A stored citation read straight from its text: the citation column of a
// listed link is read once per row, so the reading builds no JSON value on
// the way. It reads exactly as reading the parsed value would (the object
// form or the array of five values; a repeated key anywhere, trailing text or
// nesting deeper than the record cap refused), with the same messages.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "materials/material_records.h"

namespace quillstead::materials {

std::expected<Citation, std::string> read_citation_text(std::string_view text);

}  // namespace quillstead::materials
