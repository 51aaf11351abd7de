/*
 * Runs check_export_target on real files in a temporary folder, from accepted writes through
 * refused paths and targets to writes that fail. The tests compare both the returned result and
 * what the folder holds afterwards, since a leftover temporary file would show in the listing and
 * not in the result. The last test also reads the process id and export_temp_counter to work out
 * the next temporary name in advance.
 */
#include "platform/export_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_limits.h"
#include "support/temp_dir.h"
#include "work/book_fixtures.h"

namespace quillstead::platform {
namespace export_target_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted by their bytes. Expected lists
  // must follow that order: "real.txt" comes before the Chinese names, whose UTF-8 bytes are
  // higher.
  std::sort(names.begin(), names.end());
  return names;
}

std::string refusal_text(const std::expected<void, AppError>& result) {
  // Success becomes a marker text, so a path accepted by mistake shows up as a plain mismatch and
  // error() is not called on a result that holds none.
  return result ? std::string("(written)") : result.error().text();
}

TEST(CheckExportTarget, WritesNewAndExistingFilesLeavingOnlyThem) {
  testing::TempDir dir;
  const fs::path fresh = dir.path() / "第一集.fountain";
  ASSERT_TRUE(check_export_target(fresh, ExportFormat::Fountain, "Title: 夜\n\n").has_value());
  EXPECT_EQ(testing::file_bytes(fresh), "Title: 夜\n\n");

  // The upper-case extension must still count as Markdown. The new text is shorter than the old,
  // so a write over the old bytes without truncation would leave a tail behind.
  const fs::path old = dir.path() / "剧本.MD";
  testing::write_bytes(old, "旧的内容，比新的长得多");
  ASSERT_TRUE(check_export_target(old, ExportFormat::Markdown, "# 新\n\n").has_value());
  EXPECT_EQ(testing::file_bytes(old), "# 新\n\n");
  ASSERT_TRUE(check_export_target(dir.path() / "空.txt", ExportFormat::Txt, "").has_value());
  EXPECT_EQ(testing::file_bytes(dir.path() / "空.txt"), "");

  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{"剧本.MD", "空.txt", "第一集.fountain"}));
}

TEST(CheckExportTarget, RefusesPathsThatDoNotFitTheFormat) {
  testing::TempDir dir;
  const auto& d = dir.path();
  // What is refused: a relative path, ".md" with no name before it, a missing or different
  // extension, "剧本.md.bak" where the last extension is .bak, and paths whose last part is ".." or
  // empty.
  const struct {
    fs::path path;
    ExportFormat format;
  } cases[] = {
      {"relative/剧本.md", ExportFormat::Markdown},
      {d / ".md", ExportFormat::Markdown},
      {d / "剧本", ExportFormat::Markdown},
      {d / "剧本.txt", ExportFormat::Fountain},
      {d / "剧本.markdown", ExportFormat::Markdown},
      {d / "剧本.md.bak", ExportFormat::Markdown},
      {d / "..", ExportFormat::Txt},
      {d / "sub" / "", ExportFormat::Txt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal_text(check_export_target(c.path, c.format, "x")),
              "请选择与导出格式对应的文件位置")
        << c.path;
  // The refusal must come before any file is made, temporary ones included.
  EXPECT_TRUE(folder_names(d).empty());
}

TEST(CheckExportTarget, RefusesFoldersAndLinksAndLeavesThemAlone) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "旧稿.md";
  fs::create_directory(folder);
  const fs::path real = dir.path() / "real.txt";
  testing::write_bytes(real, "原文");
  fs::create_directory_symlink(folder, dir.path() / "到文件夹.md");
  // This link leads to an ordinary file with a fitting name, so the refusal has to come from
  // looking at the link itself and not at what it leads to.
  fs::create_symlink(real, dir.path() / "到文件.txt");

  for (const auto& [path, format] : {std::pair{folder, ExportFormat::Markdown},
                                     std::pair{dir.path() / "到文件夹.md", ExportFormat::Markdown},
                                     std::pair{dir.path() / "到文件.txt", ExportFormat::Txt}})
    EXPECT_EQ(refusal_text(check_export_target(path, format, "新")), "请选择普通文件作为导出目标")
        << path;
  EXPECT_EQ(testing::file_bytes(real), "原文");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "到文件.txt"));
  EXPECT_EQ(folder_names(dir.path()),
            (std::vector<std::string>{"real.txt", "到文件.txt", "到文件夹.md", "旧稿.md"}));
  EXPECT_TRUE(folder_names(folder).empty());
}

TEST(CheckExportTarget, FailedWritesKeepTheOldFileAndLeaveNoTemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "剧本.txt";
  testing::write_bytes(target, "旧");

  // A folder that does not exist: the temporary file cannot be made.
  auto missing = check_export_target(dir.path() / "无" / "剧本.txt", ExportFormat::Txt, "新");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(missing.error().text().starts_with("读写文件时出错：")) << missing.error().text();

  // A write the system cuts short.
  {
    // 64 bytes cannot fit under a limit of 4, so the write fails partway. The inner scope ends the
    // limit before the planted file, which is longer than 4 bytes, is written below.
    testing::FileSizeLimit limit(4);
    auto cut = check_export_target(target, ExportFormat::Txt, std::string(64, 'x'));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind(), AppError::Kind::Io);
  }
  EXPECT_EQ(testing::file_bytes(target), "旧");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"剧本.txt"});

  // Something already at the next temporary name is never overwritten.
  const fs::path planted = dir.path() / (".dirad-script-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(export_temp_counter.load()) + ".tmp");
  // The name holds the counter's present value: with process id 1234 and counter 7 it is
  // ".dirad-script-1234-7.tmp". No export may run between reading the counter and the call below,
  // or the names would no longer meet.
  testing::write_bytes(planted, "别人的");
  auto taken = check_export_target(target, ExportFormat::Txt, "新");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(testing::file_bytes(planted), "别人的");
  EXPECT_EQ(testing::file_bytes(target), "旧");
}

}  // namespace
}  // namespace export_target_test
}  // namespace quillstead::platform
