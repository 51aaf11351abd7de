/*
 * Joins neighbouring lines of a scene in one pass, folding a block into the last kept one when
 * type, source and entity agree and the wording fits a narrow pattern. Actions and speeches have
 * separate join rules, and whenever a rule does not clearly apply both lines stay as they were.
 * The same scene's open flashbacks and its heading are settled by two independent helpers that
 * need no earlier pass.
 */
#include "convert/scene_normalise.h"

#include "script/predicates.h"
#include "script/rebuild.h"
#include "script/speech.h"
#include "text/utf8.h"

namespace quillstead::convert {

namespace {

using script::Block;
using script::BlockType;

constexpr std::string_view kFullStop = "。";
constexpr std::string_view kClauseBreakers = "。！？；";
constexpr std::string_view kSpeechEnds = "。！？….!?";
// A line where one of these follows 穿 is not joined as clothing: 穿过, for one, means passing
// through.
constexpr std::string_view kNotWearing = "着过越梭行透进出针孔洞";
constexpr std::string_view kClothes = "衣裤鞋裙靴袍";
constexpr std::string_view kFigure = "的身影";
// The byte length of `kFigure`: three characters of three bytes each. The two limits below count
// characters instead.
constexpr std::size_t kFigureMinBytes = 9;
constexpr std::size_t kMaxActionChars = 80;
constexpr std::size_t kMaxSpeechChars = 100;

// The longest known name the text begins with.
std::string_view leading_name(std::string_view text, const std::vector<std::string>& names) {
  // With 李 and 李明 both known, "李明站起" yields 李明. The view points into `names`, not into the text.
  std::string_view best;
  for (const auto& name : names)
    if (!name.empty() && name.size() > best.size() && text.starts_with(name)) best = name;
  return best;
}

std::string_view without_final_stop(std::string_view text) {
  return text.ends_with(kFullStop) ? text.substr(0, text.size() - kFullStop.size()) : text;
}

// Decoding moves `at` past one whole character, so the cut cannot land inside a UTF-8 sequence.
std::string_view after_first_char(std::string_view text) {
  std::size_t at = 0;
  text::decode_utf8(text, at);
  return text.substr(at);
}

std::optional<std::string> merge_actions(std::string_view p, std::string_view b,
                                         const std::vector<std::string>& names) {
  const auto name = leading_name(p, names);
  if (name.empty() || leading_name(b, names) != name) return std::nullopt;
  const auto p_rest = p.substr(name.size());
  const auto b_rest = b.substr(name.size());
  // "。" takes three bytes, so this also makes sure the final stop lies in the rest and not in the
  // name.
  if (!p.ends_with(kFullStop) || !b.ends_with(kFullStop) || p_rest.size() < 3 || b_rest.size() < 3)
    return std::nullopt;
  const bool figure = p_rest.size() >= kFigureMinBytes && p_rest.starts_with(kFigure);
  if (!script::starts_with_stage_action(p_rest) && !figure) return std::nullopt;
  // Apart from the final stop each line must be a single clause, because the join turns the first
  // line's stop into a comma.
  if (script::contains_any_char(without_final_stop(p_rest), kClauseBreakers) ||
      script::contains_any_char(without_final_stop(b_rest), kClauseBreakers))
    return std::nullopt;
  const std::string_view clauses[] = {p_rest, b_rest};
  if (script::lines_interrupt_subject(clauses, names, name)) return std::nullopt;

  std::string merged;
  const auto worn = after_first_char(b_rest);
  if (b_rest.size() >= 6 && b_rest.starts_with("头顶")) {
    merged = std::string(p) + std::string(b_rest);
  } else if (b_rest.starts_with("穿") && !script::starts_with_any_char(worn, kNotWearing) &&
             script::contains_any_char(worn, kClothes)) {
    // "李明的身影出现。" and "李明穿黑色衣服。" become "李明的身影出现，身穿黑色衣服。", the second name dropped.
    merged = std::string(without_final_stop(p)) + "，身穿" + std::string(worn);
  } else if (script::starts_with_stage_action(b_rest) && !figure) {
    // A line about a figure (的身影) joins through the two cases above but not with a further stage
    // action.
    merged = std::string(without_final_stop(p)) + "，" + std::string(b_rest);
  } else {
    return std::nullopt;
  }
  // Exactly 80 characters still pass. A longer result is given up whole, not cut, and both lines
  // stay.
  if (text::char_count(merged) > kMaxActionChars) return std::nullopt;
  return merged;
}

std::string_view after_colon(std::string_view text) {
  const auto at = text.find("：");
  // The full-width colon is three bytes long. Without one the result is empty.
  return at == std::string_view::npos ? std::string_view{} : text.substr(at + 3);
}

std::optional<std::string> merge_speeches(std::string_view p, std::string_view b) {
  const auto first = script::parse_speech_line(p);
  const auto second = script::parse_speech_line(b);
  if (first.name.empty() || first.name != second.name || first.voice != second.voice)
    return std::nullopt;
  if (p.find("：") == std::string_view::npos || b.find("：") == std::string_view::npos)
    return std::nullopt;
  const auto p_words = after_colon(p);
  const auto b_words = after_colon(b);
  // The first line is kept whole, so its notes do not matter here; the second may bring one at
  // most.
  if (second.notes.size() > 1) return std::nullopt;
  const std::string note = second.notes.empty() ? std::string() : second.notes.front();
  if (!note.empty() && script::is_camera_or_time_line(note)) return std::nullopt;
  if (!script::ends_with_any_char(p_words, kSpeechEnds)) return std::nullopt;
  if (text::is_blank(script::spoken_text(first.parts)) ||
      text::is_blank(script::spoken_text(second.parts)))
    return std::nullopt;
  // Only a line written the one plain way is taken apart and joined.
  if (b != script::compose_speech_line(second.name, note, second.voice, b_words))
    return std::nullopt;
  // The second line's note moves into the speech: "甲：走吧。" with note 低声 and words "快点。" gives
  // "甲：走吧。（低声）快点。"
  std::string merged(p);
  if (!note.empty()) merged += "（" + note + "）";
  merged += b_words;
  if (text::char_count(merged) > kMaxSpeechChars) return std::nullopt;
  return merged;
}

// Two unset sources would compare equal, so both must be set. Lines with identical text are not
// joined, and a repeated line stays.
bool merge_candidate(const Block& previous, const Block& block) {
  return previous.type == block.type && previous.source && block.source &&
         previous.source == block.source && previous.entity_id == block.entity_id &&
         previous.text != block.text;
}

}  // namespace

std::size_t normalize_scene_lines(std::vector<Block>& blocks,
                                  const std::vector<std::string>& known_names) {
  std::vector<Block> out;
  out.reserve(blocks.size());
  std::size_t merges = 0;
  for (auto& block : blocks) {
    std::optional<std::string> merged;
    // Compares with the last kept block, which may itself be a join, so three or more lines can
    // fold into one while the length limit holds.
    if (!out.empty() && merge_candidate(out.back(), block)) {
      if (block.type == BlockType::Plain || block.type == BlockType::Action)
        merged = merge_actions(out.back().text, block.text, known_names);
      else if (block.type == BlockType::Speech)
        merged = merge_speeches(out.back().text, block.text);
    }
    if (merged) {
      out.back().text = std::move(*merged);
      ++merges;
    } else {
      out.push_back(std::move(block));
    }
  }
  blocks = std::move(out);
  return merges;
}

std::size_t check_flash_markers(std::vector<Block>& blocks) {
  std::vector<script::FlashPicture> open;
  for (const auto& block : blocks)
    if (block.type == BlockType::Flash) script::track_flash_marker(open, block.text);
  // The closers are appended after the scan, since growing `blocks` inside the loop above would
  // invalidate its iterators.
  for (std::size_t i = 0; i < open.size(); ++i)
    blocks.push_back({BlockType::Flash, "[切回]：", std::nullopt, std::nullopt});
  return open.size();
}

// All three parameters are string views, so swapped arguments compile silently: place comes first
// here, while `parse_scene_slug` takes the time first. If 清晨 and 船上 form no slug, the location 甲板
// gives "清晨/船上 甲板".
SceneHeading scene_slug_from_parts(std::string_view place, std::string_view location,
                                   std::string_view time) {
  const auto t = text::trim_white(time);
  const auto p = text::trim_white(place);
  const auto l = text::trim_white(location);
  if (auto slug = script::parse_scene_slug(t, p))
    return {std::string(l), script::HeadingSlug{std::move(slug->first), std::move(slug->second)}};
  return {std::string(t) + "/" + std::string(p) + " " + std::string(l), std::nullopt};
}

}  // namespace quillstead::convert
