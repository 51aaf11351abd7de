/*
 * Builds AppError values and turns them into words: the sentence shown to the author and a
 * name-plus-data form for diagnostics. Factories put their payload into shared fields, numbers in
 * a_ and b_ and text in data_, so what a field means depends on kind_, and text() and debug()
 * branch on it before reading them. A std::error_code becomes a sentence once, when the error is
 * made; text() later adds just a prefix. error_into_invoke is the last step, giving a command its
 * JSON answer.
 */
#include "error/app_error.h"

#include <array>
#include <cerrno>
#include <string_view>

namespace quillstead {

// Both arguments are plain int32 values, so swapping them still compiles but reverses the message.
// newer_version(5, 3) has the debug form NewerVersion{found: 5, supported: 3}.
AppError AppError::newer_version(std::int32_t found, std::int32_t supported) {
  AppError e(Kind::NewerVersion);
  e.a_ = found;
  e.b_ = supported;
  return e;
}

AppError AppError::database(std::string what, int code, int extended_code) {
  AppError e(Kind::Database, std::move(what));
  // The codes are set after construction and read back through their getters; text(), debug() and
  // operator== ignore them.
  e.db_code_ = code;
  e.db_extended_ = extended_code;
  return e;
}

// Keeps the finished sentence, not the code, so the number survives only where system_error_text
// falls back to printing it.
AppError AppError::io(const std::error_code& ec) { return io(system_error_text(ec)); }

namespace {

// The view points at string constants that live as long as the program, so the table owns no text.
struct SaidError {
  std::errc code;
  std::string_view text;
};

constexpr std::string_view kNoAccess = "没有权限读写这个位置。请检查文件夹的权限，或换一个位置再试";
constexpr std::string_view kBusy = "文件正被占用，请稍后再试";
constexpr std::string_view kTooManyOpen = "同时打开的文件太多，请关掉一些程序后再试";

// Searched from the top with the first match winning. Codes listed here are portable conditions,
// not raw system numbers, and several may share one sentence.
constexpr SaidError kSaidErrors[] = {
    {std::errc::no_space_on_device, kDiskFullText},
    {std::errc::permission_denied, kNoAccess},
    {std::errc::operation_not_permitted, kNoAccess},
    {std::errc::read_only_file_system,
     "这个位置所在的磁盘是只读的，无法写入。请换一个可以写入的地方再试"},
    {std::errc::no_such_file_or_directory, "文件或文件夹不存在"},
    {std::errc::file_exists, "这个位置已经有同名的文件或文件夹"},
    {std::errc::not_a_directory, "路径中有一级不是文件夹"},
    {std::errc::is_a_directory, "这个位置是文件夹，不是文件"},
    {std::errc::directory_not_empty, "文件夹不是空的"},
    {std::errc::filename_too_long, "文件名或路径太长"},
    {std::errc::too_many_symbolic_link_levels, "路径中的链接层数太多"},
    {std::errc::file_too_large, "文件超出了系统允许的大小"},
    {std::errc::too_many_files_open, kTooManyOpen},
    {std::errc::too_many_files_open_in_system, kTooManyOpen},
    {std::errc::device_or_resource_busy, kBusy},
    {std::errc::text_file_busy, kBusy},
    {std::errc::cross_device_link, "不能在两个磁盘之间直接移动文件"},
    {std::errc::io_error, "读写磁盘失败，磁盘可能有问题"},
    {std::errc::not_enough_memory, "内存不足"},
    {std::errc::invalid_argument, "文件名或路径无效"},
};

}  // namespace

std::string system_error_text(const std::error_code& ec) {
  // A used-up disk quota is a full disk to the author; std::errc has no name for it.
  const bool posix =
      ec.category() == std::generic_category() || ec.category() == std::system_category();
  // The raw value is compared here, which means EDQUOT only in the generic and system categories;
  // in another category the same number could stand for something else. It has to precede the
  // table, where no entry covers it.
  if (posix && ec.value() == EDQUOT) return std::string(kDiskFullText);
  // Maps a system-specific code to its portable condition where the category knows one, so an
  // ENOSPC from the system category matches no_space_on_device in the table.
  const std::error_condition condition = ec.default_error_condition();
  for (const SaidError& said : kSaidErrors)
    if (condition == said.code) return std::string(said.text);
  // Reached by any code without an entry, including a foreign category's; value 9999 would read
  // "系统报告了错误（代码 9999）".
  return "系统报告了错误（代码 " + std::to_string(ec.value()) + "）";
}

AppError AppError::migration_integrity(std::int32_t version) {
  AppError e(Kind::MigrationIntegrity);
  // a_ holds the version of the upgrade step here, not a found version as in newer_version; b_
  // stays 0.
  e.a_ = version;
  return e;
}

// There is no default label, so a compiler that checks enum switches can point out a new Kind that
// has no sentence yet.
std::string AppError::text() const {
  switch (kind_) {
    case Kind::EmptyTitle:
      return "书名不能为空";
    case Kind::AlreadyExists:
      return "这个位置已经有同名文件了：" + data_;
    case Kind::NotFound:
      return "找不到这个文件：" + data_;
    case Kind::NotABook:
      return "这个文件不是本软件的书，无法打开";
    case Kind::NewerVersion:
      return "这本书是用更新版本的软件保存的（版本 " + std::to_string(a_) + "，当前支持 " +
             std::to_string(b_) + "），请先升级软件";
    case Kind::NoBookOpen:
      return "还没有打开任何书";
    case Kind::ChapterNotFound:
      return "找不到这一章，它可能已被删除";
    case Kind::BookChanged:
      return "当前打开的作品或稿件已经切换，这次操作已取消";
    case Kind::InvalidOrder:
      return "章节顺序已经变了，请重试";
    case Kind::VolumeNotFound:
      return "找不到这一卷，它可能已被删除";
    case Kind::VolumeNotEmpty:
      return "这一卷里还有章节，先把章节移走或删掉再删卷";
    case Kind::NothingToImport:
      return "没有可以导入的章节";
    case Kind::EntityNotFound:
      return "找不到这个设定，它可能已被删除";
    case Kind::InvalidShortcut:
      return "这个组合键不能用作快捷键。";
    case Kind::ShortcutConflict:
      return "各项快捷键需要使用不同的组合键。";
    case Kind::UnknownEntityType:
      return "不认识的设定类型：" + data_;
    case Kind::Lore:
    case Kind::Ai:
    case Kind::StoryWeave:
    case Kind::Meme:
    case Kind::Materials:
    case Kind::Script:
      // For these kinds the caller's text is already the whole message, so it is returned without
      // a prefix.
      return data_;
    case Kind::MigrationIntegrity:
      return "升级书籍结构（版本 " + std::to_string(a_) +
             "）时发现数据不一致，这一步升级已取消，请联系开发者";
    case Kind::Io:
      return "读写文件时出错：" + data_;
    case Kind::Database:
      return "读写书籍文件时出错：" + data_;
  }
  // Serves only a kind_ value outside the enumerators; each declared Kind returns above.
  return {};
}

std::string AppError::debug() const {
  // Indexed by the numeric value of Kind, so names must stay in declaration order: EmptyTitle is 0
  // and Database is 24. A Kind inserted in the middle of the enum without its name here would
  // shift the later names by one.
  static constexpr std::array<std::string_view, 25> kNames{"EmptyTitle",
                                                           "AlreadyExists",
                                                           "NotFound",
                                                           "NotABook",
                                                           "NewerVersion",
                                                           "NoBookOpen",
                                                           "ChapterNotFound",
                                                           "BookChanged",
                                                           "InvalidOrder",
                                                           "VolumeNotFound",
                                                           "VolumeNotEmpty",
                                                           "NothingToImport",
                                                           "EntityNotFound",
                                                           "InvalidShortcut",
                                                           "ShortcutConflict",
                                                           "UnknownEntityType",
                                                           "Lore",
                                                           "Ai",
                                                           "StoryWeave",
                                                           "Meme",
                                                           "Materials",
                                                           "Script",
                                                           "MigrationIntegrity",
                                                           "Io",
                                                           "Database"};
  std::string out(kNames[static_cast<std::size_t>(kind_)]);
  switch (kind_) {
    case Kind::NewerVersion:
      out += "{found: " + std::to_string(a_) + ", supported: " + std::to_string(b_) + "}";
      break;
    case Kind::MigrationIntegrity:
      out += "(" + std::to_string(a_) + ")";
      break;
    // Data is quoted and escaped as JSON, with non-ASCII text left readable. The replace handler
    // matters because the default one throws on invalid UTF-8, and a path may hold such bytes.
    // Empty data adds nothing, so empty_title() gives just EmptyTitle.
    default:
      if (!data_.empty())
        out +=
            "(" +
            nlohmann::json(data_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
            ")";
  }
  return out;
}

nlohmann::json error_into_invoke(AppError&& error) {
  // Moving into a local empties the caller's error here, so it should not be read after the call.
  AppError taken = std::move(error);
  return nlohmann::json(taken.text());
}

}  // namespace quillstead
