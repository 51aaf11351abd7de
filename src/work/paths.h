// Path helpers shared by the book files code: the display text of a path, the
// stem that names copies and folders, and the comparison of a path a command
// was given with the open book's path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillstead::work {

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// Any byte string made valid UTF-8 the same way.
std::string valid_utf8(std::string_view bytes);

// The file name without its last extension; a name without a dot, or whose
// only dot is its first character, is its own stem. No file name (a root, a
// last part of "." or "..") gives "书".
std::string file_stem_text(const std::filesystem::path& path);

// The text after the last dot of a file name, where a leading dot does not
// start an extension; empty when there is none.
std::string_view name_extension(std::string_view name);

// Equal as paths, part by part: "\" and "/" both separate, repeated
// separators and "." parts do not count. Letter case counts.
bool same_path_components(std::string_view a, std::string_view b);

// "\" turned into "/" and every character lower-cased (Unicode case mapping);
// two spellings of one book fold to the same text.
std::string fold_book_path(std::string_view path);

}  // namespace quillstead::work
