// The start at log-in as the freedesktop desktops keep it: a ".desktop"
// file in the XDG autostart folder that starts the program with its
// log-in arguments.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quillstead::platform {

class AutostartEntry {
 public:
  // `file`: the entry's path; `program` and `args`: what it starts.
  AutostartEntry(std::filesystem::path file, std::filesystem::path program,
                 std::vector<std::string> args);

  // "$XDG_CONFIG_HOME/autostart/<name>.desktop", ~/.config when unset.
  static std::filesystem::path default_file(const std::string& name);

  // An entry that a desktop would run: present and not hidden.
  std::expected<bool, std::string> enabled() const;
  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;

  // The entry's text.
  std::string text() const;

 private:
  std::filesystem::path file_;
  std::filesystem::path program_;
  std::vector<std::string> args_;
};

// One argument of an Exec line, quoted as the desktop entry rules ask.
std::string quote_exec_argument(const std::string& arg);

}  // namespace quillstead::platform
