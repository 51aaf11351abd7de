// Whether the episodes of a script plan cut the chosen novel chapters into
// episodes and scenes a conversion can use: contiguous from the first
// unconverted paragraph to the last chosen one, each episode within the
// grouping's bounds, with one to three scenes covering it. Pure; the same
// input always gives the same answer.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "screenplay/plan_record.h"
#include "script/chapter_info.h"

namespace quillstead::screenplay {

// Nothing when the split is sound, or the text of the first rule it breaks.
// Only the first chapter's start paragraph is read: the selection starts there.
std::optional<std::string> check_episode_split(const Plan& plan,
                                               std::span<const script::ChapterInfo> chapters,
                                               Grouping grouping);

}  // namespace quillstead::screenplay
