// The scene review: clips cleaned, their people, lines, blocks, sub-shots,
// camera, caption cues and hooks brought in line with the scene.
#include <algorithm>
#include <cmath>

#include "screenplay/storyboard/review.h"
#include "screenplay/storyboard/review_fields.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

constexpr std::string_view kTextWarning = "检测到画面文字、字幕或界面元素，已移除相关描述。";
constexpr std::string_view kMusicWarning = "检测到背景音乐或配乐，已移除相关描述。";
constexpr std::string_view kFastWarning = "检测到快速动作或剧烈运镜，已移除相关描述。";
constexpr std::string_view kCrowdWarning =
    "画面中可能有剧本未写入的路人或额外人物，已移除相关描述。";
constexpr std::string_view kOutsiderWarning = "检测到本场出场范围以外的人物，已移除相关描述。";
constexpr std::string_view kSpeechWarning = "描述中混有台词，已移除。原文台词请单列。";
constexpr std::string_view kPupilWarning = "检测到敏感词「瞳孔」，已改用「眼神」。";

// Cuts after a newline, a semicolon or "。" and leaves the separator on its segment, so joining the
// kept segments restores the text: "甲。乙" gives "甲。" and "乙". Commas don't cut. The views point
// into the argument, which must stay unchanged while they are used.
std::vector<std::string_view> segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    if (text[i] == '\n' || text[i] == ';') len = 1;
    for (std::string_view sep : {std::string_view("。"), std::string_view("；")})
      if (text.substr(i).starts_with(sep)) len = sep.size();
    if (len) {
      out.push_back(text.substr(from, i + len - from));
      from = i + len;
      i += len;
    } else {
      ++i;
    }
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

// The search resumes behind the inserted text, so it ends even if the replacement contains the
// searched word.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Runs all the checks without stopping at the first hit, so one segment can leave several
// warnings.
bool drops_segment(std::string_view seg, bool strict, ClipContext& ctx) {
  bool drop = false;
  auto warn = [&](std::string_view w) {
    ctx.warnings.emplace_back(w);
    drop = true;
  };
  if (contains_unnegated(seg, on_screen_text_words())) warn(kTextWarning);
  if (contains_unnegated(seg, music_words())) warn(kMusicWarning);
  if (strict && contains_unnegated(seg, fast_motion_words())) warn(kFastWarning);
  if (strict && contains_unnegated(seg, ctx.generic_people)) warn(kCrowdWarning);
  bool outsider = false, named_colon = false;
  std::string_view rest = seg;
  // Each call leaves rest just behind the name found, which is how a colon directly after a name
  // can be seen.
  while (auto name = find_first_name(*ctx.names, rest)) {
    if (ctx.scene_people.empty() || !ctx.scene_people.contains(*name)) outsider = true;
    if (rest.starts_with("：")) named_colon = true;
  }
  if (strict && outsider) warn(kOutsiderWarning);
  // A name followed by a colon counts as dialogue in the sound field alone; strict fields need a
  // speech mark.
  if (has_speech_mark(seg) || (!strict && named_colon)) warn(kSpeechWarning);
  // This word doesn't drop the segment, because clean_text_field replaces it afterwards.
  if (seg.find("瞳孔") != seg.npos) ctx.warnings.emplace_back(kPupilWarning);
  return drop;
}

}  // namespace

// The field is assigned only after the loop, as the segments are views into it. The fallback is
// stored as given, without passing the checks.
void clean_text_field(std::string& field, std::string_view fallback, bool strict,
                      ClipContext& ctx) {
  std::string kept;
  for (auto seg : segments(field))
    if (!drops_segment(seg, strict, ctx)) kept += seg;
  std::string out(text::trim_white(kept));
  if (out.empty()) {
    field = std::string(fallback);
    return;
  }
  replace_all(out, "瞳孔", "眼神");
  field = std::move(out);
}

}  // namespace quillstead::screenplay::storyboard
