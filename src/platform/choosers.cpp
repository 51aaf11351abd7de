#include "platform/choosers.h"

#include <algorithm>

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Glob brackets and stars in an extension would widen the filter.
bool plain_extension(const std::string& ext) {
  return !ext.empty() && std::none_of(ext.begin(), ext.end(), [](char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '/' || c == '\\';
  });
}

void add_once(std::vector<std::string>& list, std::string value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::vector<std::string> filter_patterns(const FileFilter& filter) {
  if (filter.all_files) return {"*"};
  std::vector<std::string> patterns;
  for (const auto& ext : filter.extensions) {
    if (!plain_extension(ext)) continue;
    std::string pattern = "*.";
    for (char c : ext) {
      if (ascii_alpha(c)) {
        pattern += '[';
        pattern += ascii_lower(c);
        pattern += ascii_upper(c);
        pattern += ']';
      } else {
        pattern += c;
      }
    }
    add_once(patterns, std::move(pattern));
  }
  return patterns;
}

std::vector<FileFilter> accept_filters(const std::vector<std::string>& accepted) {
  FileFilter kinds{"支持的文件", {}, {}, false};
  for (const auto& token : accepted) {
    if (token.size() > 1 && token.front() == '.') {
      std::string ext = token.substr(1);
      std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
      if (plain_extension(ext)) add_once(kinds.extensions, std::move(ext));
    } else if (token.find('/') != std::string::npos && token != "*/*") {
      add_once(kinds.mime_types, token);
    }
  }
  if (kinds.extensions.empty() && kinds.mime_types.empty()) return {};
  std::string shown;
  for (const auto& ext : kinds.extensions) shown += (shown.empty() ? "*." : " *.") + ext;
  if (!shown.empty()) kinds.name += "（" + shown + "）";
  return {std::move(kinds), FileFilter{"所有文件", {}, {}, true}};
}

fs::path save_start_folder(const std::optional<std::string>& default_path, const Folders& folders,
                           const fs::path& home) {
  if (default_path) {
    fs::path given(*default_path);
    if (given.is_absolute() && given.has_parent_path()) return given.parent_path();
  }
  std::error_code ec;
  if (folders.documents && fs::is_directory(*folders.documents, ec)) return *folders.documents;
  return home;
}

}  // namespace quillstead::platform
