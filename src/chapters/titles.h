// Default titles of new chapters and volumes, and the search for the first
// free one. Pure: the caller says which titles are taken.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillstead::chapters {

// "第{n}集" with decimal digits for a screenplay draft, "第{n}章" with Chinese
// numerals for the novel draft.
std::string default_chapter_title(std::uint32_t n, bool is_script);
// "第{n}卷" with Chinese numerals.
std::string default_volume_title(std::uint32_t n);

// The title of the first n from `first` on whose title is not taken. The
// numbering starts at the count plus one, so a free lower number stays free;
// `taken` may fail (a database read), and its failure ends the search.
template <class MakeTitle, class IsTaken>
auto first_free_title(std::uint32_t first, MakeTitle make_title, IsTaken taken)
    -> std::expected<std::string, typename decltype(taken(std::string_view{}))::error_type> {
  for (std::uint32_t n = first;; ++n) {
    std::string title = make_title(n);
    auto used = taken(std::string_view(title));
    if (!used) return std::unexpected(used.error());
    if (!*used) return title;
  }
}

}  // namespace quillstead::chapters
