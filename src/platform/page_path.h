// A file path the page sends in a command's arguments. It is read once, where
// the command reads its arguments, and refused there (kBadPathText) when it is
// empty, not absolute, or holds a control character: a NUL would let the
// checks see one file while the system opens another.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/args.h"
#include "json/path_refusal.h"

namespace quillstead::platform {

class PagePath {
 public:
  PagePath() = default;  // no path yet: what a record holds before reading

  // The path of `text`, or kBadPathText.
  static std::expected<PagePath, std::string> from_text(std::string_view text);

  const std::filesystem::path& path() const { return path_; }
  // The text as the page sent it.
  const std::string& text() const { return path_.native(); }

 private:
  explicit PagePath(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// True when `text` holds a C0 or C1 control character or DEL.
bool has_control_character(std::string_view text);

}  // namespace quillstead::platform

namespace quillstead::json {

// A string that makes a PagePath; any other shape is refused as a string is.
template <>
struct Kind<platform::PagePath> {
  static constexpr std::string_view expected = "a string";
  static std::optional<std::string> read(const Json& v, platform::PagePath& out) {
    if (!v.is_string()) return unexpected_value_text(v, expected, false);
    auto path = platform::PagePath::from_text(v.get_ref<const std::string&>());
    if (!path) return std::move(path.error());
    out = std::move(*path);
    return std::nullopt;
  }
};

}  // namespace quillstead::json
