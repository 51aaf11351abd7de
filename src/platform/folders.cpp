/*
 * Works out the user's folders by letting absolute paths in environment variables win over
 * defaults under the home folder. Documents has two further sources: the user-dirs.dirs text, and
 * then an existing Documents folder, so it can stay empty where the other three always get a
 * value.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;  // XDG: relative values are ignored
  return fs::path(v);
}

}  // namespace

std::optional<fs::path> parse_user_dirs_documents(const std::string& text, const fs::path& home) {
  std::istringstream in(text);
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // A value without an opening quote ends the search with no result; later lines are not tried.
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    auto close = value.find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    // For "$HOME/Papers" in quotes the closing quote is at 13, so 12 characters remain and the
    // result is home / "Papers".
    value = value.substr(1, close - 1);
    if (value.starts_with("$HOME")) {
      std::string rest = value.substr(5);
      // Refuses a longer variable name such as $HOMEWORK.
      if (!rest.empty() && rest[0] != '/') return std::nullopt;
      // "$HOME/" alone means the home folder itself, which xdg treats as unset.
      if (rest.empty() || rest == "/") return std::nullopt;
      // The slash is dropped because appending an absolute path would replace home.
      return home / rest.substr(1);
    }
    if (value.starts_with("/")) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

Folders resolve_folders(const std::string& identifier) {
  fs::path home = env_path("HOME").value_or(fs::path("/"));
  Folders f;
  f.config = env_path("XDG_CONFIG_HOME").value_or(home / ".config") / identifier;
  f.data = env_path("XDG_DATA_HOME").value_or(home / ".local/share") / identifier;
  if (auto rt = env_path("XDG_RUNTIME_DIR")) {
    f.runtime = *rt;
  } else {
    // The user id keeps users of one temporary folder apart.
    f.runtime = fs::temp_directory_path() / ("quillstead-" + std::to_string(::getuid()));
  }
  if (auto docs = env_path("XDG_DOCUMENTS_DIR")) {
    f.documents = *docs;
  } else {
    fs::path user_dirs = env_path("XDG_CONFIG_HOME").value_or(home / ".config") / "user-dirs.dirs";
    std::ifstream in(user_dirs);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      f.documents = parse_user_dirs_documents(ss.str(), home);
    }
    if (!f.documents) {
      // With an error code, a failed lookup counts as no folder instead of throwing.
      std::error_code ec;
      if (fs::is_directory(home / "Documents", ec)) f.documents = home / "Documents";
    }
  }
  return f;
}

}  // namespace quillstead::platform
