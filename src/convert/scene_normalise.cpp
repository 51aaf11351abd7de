#include "convert/scene_normalise.h"

namespace quillstead::convert {

std::size_t normalize_scene_lines(std::vector<script::Block>&, const std::vector<std::string>&) {
  return 0;
}
std::size_t check_flash_markers(std::vector<script::Block>&) { return 0; }
SceneHeading scene_slug_from_parts(std::string_view, std::string_view, std::string_view) {
  return {};
}

}  // namespace quillstead::convert
