// Edits of the book-wide biography layout: the items a person card's
// biography shows, judged against the effective item list (the sixteen
// built-in items and the author's own, section by section), and the one
// write path that replaces the stored layout when the caller's view of it is
// still current.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/biography.h"

namespace quillstead::lore {

struct BiographyItem {
  std::string key;
  BiographySection section = BiographySection::External;
  std::string label;
  bool renamable = false;  // a custom item other than the legacy motivation item
  friend bool operator==(const BiographyItem&, const BiographyItem&) = default;
};

// Section by section: the built-in items in catalogue order, then the
// section's custom items in layout order. A custom action item labelled
// "动机" (the first one) stands in for the built-in motivation under its own
// key and is not listed twice.
std::vector<BiographyItem> effective_biography_items(const BiographyLayout& layout);

// Each shown item (in effective_biography_items' order) that is blank in
// `target` takes `source`'s text as it stands when that is not blank; blank
// means empty after trimming white space.
void fill_biography_gaps(Biography& target, const Biography& source, const BiographyLayout& layout);

struct BiographyEdit {
  enum class Type { Add, Rename, Hide, Restore };
  Type type = Type::Add;
  std::string key;
  BiographySection section = BiographySection::External;  // add only
  std::string label;                                      // add and rename
  friend bool operator==(const BiographyEdit&, const BiographyEdit&) = default;
};

// The "edit" argument, tagged by "type"; the problem text otherwise.
std::expected<BiographyEdit, std::string> parse_biography_edit(const json::Json& value);

// The trimmed label when it has 1 to 12 characters and no other item of the
// section carries it; the Lore text otherwise.
std::expected<std::string, AppError> check_biography_label(const BiographyLayout& layout,
                                                           BiographySection section,
                                                           std::string_view key,
                                                           std::string_view label);

// The edit applied to the book file's stored layout in one IMMEDIATE
// transaction, refused when the stored layout is not `expected`; answers the
// layout as stored. Nothing changes on any failure.
std::expected<BiographyLayout, AppError> apply_biography_edit(db::Connection& book,
                                                              const BiographyLayout& expected,
                                                              const BiographyEdit& edit);

}  // namespace quillstead::lore
