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

// The hidden file a new book is built in before it takes its name
// (".new-book-<hex>.tmp"), and the journal beside it. Never a book: the
// openers refuse it and no book may be saved under such a name.
inline constexpr std::string_view kBuildFilePrefix = ".new-book-";
inline constexpr std::string_view kBuildFileSuffix = ".tmp";
bool is_build_file_name(std::string_view name);
// The path's own name, or the name of the file a link there leads to, is one.
bool names_build_file(const std::filesystem::path& path);

// Equal as paths, part by part: "\" and "/" both separate, repeated
// separators and "." parts do not count. Letter case counts.
bool same_path_components(std::string_view a, std::string_view b);

// "\" turned into "/" and every character lower-cased (Unicode case mapping);
// two spellings of one book fold to the same text.
std::string fold_book_path(std::string_view path);

}  // namespace quillstead::work
