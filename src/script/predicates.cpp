/*
 * Tests screenplay lines by their markers, time words, openings and single characters, and builds
 * speech lines. Most functions depend on their arguments alone; the flashback tracker instead
 * changes a stack that its caller keeps from line to line and must feed in order. The time scan
 * likewise carries state from one character to the next. The broader tests build on the narrower
 * ones: the subject check uses the camera test, which uses the time scan.
 */
#include "script/predicates.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "script/heading.h"
#include "script/speech_words.h"
#include "script/text_helpers.h"
#include "text/byte_search.h"
#include "text/utf8.h"

namespace quillstead::script {
namespace {

constexpr std::string_view kNumerals = "0123456789〇零一二两三四五六七八九十百几半";
constexpr std::string_view kOneCharUnits = "周天年日月秒";
// Compared as whole words, since 小 or 分 alone is no unit.
constexpr auto kTwoCharUnits = std::to_array<std::string_view>({"星期", "小时", "分钟"});
constexpr auto kCameraWords = std::to_array<std::string_view>(
    {"镜头", "特写",     "近景",   "远景",   "切到",   "切至", "画面一转", "闪回", "闪出",
     "切回", "与此同时", "另一边", "片刻后", "一会儿", "不久", "良久",     "半晌", "第二天",
     "次日", "翌日",     "转眼",   "隔天",   "稍后",   "清晨", "入夜",     "天亮", "天黑"});
// The action openings of picture lines, then the stage words only the
// tidying of generated scenes adds.
constexpr std::size_t kActionOpenings = 44;
constexpr auto kStageOpenings = std::to_array<std::string_view>(
    {"用手", "学着比划", "伸手", "低下头", "低头",     "仰头",     "抬起",       "抬眼",   "抬手",
     "转身", "回头",     "收起", "放下",   "站起",     "起身",     "迈步",       "走到",   "走进",
     "看向", "紧盯",     "望向", "闭上眼", "揉了揉",   "皱起",     "皱眉",       "笑了笑", "咬紧",
     "攥紧", "握紧",     "松开", "抓起",   "捡起",     "捏住",     "拿起",       "拔出",   "推开",
     "拉住", "拍了拍",   "擦去", "抹去",   "点了点头", "摇了摇头", "深吸一口气", "蹲下",   "站在",
     "停下", "推门",     "走向", "身穿",   "穿着"});
// Guards the total only. The order matters too: the first 44 entries serve both tests, and the
// last six, from 站在 to 穿着, only the stage one. A new picture opening must go before 站在 and raise
// kActionOpenings.
static_assert(kStageOpenings.size() == kActionOpenings + 6);

char32_t first_char(std::string_view text) {
  std::size_t at = 0;
  return text::decode_utf8(text, at);
}

char32_t last_char(std::string_view text) {
  // Steps back to the lead byte of the last character. In "a好", four bytes long, it ends at 1,
  // where 好 begins.
  std::size_t at = text.size();
  while (at > 0 && !text::is_char_boundary(text, at - 1)) --at;
  if (at > 0) --at;
  return text::decode_utf8(text, at);
}

}  // namespace

std::optional<std::string> track_flash_marker(std::vector<FlashPicture>& stack,
                                              std::string_view line) {
  const auto marker = parse_marker_line(line);
  if (!marker || text::char_count(marker->label) < 2) return std::nullopt;
  if (marker->label.starts_with("闪回")) {
    stack.push_back(FlashPicture::Flashback);
    return std::nullopt;
  }
  // An empty stack yields the given message and stays as it is; otherwise the top picture goes,
  // whichever kind it is.
  const auto pop = [&](const char* empty) -> std::optional<std::string> {
    if (stack.empty()) return empty;
    stack.pop_back();
    return std::nullopt;
  };
  if (marker->label == "闪出") {
    // 闪出 can open or close. In square brackets with text, and with no flashback on top, it opens
    // an imagined picture; otherwise it closes one. The line itself is tested because the label no
    // longer has its bracket.
    if (!text::is_blank(marker->text) && !line.starts_with("【") &&
        (stack.empty() || stack.back() == FlashPicture::Imagined)) {
      stack.push_back(FlashPicture::Imagined);
      return std::nullopt;
    }
    return pop("闪出缺少对应的闪回");
  }
  if (marker->label == "切回") return pop("切回前没有闪回或设想画面");
  return std::nullopt;
}

TimeJumpScan::TimeJumpScan() {
  // Built once and shared by all scans, which hold only pointers to them.
  static const CharList numerals(kNumerals);
  static const CharList one_char_units(kOneCharUnits);
  numerals_ = &numerals;
  one_char_units_ = &one_char_units;
}

void TimeJumpScan::read(std::string_view text, std::size_t here, char32_t c) {
  constexpr std::string_view kAlongTheWay = "一路上";
  // Looked for where each 一 stands: its lead byte never continues another
  // character, so this finds every place a byte search would.
  if (c == U'一' && !along_the_way_) along_the_way_ = text.substr(here).starts_with(kAlongTheWay);
  // 个 counts only behind a numeral, so in 3个月 it keeps the state alive until 月 completes the
  // match.
  const bool numeral = numerals_->has(c) || (after_numeral_ && c == U'个');
  if (after_numeral_ && !numeral) {
    if (one_char_units_->has(c)) {
      unit_ = true;
      return;
    }
    for (const auto unit : kTwoCharUnits)
      if (text.substr(here).starts_with(unit)) {
        unit_ = true;
        return;
      }
  }
  // Any other character clears the state, so 三 and 天 with a word between them do not match.
  after_numeral_ = numeral;
}

bool has_time_jump(std::string_view text) {
  TimeJumpScan scan;
  for (std::size_t at = 0; at < text.size() && !scan.unit();) {
    const std::size_t here = at;
    scan.step(text, here, text::decode_utf8_fast(text, at));
  }
  return scan.found();
}

bool is_camera_or_time_line(std::string_view text) {
  if (has_time_jump(text)) return true;
  for (const auto word : kCameraWords)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

bool starts_with_stage_action(std::string_view text) {
  for (const auto word : kStageOpenings)
    if (text.starts_with(word)) return true;
  return false;
}

bool lines_interrupt_subject(std::span<const std::string_view> lines,
                             std::span<const std::string> names, std::string_view subject) {
  return std::ranges::any_of(lines, [&](std::string_view line) {
    return is_camera_or_time_line(line) || script_word_check(line) != SpeechInNarration::None ||
           std::ranges::any_of(names, [&](const std::string& name) {
             // Empty names must be skipped, because find reports an empty string in every line.
             return !name.empty() && name != subject && line.find(name) != std::string_view::npos;
           });
  });
}

bool starts_with_action_opening(std::string_view text) {
  // Built on the first call and kept; the words it is given are static as well.
  static const text::AnyWord openings{std::span(kStageOpenings).first<kActionOpenings>()};
  return openings.opening(text) != std::string_view::npos;
}

bool contains_any_char(std::string_view text, std::string_view set) {
  // Decodes whole characters, as different Chinese characters share bytes and a byte comparison
  // would match wrongly.
  for (std::size_t at = 0; at < text.size();)
    if (char_in_set(set, text::decode_utf8(text, at))) return true;
  return false;
}

bool starts_with_any_char(std::string_view text, std::string_view set) {
  return !text.empty() && char_in_set(set, first_char(text));
}

bool ends_with_any_char(std::string_view text, std::string_view set) {
  return !text.empty() && char_in_set(set, last_char(text));
}

std::string spoken_text(const std::vector<SpeechPart>& parts) {
  std::string out;
  for (const auto& part : parts)
    if (!part.bracketed) out += part.text;
  return out;
}

std::string compose_speech_line(std::string_view name, std::string_view parenthetical,
                                const std::optional<std::string>& voice, std::string_view text) {
  std::string out(name);
  // A voice that is present but empty still brings brackets. 张三 with 低声, VO and 走吧 gives
  // 张三（低声VO）：走吧.
  if (!parenthetical.empty() || voice) {
    out += "（";
    out += parenthetical;
    if (voice) out += *voice;
    out += "）";
  }
  out += "：";
  out += text;
  return out;
}

}  // namespace quillstead::script
