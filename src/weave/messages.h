// Every text the story weave shows the author, in one table. The texts count
// chapters; episode_wording turns them to episodes for a screenplay draft.
#pragma once

#include <string>
#include <string_view>

#include "error/app_error.h"

namespace quillstead::weave::msg {

// Store.
inline constexpr std::string_view kUnreadable = "书中的故事脉络无法读取，现有记录已保留。";
inline constexpr std::string_view kBadRevision = "故事脉络的保存版本无效，请重新打开这本书。";
inline constexpr std::string_view kRevisionExhausted = "这本书的故事脉络保存次数已达上限。";
// The text sets an order for the author: back up first, then save the tidied record, then repeat
// the refused action.
inline constexpr std::string_view kTidyFirst = "请先打开故事脉络，备份并保存旧档整理结果后再重试。";
inline constexpr std::string_view kStoredChanged = "旧档内容已变化，请重新读取。";
inline constexpr std::string_view kTellingGone = "讲述对应已失效。";
// It says that nothing was saved this time, so it fits only a refusal made before anything is
// written.
inline constexpr std::string_view kTooLarge =
    "故事脉络太大（故事线、条目或文字过多），超出了能保存的范围，这次没有保存。";

// Validation.
inline constexpr std::string_view kVersion = "这本书的故事脉络使用了当前软件无法读取的版本。";
inline constexpr std::string_view kAxisRange = "事件时间轴的日期范围无效。";
inline constexpr std::string_view kTimeFolds = "事件时间轴的折叠时段无效或顺序有误。";
inline constexpr std::string_view kFactTrack = "故事脉络中的事件缺少所属故事线。";
inline constexpr std::string_view kFactColor = "事件颜色无效，请为上级事件选择有效颜色。";
inline constexpr std::string_view kFactTimes = "故事脉络中的事件起止时间无效。";
inline constexpr std::string_view kEventBoundaries = "开头与结尾需要记录在上级事件上。";
// The counterpart of kEventBoundaries: opening and ending belong to a parent event, start state
// and end state to a scene.
inline constexpr std::string_view kSceneBoundaries = "起始态与结束态需要记录在场景上。";
inline constexpr std::string_view kPlotSlotsOnEvent = "只有子事件可以使用独立情节槽。";
inline constexpr std::string_view kSceneParent = "故事脉络中的子事件缺少所属事件。";
inline constexpr std::string_view kLinkSelfOrRepeat = "节拍不能关联自己或重复关联。";
inline constexpr std::string_view kLinkEndpoint = "关系所指的场景或节拍不存在。";
inline constexpr std::string_view kPendingTarget = "只有跨事件的目标可以待分配。";
// Blank and zero differ: a blank count leaves the part open, and walk_to stops at such a part,
// while a count that is given must be at least one.
inline constexpr std::string_view kPartChapters = "呈现篇章的预计章数至少为一章，也可以留空。";
inline constexpr std::string_view kTellingFact = "故事脉络中的讲述缺少对应的事件。";
inline constexpr std::string_view kTellingUnit = "故事脉络中的讲述缺少所属故事单元。";
inline constexpr std::string_view kTellingUnitOrder = "故事脉络中的讲述与故事单元顺序不一致。";
// A telling covers the chapters from `from` up to, not including, from + span. With 3 planned
// chapters, from 2 and span 2 would reach 4.
inline constexpr std::string_view kTellingExtent = "故事脉络中的讲述超出了预计章数。";
inline constexpr std::string_view kTellingPosition = "故事脉络中的讲述章位置与读序不一致。";
inline constexpr std::string_view kTellingPlacedInOpenPart =
    "故事脉络未定章数的篇章中有讲述指定了章位置。";
// "故事脉络的预计总章数最多为 17543 章。"
std::string total_chapters();
// "故事脉络中有重复或无效的" + kind + "编号。"
std::string bad_id(std::string_view kind_word);

// Kind words of the id message.
inline constexpr std::string_view kKindTrack = "故事线";
// Like the other kind words, this is set into the middle of the bad_id sentence with no space or
// punctuation added, so it has to stay a plain noun.
inline constexpr std::string_view kKindFact = "事件";
inline constexpr std::string_view kKindBeat = "情节";
inline constexpr std::string_view kKindPlotSlot = "情节槽";
inline constexpr std::string_view kKindLink = "关系";
inline constexpr std::string_view kKindPendingBeat = "待分配节拍";
inline constexpr std::string_view kKindPart = "呈现篇章";
inline constexpr std::string_view kKindUnit = "故事单元";
inline constexpr std::string_view kKindTelling = "讲述";

// Scene order.
inline constexpr std::string_view kMissingEvent = "旧档缺少场景所属事件，已保留原档。";
// "「" earlier "」与「" later "」的时间冲突。…"
std::string scene_collision(std::string_view earlier_title, std::string_view later_title);
// "「" event "」的可用时间不足，…"
std::string no_room(std::string_view event_title);

// Copies the text into a string of its own, so both the constants above and a temporary just built
// by scene_collision or no_room can be passed directly.
inline AppError error(std::string_view text) { return AppError::story_weave(std::string(text)); }

}  // namespace quillstead::weave::msg
