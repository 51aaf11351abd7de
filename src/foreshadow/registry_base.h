// What every foreshadow registry edit shares: the process-wide counter that
// hands out session tokens, history ids and scan ids, the registry's own
// refusal texts, and the transaction wrapper edit steps are written with.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::foreshadow {

// Returns the current value and advances by one; starts at 1 in every
// process, so no token, history id or scan id repeats while it runs.
std::uint64_t take_foreshadow_counter();

// The registry's fixed refusal texts; the front end shows them unchanged.
inline constexpr std::string_view kRegistryStale = "这条伏笔或对应已经变化，请重新查看后再操作";
inline constexpr std::string_view kPassageChanged = "这段原文已变化，请在当前正文中重新选择";
inline constexpr std::string_view kRegisterAllChanged = "待登记清单已变化，请重新查看后再登记全部";
inline constexpr std::string_view kRevealPassageChanged = "对应的揭示原文已变化，请重新选择原文";
inline constexpr std::string_view kRevealTitleMissing = "请为对应揭示填写标题";
inline constexpr std::string_view kOffsetOutOfRange = "报告上的原文位置超出了可保存的范围";
inline constexpr std::string_view kClueAfterReveal = "伏笔原文需要出现在对应揭示之前";
inline constexpr std::string_view kCluePassagesLost = "有伏笔的原文已变化，请核对后再修改对应";
inline constexpr std::string_view kHistoryMovedOn =
    "这条伏笔记录已有其他改动，当前操作无法安全撤销或重做";
// An undo or redo that would change nothing says so instead of answering
// as if it had run.
inline constexpr std::string_view kAlreadyUndone = "这条伏笔记录已经撤销过了，不需要再撤销";
inline constexpr std::string_view kNotUndone = "这条伏笔记录没有被撤销，不需要重做";
// A token the open book's history does not hold: of an earlier opening or
// draft state, of another book, let go past the history's limit, or never
// handed out.
inline constexpr std::string_view kHistoryUnknown =
    "这条伏笔记录不在当前作品的撤销记录里，无法撤销或重做";
inline constexpr std::string_view kOverlapsClue =
    "所选原文与另一条伏笔重叠，请选择已有伏笔的原文后再合并";
inline constexpr std::string_view kRegisteredElsewhere =
    "这段文字已登记为另一条伏笔，可以通过合并处理";
inline constexpr std::string_view kClueChanged = "伏笔已变化，请重新查看";
inline constexpr std::string_view kDueChanged = "伏笔的预计回收章已变化，请重新查看";

// The message error of a registry text.
AppError text_error(std::string_view text);

// Runs `body` inside the caller's transaction when there is one, else in a
// transaction of its own that commits on success and rolls back otherwise.
// Edit steps are written with it so they work inside the edit frame and alone.
std::expected<void, AppError> run_in_transaction(
    db::Connection& conn, const std::function<std::expected<void, AppError>()>& body);

}  // namespace quillstead::foreshadow
