#include "error/app_error.h"

#include <array>
#include <string_view>

namespace quillstead {

AppError AppError::newer_version(std::int32_t found, std::int32_t supported) {
  AppError e(Kind::NewerVersion);
  e.a_ = found;
  e.b_ = supported;
  return e;
}

AppError AppError::database(std::string what, int code, int extended_code) {
  AppError e(Kind::Database, std::move(what));
  e.db_code_ = code;
  e.db_extended_ = extended_code;
  return e;
}

AppError AppError::migration_integrity(std::int32_t version) {
  AppError e(Kind::MigrationIntegrity);
  e.a_ = version;
  return e;
}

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
      return data_;
    case Kind::MigrationIntegrity:
      return "升级书籍结构（版本 " + std::to_string(a_) +
             "）时发现数据不一致，这一步升级已取消，请联系开发者";
    case Kind::Io:
      return "读写文件时出错：" + data_;
    case Kind::Database:
      return "读写书籍文件时出错：" + data_;
  }
  return {};
}

std::string AppError::debug() const {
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
  AppError taken = std::move(error);
  return nlohmann::json(taken.text());
}

}  // namespace quillstead
