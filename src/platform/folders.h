// The user's folders, from the XDG base and user directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quillstead::platform {

struct Folders {
  std::filesystem::path config;  // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path data;    // $XDG_DATA_HOME/<identifier>
  std::optional<std::filesystem::path> documents;
  std::filesystem::path runtime;  // $XDG_RUNTIME_DIR, else a private folder in /tmp
};

// Reads the environment (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR,
// XDG_DOCUMENTS_DIR) and "user-dirs.dirs"; creates nothing.
Folders resolve_folders(const std::string& identifier);

// Parses the Documents entry of an XDG "user-dirs.dirs" text ("$HOME/…" or an
// absolute path); none when absent or malformed.
std::optional<std::filesystem::path> parse_user_dirs_documents(const std::string& text,
                                                               const std::filesystem::path& home);

}  // namespace quillstead::platform
