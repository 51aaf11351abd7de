// Whether a proposed episode split fits the chapters it was made for: a
// complete plan, one to three scenes covering each episode, the chosen
// paragraphs covered in order without gap or overlap, the grouping kept, and
// every episode with its event and hook.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screenplay/plan_record.h"
#include "script/chapter_info.h"

namespace quillstead::screenplay {

// None when sound, else the message for the author (and for the model when
// it is asked again). The first fault decides.
std::optional<std::string> check_episode_split(const Plan& plan,
                                               const std::vector<script::ChapterInfo>& chapters,
                                               Grouping grouping);

}  // namespace quillstead::screenplay
