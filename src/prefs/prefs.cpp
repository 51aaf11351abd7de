#include "prefs/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/parse.h"
#include "platform/files.h"
#include "work/paths.h"

namespace quillstead::prefs {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::generic_category()));
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed)
    if (v == a) return true;
  return false;
}

// Reads the members of one object; the first value of the wrong shape sets
// `ok` to false and later reads do nothing. Keys the record does not have are
// simply never looked at.
class Reader {
 public:
  Reader(const json& obj, bool& ok) : obj_(obj), ok_(ok) {}

  const json* find(const char* key) const {
    if (!ok_) return nullptr;
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }
  void fail() { ok_ = false; }

  void boolean(const char* key, bool& out) {
    if (auto v = find(key)) v->is_boolean() ? void(out = v->get<bool>()) : fail();
  }
  void optional_boolean(const char* key, std::optional<bool>& out) {
    if (auto v = find(key)) {
      if (v->is_null())
        out.reset();
      else if (v->is_boolean())
        out = v->get<bool>();
      else
        fail();
    }
  }
  void text(const char* key, std::string& out) {
    if (auto v = find(key)) v->is_string() ? void(out = v->get<std::string>()) : fail();
  }
  void optional_text(const char* key, std::optional<std::string>& out) {
    if (auto v = find(key)) {
      if (v->is_null())
        out.reset();
      else if (v->is_string())
        out = v->get<std::string>();
      else
        fail();
    }
  }
  template <class T>
  void integer(const char* key, T& out) {
    if (auto v = find(key)) {
      if (auto x = quillstead::json::strict_integer<T>(*v))
        out = *x;
      else
        fail();
    }
  }
  // A map whose values `read` turns into T, or refuses.
  template <class T, class F>
  void map(const char* key, std::map<std::string, T>& out, F read) {
    auto v = find(key);
    if (!v) return;
    if (!v->is_object()) return fail();
    std::map<std::string, T> result;
    for (auto it = v->begin(); it != v->end(); ++it) {
      T value{};
      if (!read(it.value(), value)) return fail();
      result.emplace(it.key(), std::move(value));
    }
    out = std::move(result);
  }

 private:
  const json& obj_;
  bool& ok_;
};

bool read_recent(const json& v, RecentBook& out) {
  if (!v.is_object()) return false;
  auto p = v.find("path"), t = v.find("title");
  if (p == v.end() || t == v.end() || !p->is_string() || !t->is_string()) return false;
  out = {p->get<std::string>(), t->get<std::string>()};
  return true;
}

bool read_position(const json& v, OrbPosition& out) {
  if (!v.is_object()) return false;
  bool ok = true;
  Reader r(v, ok);
  if (!v.contains("x") || !v.contains("y") || !v.contains("edge")) return false;
  r.integer("x", out.x);
  r.integer("y", out.y);
  r.text("edge", out.edge);
  return ok && one_of(out.edge, {"left", "free", "right"});
}

bool read_inspiration(const json& v, InspirationPrefs& out) {
  if (!v.is_object()) return false;
  bool ok = true;
  Reader r(v, ok);
  r.boolean("showOrb", out.show_orb);
  r.boolean("trayOnly", out.tray_only);
  r.boolean("autostart", out.autostart);
  r.boolean("doubleCopy", out.double_copy);
  r.boolean("copyScreenshot", out.copy_screenshot);
  if (auto apps = r.find("blockedApps")) {
    if (!apps->is_array()) return false;
    out.blocked_apps.clear();
    for (const auto& a : *apps) {
      if (!a.is_string()) return false;
      out.blocked_apps.push_back(a.get<std::string>());
    }
  }
  r.boolean("closeHintSeen", out.close_hint_seen);
  r.boolean("autostartHintSeen", out.autostart_hint_seen);
  r.optional_text("lastMonitor", out.last_monitor);
  r.map("positions", out.positions, read_position);
  r.optional_boolean("enabled", out.enabled);
  return ok;
}

void repair(Prefs& p) {
  // The continuation's old shortcut lives on in files of earlier versions.
  p.shortcuts.erase("aiContinue");
  if (!one_of(p.look, {"pure", "glass", "cards"})) p.look = "pure";
  if (!one_of(p.home_view, {"auto", "last", "cast", "wall"})) p.home_view = "auto";
  if (p.inspiration.enabled == false) p.modules.try_emplace("inspiration", false);
  p.inspiration.enabled.reset();
}

ordered_json nullable(const std::optional<std::string>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// The map's keys are unique and already in written order, so entries are
// appended: ordered_json's own insert searches its members one by one.
template <class T, class F>
ordered_json map_json(const std::map<std::string, T>& m, F value) {
  ordered_json::object_t out;
  out.reserve(m.size());
  for (const auto& [k, v] : m) out.emplace_back(k, value(v));
  return ordered_json(std::move(out));
}
template <class T>
ordered_json map_json(const std::map<std::string, T>& m) {
  return map_json(m, [](const T& v) { return ordered_json(v); });
}

std::expected<void, AppError> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

bool Prefs::module_on(std::string_view id) const {
  auto it = modules.find(std::string(id));
  return it == modules.end() || it->second;
}

InspirationPrefs default_inspiration_prefs() {
  InspirationPrefs i;
  i.blocked_apps = {"KeePass.exe",   "KeePassXC.exe",
                    "1Password.exe", "1PasswordNativeMessagingHost.exe",
                    "Bitwarden.exe", "PasswordSafe.exe"};
  return i;
}

Prefs default_prefs() {
  Prefs p;
  p.inspiration = default_inspiration_prefs();
  return p;
}

std::optional<Prefs> prefs_from_json(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  Prefs p = default_prefs();
  bool ok = true;
  Reader r(doc, ok);
  r.boolean("aiEnabled", p.ai_enabled);
  r.map("modules", p.modules, [](const json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  });
  r.integer("dormantAfter", p.dormant_after);
  r.text("aiProvider", p.ai_provider);
  r.boolean("memeBlockHigh", p.meme_block_high);
  r.optional_boolean("materialsWeb", p.materials_web);
  r.boolean("materialsWebSeen", p.materials_web_seen);
  r.boolean("materialsWebConfirmEach", p.materials_web_confirm_each);
  r.boolean("materialsSmallSkip", p.materials_small_skip);
  r.map("memeLevel", p.meme_level, [](const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return one_of(out, {"off", "moderate", "open"});
  });
  r.boolean("highlight", p.highlight);
  r.boolean("termCompletion", p.term_completion);
  r.text("fontSize", p.font_size);
  r.text("proseFont", p.prose_font);
  r.text("theme", p.theme);
  r.text("look", p.look);
  r.text("homeView", p.home_view);
  r.integer("aiConfirmAboveFen", p.ai_confirm_above_fen);
  r.map("shortcuts", p.shortcuts, [](const json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  });
  r.boolean("backupEnabled", p.backup_enabled);
  r.integer("backupMinutes", p.backup_minutes);
  r.integer("scriptDialogueRate", p.script_dialogue_rate);
  r.integer("scriptActionRate", p.script_action_rate);
  r.optional_text("lastNewKind", p.last_new_kind);
  if (p.last_new_kind && !one_of(*p.last_new_kind, {"dirad", "script"})) r.fail();
  r.optional_text("backupDir", p.backup_dir);
  if (auto recent = r.find("recent")) {
    if (!recent->is_array()) return std::nullopt;
    for (const auto& e : *recent) {
      RecentBook b;
      if (!read_recent(e, b)) return std::nullopt;
      p.recent.push_back(std::move(b));
    }
  }
  if (auto insp = r.find("inspiration")) {
    if (!read_inspiration(*insp, p.inspiration)) return std::nullopt;
  }
  if (!ok) return std::nullopt;
  repair(p);
  return p;
}

ordered_json prefs_to_json(const Prefs& p) {
  ordered_json recent = ordered_json::array();
  for (const auto& b : p.recent)
    recent.push_back(ordered_json{{"path", b.path}, {"title", b.title}});
  ordered_json positions = map_json(p.inspiration.positions, [](const OrbPosition& pos) {
    return ordered_json{{"x", pos.x}, {"y", pos.y}, {"edge", pos.edge}};
  });
  const auto& i = p.inspiration;
  ordered_json inspiration = {
      {"showOrb", i.show_orb},
      {"trayOnly", i.tray_only},
      {"autostart", i.autostart},
      {"doubleCopy", i.double_copy},
      {"copyScreenshot", i.copy_screenshot},
      {"blockedApps", ordered_json(i.blocked_apps)},
      {"closeHintSeen", i.close_hint_seen},
      {"autostartHintSeen", i.autostart_hint_seen},
      {"lastMonitor", nullable(i.last_monitor)},
      {"positions", std::move(positions)},
  };
  return ordered_json{
      {"aiEnabled", p.ai_enabled},
      {"modules", map_json(p.modules)},
      {"dormantAfter", p.dormant_after},
      {"aiProvider", p.ai_provider},
      {"memeBlockHigh", p.meme_block_high},
      {"materialsWeb", p.materials_web ? ordered_json(*p.materials_web) : ordered_json(nullptr)},
      {"materialsWebSeen", p.materials_web_seen},
      {"materialsWebConfirmEach", p.materials_web_confirm_each},
      {"materialsSmallSkip", p.materials_small_skip},
      {"memeLevel", map_json(p.meme_level)},
      {"highlight", p.highlight},
      {"termCompletion", p.term_completion},
      {"fontSize", p.font_size},
      {"proseFont", p.prose_font},
      {"theme", p.theme},
      {"look", p.look},
      {"homeView", p.home_view},
      {"aiConfirmAboveFen", p.ai_confirm_above_fen},
      {"shortcuts", map_json(p.shortcuts)},
      {"backupEnabled", p.backup_enabled},
      {"backupMinutes", p.backup_minutes},
      {"scriptDialogueRate", p.script_dialogue_rate},
      {"scriptActionRate", p.script_action_rate},
      {"lastNewKind", nullable(p.last_new_kind)},
      {"backupDir", nullable(p.backup_dir)},
      {"recent", std::move(recent)},
      {"inspiration", std::move(inspiration)},
  };
}

std::string prefs_text(const Prefs& prefs) {
  // Paths from the file system may hold bytes that are not UTF-8; they are
  // written replaced rather than failing the whole save.
  return prefs_to_json(prefs).dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Prefs load_prefs(const fs::path& config_folder) {
  if (config_folder.empty()) return default_prefs();
  auto read = read_prefs_file(config_folder);
  return read ? std::move(*read) : default_prefs();
}

std::expected<Prefs, AppError> read_prefs_file(const fs::path& config_folder) {
  const fs::path file = config_folder / kPrefsFile;
  platform::FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return default_prefs();
    return std::unexpected(errno_error(errno));
  }
  // One byte past the cap is enough to know the file is too long; reading on
  // would only hold the whole of it in memory.
  std::string bytes;
  char buf[8192];
  while (bytes.size() <= kMaxPrefsFileBytes) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  (void)fd.close();
  const bool oversized = bytes.size() > kMaxPrefsFileBytes;
  // Text that is not UTF-8 is a read failure, not a parse failure: the file
  // stays where it is and changes fail until the author fixes it.
  if (!oversized && work::valid_utf8(bytes) != bytes)
    return std::unexpected(AppError::io("文件内容不是有效的 UTF-8 文本"));

  std::optional<Prefs> parsed;
  if (!oversized)
    if (auto doc = quillstead::json::parse_strict(bytes)) parsed = prefs_from_json(*doc);
  if (parsed) return std::move(*parsed);
  // Only the latest unparsable file is kept; a failed move still gives the
  // defaults, and the next save replaces the file anyway.
  std::error_code ec;
  fs::rename(file, config_folder / (std::string(kPrefsFile) + ".broken"), ec);
  return default_prefs();
}

std::expected<void, AppError> save_prefs(const fs::path& config_folder, const Prefs& prefs) {
  if (config_folder.empty()) return std::unexpected(AppError::io(std::string(kNoConfigFolder)));
  if (auto made = platform::create_folders(config_folder); !made)
    return std::unexpected(AppError::io(made.error()));
  const std::string text = prefs_text(prefs);
  // A file the next read would set aside is not written at all.
  if (text.size() > kMaxPrefsFileBytes)
    return std::unexpected(AppError::io(std::string(kPrefsTooLarge)));
  // A fresh name each time, created only where nothing stands: a link planted
  // at a known temporary name would otherwise redirect the write.
  auto temp = platform::create_unique_file(config_folder / (std::string(kPrefsFile) + ".tmp-"), "",
                                           platform::kPrivateFileMode);
  if (!temp) return std::unexpected(AppError::io(temp.error()));
  auto written = write_all(temp->handle.get(), text);
  // On disk before it replaces the old file, so a crash leaves one or the other.
  if (written && ::fsync(temp->handle.get()) != 0) written = std::unexpected(errno_error(errno));
  if (auto closed = temp->handle.close(); written && !closed)
    written = std::unexpected(AppError::io(closed.error()));
  std::error_code ec;
  if (written) {
    fs::rename(temp->path, config_folder / kPrefsFile, ec);
    if (ec) written = std::unexpected(AppError::io(ec));
  }
  if (!written) {
    fs::remove(temp->path, ec);
    return std::unexpected(written.error());
  }
  if (int dir = ::open(config_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);  // makes the rename itself durable; best effort
    ::close(dir);
  }
  return {};
}

bool same_book_path(std::string_view a, std::string_view b) {
  return work::fold_book_path(a) == work::fold_book_path(b);
}

void put_recent_first(Prefs& prefs, RecentBook book) {
  std::erase_if(prefs.recent,
                [&](const RecentBook& r) { return same_book_path(r.path, book.path); });
  prefs.recent.insert(prefs.recent.begin(), std::move(book));
  if (prefs.recent.size() > kMaxRecent) prefs.recent.resize(kMaxRecent);
}

}  // namespace quillstead::prefs
