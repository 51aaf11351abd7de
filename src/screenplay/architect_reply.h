// What the architect job reads from the model and applies to the people of a
// proposed plan: the plan reply (names only, split checked), the summary
// reply of a long selection, the refusal of a permit that cannot be redeemed,
// the book's biography layout applied to one biography and the cards'
// biographies given to the plan's people.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "lore/biography.h"
#include "screenplay/plan_record.h"
#include "script/chapter_info.h"
#include "script/scene_reply.h"

namespace quillstead::screenplay {

// The reply as exactly one JSON value with white space around it at most.
// BadJson otherwise; a key given twice is a data error like any other.
std::expected<json::Json, script::ReplyError> read_reply_value(std::string_view reply);

// The plan of the reply, its people reduced to their names, then held
// against `chapters` and `grouping` by the episode split check.
std::expected<Plan, script::ReplyError> parse_plan_reply(
    std::string_view reply, std::span<const script::ChapterInfo> chapters, Grouping grouping);

// The "summary" member as it came, surrounding white space kept; Invalid
// "缺少章节提要" when it is missing, not a string or blank.
std::expected<std::string, script::ReplyError> read_summary_reply(std::string_view reply);

// The permit's own reason is not shown: the author checks the key again.
AppError key_recheck_error(const AppError& refused);

// Hidden built-in items emptied; extra items kept only for custom items of
// the layout that it does not hide.
lore::Biography filter_biography_by_layout(const lore::Biography& biography,
                                           const lore::BiographyLayout& layout);

// Each person named by exactly one card (byte for byte) takes that card's
// biography under the plan's layout, its blank items filled from what the
// person had; a name no card or several cards carry is left alone.
void merge_card_biographies(Plan& plan, const std::vector<lore::PersonBiography>& cards);

}  // namespace quillstead::screenplay
