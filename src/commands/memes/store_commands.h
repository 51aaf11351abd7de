// The catalogue commands that work on the file as a whole or leave the
// application: `meme_restore_backup`, `meme_open_wiki`, `meme_open_folder`.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "lib/dispatch.h"
#include "session/app_state.h"

namespace quillstead::commands {

inline constexpr std::string_view kSyncRunning = "请先结束目录更新，再还原备份";
inline constexpr std::string_view kNoBackup = "没有找到可还原的词库备份";
inline constexpr std::string_view kBackupMismatch = "这个备份的词库版本与当前软件不匹配";
inline constexpr std::string_view kSelfMade = "这条是自建词条";
inline constexpr std::string_view kBadWikiQuery = "请输入不超过 20 字的搜索词";

// Puts the rows of a backup (the newest, or the one named) back into the
// store and answers the file name of the safety backup of the state it
// replaced. Holds the sync-state lock, then the store lock, to its end.
std::expected<std::string, AppError> restore_meme_backup(session::MemeState& memes,
                                                         const std::filesystem::path& config_dir,
                                                         const std::optional<std::string>& backup);

// The trimmed query, or kBadWikiQuery when it is empty, longer than 20
// characters or holds a line break.
std::expected<std::string, AppError> wiki_query_text(std::string_view query);

lib::CommandResult meme_restore_backup(lib::CommandContext& ctx);
lib::CommandResult meme_open_wiki(lib::CommandContext& ctx);
lib::CommandResult meme_open_folder(lib::CommandContext& ctx);

void register_meme_store_commands(lib::CommandTable& t);

}  // namespace quillstead::commands
