#include "prefs/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "work/paths.h"

namespace quillstead::prefs {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr const char* kFile = "prefs.json";

// Members typed here; everything else passes through `other`.
constexpr std::string_view kTyped[] = {"recent", "backupEnabled", "backupMinutes", "backupDir",
                                       "lastNewKind"};

}  // namespace

bool Prefs::module_on(std::string_view id) const {
  auto modules = other.find("modules");
  if (modules == other.end() || !modules->is_object()) return true;
  auto it = modules->find(std::string(id));
  if (it == modules->end() || !it->is_boolean()) return true;
  return it->get<bool>();
}

Prefs prefs_from_json(const ordered_json& doc) {
  Prefs p;
  if (!doc.is_object()) return p;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool typed = false;
    for (auto k : kTyped) typed = typed || it.key() == k;
    if (!typed) p.other[it.key()] = it.value();
  }
  if (auto it = doc.find("recent"); it != doc.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
      RecentBook b{e["path"].get<std::string>(), e.value("title", std::string())};
      if (p.recent.size() < kMaxRecent) p.recent.push_back(std::move(b));
    }
  }
  if (auto it = doc.find("backupEnabled"); it != doc.end() && it->is_boolean()) p.backup_enabled = it->get<bool>();
  if (auto it = doc.find("backupMinutes"); it != doc.end() && it->is_number_integer()) {
    auto m = it->get<std::int64_t>();
    if (m >= 1 && m <= 1440) p.backup_minutes = static_cast<int>(m);
  }
  if (auto it = doc.find("backupDir"); it != doc.end() && it->is_string() && !it->get<std::string>().empty())
    p.backup_dir = it->get<std::string>();
  if (auto it = doc.find("lastNewKind"); it != doc.end() && it->is_string()) {
    auto k = it->get<std::string>();
    if (k == "dirad" || k == "script") p.last_new_kind = k;
  }
  return p;
}

ordered_json prefs_to_json(const Prefs& p) {
  ordered_json j = p.other.is_object() ? p.other : ordered_json::object();
  ordered_json recent = ordered_json::array();
  for (const auto& b : p.recent) recent.push_back({{"path", b.path}, {"title", b.title}});
  j["recent"] = std::move(recent);
  j["backupEnabled"] = p.backup_enabled;
  j["backupMinutes"] = p.backup_minutes;
  j["backupDir"] = p.backup_dir ? ordered_json(*p.backup_dir) : ordered_json(nullptr);
  j["lastNewKind"] = p.last_new_kind ? ordered_json(*p.last_new_kind) : ordered_json(nullptr);
  return j;
}

Prefs load_prefs(const fs::path& config_folder) {
  if (config_folder.empty()) return {};
  std::ifstream in(config_folder / kFile, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = ordered_json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded()) return {};
  return prefs_from_json(doc);
}

std::expected<Prefs, AppError> read_prefs_file(const fs::path& config_folder) {
  fs::path file = config_folder / kFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (ec) return std::unexpected(AppError::io(ec));
    return Prefs{};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(AppError::io("无法读取 prefs.json"));
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(AppError::io("无法读取 prefs.json"));
  auto doc = ordered_json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded()) {
    // The unreadable file is kept for the author (an older one is never
    // overwritten); the next save starts fresh.
    for (int n = 0; n < 100; ++n) {
      fs::path aside = config_folder / (n == 0 ? std::string("prefs.json.broken")
                                               : "prefs.json." + std::to_string(n) + ".broken");
      auto moved = platform::move_no_replace(file, aside);
      if (moved || moved.error() != std::errc::file_exists) break;
    }
    return Prefs{};
  }
  return prefs_from_json(doc);
}

std::expected<void, AppError> save_prefs(const fs::path& config_folder, const Prefs& prefs) {
  std::error_code ec;
  fs::create_directories(config_folder, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  std::string text = prefs_to_json(prefs).dump(2);
  std::random_device rd;
  fs::path temp = config_folder / ("prefs.json." + std::to_string(rd()) + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(AppError::io(std::error_code(errno, std::generic_category())));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      fs::remove(temp, ec);
      return std::unexpected(AppError::io(std::error_code(err, std::generic_category())));
    }
    done += static_cast<std::size_t>(n);
  }
  // On disk before it replaces the old file, so a crash leaves one or the other.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) {
    fs::remove(temp, ec);
    return std::unexpected(AppError::io("无法写入 prefs.json"));
  }
  fs::rename(temp, config_folder / kFile, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return std::unexpected(AppError::io(ec));
  }
  return {};
}

bool same_book_path(std::string_view a, std::string_view b) {
  return work::fold_book_path(a) == work::fold_book_path(b);
}

void put_recent_first(Prefs& prefs, RecentBook book) {
  std::erase_if(prefs.recent, [&](const RecentBook& r) { return same_book_path(r.path, book.path); });
  prefs.recent.insert(prefs.recent.begin(), std::move(book));
  if (prefs.recent.size() > kMaxRecent) prefs.recent.resize(kMaxRecent);
}

}  // namespace quillstead::prefs
