// The one text that refuses a file path from the page: empty, not absolute,
// or holding a control character (platform/page_path.h reads such paths).
#pragma once

#include <string_view>

namespace quillstead {

inline constexpr std::string_view kBadPathText = "文件路径无效：须是完整的绝对路径，且不含控制字符";

}  // namespace quillstead
