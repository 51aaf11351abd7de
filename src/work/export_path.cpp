/*
 * Answers whether an export path is one of the book's own files, testing the two paths held by the
 * open book first and then each companion file listed in the main file.
 */
#include "work/export_path.h"

#include "work/companion.h"
#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::work {

std::expected<void, AppError> resolve_export_path(const OpenBook& book,
                                                  const std::filesystem::path& path) {
  const auto refused = [] {
    return std::unexpected(AppError::script("请为剧本选择单独的导出文件"));
  };
  // Opened before any comparison, so an unreadable main file gives its own failure even when path
  // names that file.
  auto main = open_work_readonly(book.path);
  if (!main) return std::unexpected(std::move(main.error()));
  const auto same = [&](const std::filesystem::path& own) {
    return same_path_components(path.native(), own.native());
  };
  if (same(book.path) || (!book.draft_file.empty() && same(book.draft_file))) return refused();
  auto files = list_draft_files(*main);
  if (!files) return std::unexpected(std::move(files.error()));
  for (const auto& file : *files) {
    auto resolved = resolve_draft_path(book.path, file.entry);
    if (resolved && same(*resolved)) return refused();
  }
  return {};
}

}  // namespace quillstead::work
