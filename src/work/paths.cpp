/*
 * Turns paths and file names into text that can be shown, compared or hashed. Damaged bytes are
 * replaced by valid_utf8, on which the display text, the stem and the folded path all rest. The
 * name tests work on raw bytes, and only names_build_file looks at the disk.
 */
#include "work/paths.h"

#include <vector>

#include "text/utf8.h"

namespace quillstead::work {

namespace fs = std::filesystem;

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    // Also keeps the loop below inside the text when a sequence is cut off at the end.
    bool ok = len != 0 && i + len <= s.size();
    char32_t cp = 0;
    if (ok) {
      // The lead byte gives its low bits and each further byte six more: C3 A9 gives 3, then 3 *
      // 64 + 0x29 = 0xE9.
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (std::size_t k = 1; k < len && ok; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        ok = (d >> 6) == 2;
        cp = (cp << 6) | (d & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text after a broken lead byte survives: C3 41 becomes
      // U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

std::string path_text(const fs::path& path) { return valid_utf8(path.native()); }

// The result points into `name` and must not outlive it. "a.b.dirad" gives "dirad", ".dirad" gives
// nothing.
std::string_view name_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool is_build_file_name(std::string_view name) {
  if (name.ends_with("-journal")) name.remove_suffix(std::string_view("-journal").size());
  // Strictly longer, so at least one character stands between prefix and suffix; whether it is a
  // hex digit is not checked.
  return name.size() > kBuildFilePrefix.size() + kBuildFileSuffix.size() &&
         name.starts_with(kBuildFilePrefix) && name.ends_with(kBuildFileSuffix);
}

bool names_build_file(const fs::path& path) {
  if (is_build_file_name(path.filename().native())) return true;
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return false;
  // Follows a chain of links to its end. A link that leads nowhere sets ec and counts as no build
  // file.
  fs::path target = fs::canonical(path, ec);
  return !ec && is_build_file_name(target.filename().native());
}

std::string file_stem_text(const fs::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return "书";
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return valid_utf8(name);
  return valid_utf8(std::string_view(name).substr(0, dot));
}

namespace {
std::vector<std::string_view> parts_of(std::string_view p, bool& rooted) {
  std::vector<std::string_view> parts;
  rooted = !p.empty() && (p[0] == '/' || p[0] == '\\');
  std::size_t start = 0;
  // Runs one step past the end so that the last part is stored too. "/a//./b" gives "a" and "b";
  // ".." stays a part and is not resolved.
  for (std::size_t i = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/' || p[i] == '\\') {
      auto part = p.substr(start, i - start);
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}
}  // namespace

bool same_path_components(std::string_view a, std::string_view b) {
  bool ra = false, rb = false;
  auto pa = parts_of(a, ra);
  auto pb = parts_of(b, rb);
  return ra == rb && pa == pb;
}

// Cleaned first, so paths that differ only in their invalid bytes can fold to the same text.
std::string fold_book_path(std::string_view path) {
  std::string text = valid_utf8(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text::to_lower(text);
}

}  // namespace quillstead::work
