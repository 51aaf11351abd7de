// The Markdown a video team works from: an overview, the episode assets and
// per stored scene a shot table and the clip prompts, exactly as the
// storyboard view shows them.
#pragma once

#include <expected>
#include <string>

#include "error/app_error.h"
#include "screenplay/storyboard/view.h"

namespace quillstead::screenplay::storyboard {

// Script "请先生成本集的分镜或资产" when nothing is stored.
std::expected<std::string, AppError> render_storyboard_markdown(const StoryboardView& view);

}  // namespace quillstead::screenplay::storyboard
