/*
 * Pins the wording of AppError, down to the single character. One test builds errors through the
 * static factories and compares text(); the others check the JSON from error_into_invoke, the
 * Chinese sentences that stand for operating system codes, and the debug form. The tests share no
 * state, so they can run in any order.
 */
#include "error/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace quillstead {
namespace {

TEST(AppError, EveryVariantShowsItsFixedText) {
  struct Case {
    AppError error;
    const char* text;
  };
  // The factories from lore to script take a finished sentence and return it unchanged, while io
  // and database put their own opening before the detail. newer_version prints the number it is
  // given, so -3 comes out as 版本 -3.
  const Case cases[] = {
      {AppError::empty_title(), "书名不能为空"},
      {AppError::already_exists("/b/书.dirad"), "这个位置已经有同名文件了：/b/书.dirad"},
      {AppError::not_found("/b/x.dirad"), "找不到这个文件：/b/x.dirad"},
      {AppError::not_a_book(), "这个文件不是本软件的书，无法打开"},
      {AppError::newer_version(52, 51),
       "这本书是用更新版本的软件保存的（版本 52，当前支持 51），请先升级软件"},
      {AppError::newer_version(-3, 51),
       "这本书是用更新版本的软件保存的（版本 -3，当前支持 51），请先升级软件"},
      {AppError::no_book_open(), "还没有打开任何书"},
      {AppError::chapter_not_found(), "找不到这一章，它可能已被删除"},
      {AppError::book_changed(), "当前打开的作品或稿件已经切换，这次操作已取消"},
      {AppError::invalid_order(), "章节顺序已经变了，请重试"},
      {AppError::volume_not_found(), "找不到这一卷，它可能已被删除"},
      {AppError::volume_not_empty(), "这一卷里还有章节，先把章节移走或删掉再删卷"},
      {AppError::nothing_to_import(), "没有可以导入的章节"},
      {AppError::entity_not_found(), "找不到这个设定，它可能已被删除"},
      {AppError::invalid_shortcut(), "这个组合键不能用作快捷键。"},
      {AppError::shortcut_conflict(), "各项快捷键需要使用不同的组合键。"},
      {AppError::unknown_entity_type("custom:门派"), "不认识的设定类型：custom:门派"},
      {AppError::lore("设定写不进去"), "设定写不进去"},
      {AppError::ai("模型没有回应"), "模型没有回应"},
      {AppError::story_weave("脉络已被修改"), "脉络已被修改"},
      {AppError::meme("目录正在更新"), "目录正在更新"},
      {AppError::materials("当前版本不提供此功能"), "当前版本不提供此功能"},
      {AppError::script("请填写剧本稿名称"), "请填写剧本稿名称"},
      {AppError::migration_integrity(17),
       "升级书籍结构（版本 17）时发现数据不一致，这一步升级已取消，请联系开发者"},
      {AppError::io("Permission denied"), "读写文件时出错：Permission denied"},
      {AppError::database("database is locked"), "读写书籍文件时出错：database is locked"},
  };
  // The loop has no index to print, so a failing row is named by its debug form.
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text) << c.error.debug();
}

TEST(AppError, IntoInvokeIsABareJsonString) {
  EXPECT_EQ(error_into_invoke(AppError::no_book_open()), nlohmann::json("还没有打开任何书"));
  // Comparing the dump as well shows the text that is sent: a quoted sentence with no object
  // around it.
  EXPECT_EQ(error_into_invoke(AppError::no_book_open()).dump(), "\"还没有打开任何书\"");
  // An empty message stays an empty string and does not become null.
  EXPECT_EQ(error_into_invoke(AppError::ai("")), nlohmann::json(""));
}

// The system's English message never reaches the author: each common
// failure has a sentence of its own, whichever category the code comes in.
TEST(AppError, FileSystemErrorsAreSaidInTheProgramsWords) {
  const std::string full = "磁盘已满，没能写入。腾出空间后再试";
  const std::string denied = "没有权限读写这个位置。请检查文件夹的权限，或换一个位置再试";
  // The last row has no sentence of its own and takes the fallback with the number, built from
  // ENOTCONN because its value differs between platforms.
  const std::pair<int, std::string> cases[] = {
      {ENOSPC, full},
      {EDQUOT, full},
      {EACCES, denied},
      {EPERM, denied},
      {EROFS, "这个位置所在的磁盘是只读的，无法写入。请换一个可以写入的地方再试"},
      {ENOENT, "文件或文件夹不存在"},
      {EEXIST, "这个位置已经有同名的文件或文件夹"},
      {ENOTDIR, "路径中有一级不是文件夹"},
      {EISDIR, "这个位置是文件夹，不是文件"},
      {EFBIG, "文件超出了系统允许的大小"},
      {EIO, "读写磁盘失败，磁盘可能有问题"},
      {EXDEV, "不能在两个磁盘之间直接移动文件"},
      {ENAMETOOLONG, "文件名或路径太长"},
      {ENOTCONN, "系统报告了错误（代码 " + std::to_string(ENOTCONN) + "）"},
  };
  for (const auto& [code, text] : cases) {
    // Both categories carry errno values on POSIX, so a code must read the same in either.
    for (const auto* category : {&std::generic_category(), &std::system_category()}) {
      const std::error_code ec(code, *category);
      SCOPED_TRACE(ec.message());
      auto e = AppError::io(ec);
      EXPECT_EQ(e.kind(), AppError::Kind::Io);
      EXPECT_EQ(e.text(), "读写文件时出错：" + text);
    }
  }
  // A filesystem call's own error code reads the same.
  std::error_code ec;
  // create_directory makes one level only, so the missing parent gives ENOENT.
  std::filesystem::create_directory("/proc/砚川/不存在", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(AppError::io(ec).text(), "读写文件时出错：文件或文件夹不存在");
}

TEST(AppError, DebugFormNamesTheVariant) {
  // Named fields go in braces, a lone text is quoted, and a variant without data is its bare name.
  EXPECT_EQ(AppError::newer_version(52, 51).debug(), "NewerVersion{found: 52, supported: 51}");
  EXPECT_EQ(AppError::not_found("a").debug(), "NotFound(\"a\")");
  EXPECT_EQ(AppError::book_changed().debug(), "BookChanged");
}

}  // namespace
}  // namespace quillstead
