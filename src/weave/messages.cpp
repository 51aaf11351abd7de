/*
 * Builds the messages that carry a limit, a kind word or a title; each call returns a new string.
 */
#include "weave/messages.h"

#include "weave/document.h"

namespace quillstead::weave::msg {

std::string total_chapters() {
  return "故事脉络的预计总章数最多为 " + std::to_string(kMaxPlannedChapters) + " 章。";
}

std::string bad_id(std::string_view kind_word) {
  // The kind word goes in unchanged and unchecked, so the sentence reads well only with a bare
  // noun, such as the kKind constants.
  std::string out = "故事脉络中有重复或无效的";
  out += kind_word;
  out += "编号。";
  return out;
}

std::string scene_collision(std::string_view earlier_title, std::string_view later_title) {
  std::string out = "「";
  out += earlier_title;
  out += "」与「";
  out += later_title;
  out += "」的时间冲突。请把同一事件的场景按先后排开，瞬间也不能同秒重复。";
  return out;
}

std::string no_room(std::string_view event_title) {
  std::string out = "「";
  out += event_title;
  out +=
      "」的可用时间不足，无法在原事件范围内保留全部场景时长和故事线位置。原档未改。"
      "请先在设置中备份，再打开较早的完整备份副本，或请维护者在副本中核对事件边界后重试。";
  return out;
}

}  // namespace quillstead::weave::msg
