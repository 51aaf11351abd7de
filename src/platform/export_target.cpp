#include "platform/export_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"

namespace quillstead::platform {

namespace fs = std::filesystem;

namespace {

constexpr ::mode_t kExportFileMode = 0644;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_extension(const fs::path& path, std::string_view want) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != want.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (ascii_lower(ext[i]) != want[i]) return false;
  return true;
}

// A folder, or a link of any kind, at the path itself.
bool names_folder_or_link(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;  // nothing there, or unknown: try the write
  return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Fountain:
      return "fountain";
    case ExportFormat::Txt:
      return "txt";
    case ExportFormat::Markdown:
      return "md";
  }
  return "";
}

std::expected<ReplacingFile, AppError> open_export_target(const fs::path& path,
                                                          ExportFormat format) {
  if (!path.is_absolute() || !has_extension(path, export_extension(format)))
    return std::unexpected(AppError::script("请选择与导出格式对应的文件位置"));
  if (names_folder_or_link(path))
    return std::unexpected(AppError::script("请选择普通文件作为导出目标"));
  const std::uint64_t attempt = export_temp_counter.fetch_add(1);
  const fs::path temp = path.parent_path() / (".dirad-script-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(attempt) + ".tmp");
  auto out = ReplacingFile::through(temp, path, kExportFileMode);
  if (!out) return std::unexpected(AppError::io(out.error()));
  return std::move(*out);
}

std::expected<void, AppError> check_export_target(const fs::path& path, ExportFormat format,
                                                  std::string_view bytes) {
  auto out = open_export_target(path, format);
  if (!out) return std::unexpected(std::move(out.error()));
  if (auto written = out->write(bytes); !written)
    return std::unexpected(AppError::io(written.error()));
  if (auto committed = std::move(*out).commit(); !committed)
    return std::unexpected(AppError::io(committed.error()));
  return {};
}

}  // namespace quillstead::platform
