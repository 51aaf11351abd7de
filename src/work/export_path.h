// Export targets that are the book's own files: the main file, the current
// draft's file and the companion file of any draft are refused, so that an
// export can never overwrite the book it was made from.
#pragma once

#include <expected>
#include <filesystem>

#include "error/app_error.h"
#include "work/open_book.h"

namespace quillstead::work {

// Script "请为剧本选择单独的导出文件" when `path` is one of the book's files
// (compared part by part); the failure of opening the main file or listing
// its draft files otherwise. A draft entry that does not resolve is skipped.
// The caller holds the open-book lock.
std::expected<void, AppError> resolve_export_path(const OpenBook& book,
                                                  const std::filesystem::path& path);

}  // namespace quillstead::work
