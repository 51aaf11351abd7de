#include "platform/autostart_entry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/files.h"

namespace quillstead::platform {

namespace fs = std::filesystem;

AutostartEntry::AutostartEntry(fs::path file, fs::path program, std::vector<std::string> args)
    : file_(std::move(file)), program_(std::move(program)), args_(std::move(args)) {}

fs::path AutostartEntry::default_file(const std::string& name) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "/") / ".config";
  }
  return base / "autostart" / (name + ".desktop");
}

std::string quote_exec_argument(const std::string& arg) {
  std::string out;
  bool plain = !arg.empty();
  for (char c : arg) {
    if (c == '%') out += '%';  // field codes are doubled to stay literal
    out += c;
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`=").find(c) != std::string_view::npos)
      plain = false;
  }
  if (plain) return out;
  std::string quoted = "\"";
  for (char c : out) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string AutostartEntry::text() const {
  std::string exec = quote_exec_argument(program_.string());
  for (auto& arg : args_) exec += ' ' + quote_exec_argument(arg);
  // Inside a desktop entry's value a backslash is itself escaped once more.
  std::string value;
  for (char c : exec) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return "[Desktop Entry]\nType=Application\nName=砚川\nExec=" + value +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<bool, std::string> AutostartEntry::enabled() const {
  std::error_code ec;
  if (!fs::exists(file_, ec)) {
    if (ec) return std::unexpected(ec.message());
    return false;
  }
  std::ifstream in(file_);
  if (!in) return std::unexpected(std::string("无法读取 ") + file_.string());
  std::string line;
  while (std::getline(in, line))
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

std::expected<void, std::string> AutostartEntry::enable() const {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto written = replace_file(file_, text(), 0644); !written)
    return std::unexpected(written.error().message());
  return {};
}

std::expected<void, std::string> AutostartEntry::disable() const {
  std::error_code ec;
  fs::remove(file_, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace quillstead::platform
