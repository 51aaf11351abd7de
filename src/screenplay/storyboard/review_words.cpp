// The word lists, the negation-aware match and the assets review.
#include <algorithm>
#include <array>

#include "screenplay/storyboard/review.h"
#include "screenplay/storyboard/review_fields.h"
#include "text/utf8.h"

namespace quillstead::screenplay::storyboard {

namespace {

constexpr std::array<std::string_view, 20> kOnScreenText = {
    "字幕",     "字幕条",   "花字",     "大字标题", "标题叠加", "叠加标题", "打出标题",
    "未完待续", "贴纸",     "水印",     "界面元素", "文字清晰", "可辨文字", "可读文字",
    "显示文字", "读出字样", "字样清晰", "看清字样", "文字特写", "弹出文字"};
// The text is lower-cased before the search, so Latin entries in these lists must be in lower
// case.
constexpr std::array<std::string_view, 9> kMusic = {"配乐", "bgm",      "背景音乐", "乐曲", "旋律",
                                                    "歌声", "音乐响起", "弦乐",     "鼓点"};
constexpr std::array<std::string_view, 13> kFastMotion = {
    "快速动作", "剧烈运动", "大幅度镜头", "快速推", "快速摇", "迅速推",  "急摇",
    "急速跟拍", "飞速",     "猛冲",       "疾跑",   "疾驰",   "高速运镜"};
// Entries match as substrings, so the single "推" also covers "缓推" and "推近".
constexpr std::array<std::string_view, 19> kSlowCamera = {
    "推",   "拉远", "缓拉", "后拉", "后退", "跟拍", "跟随", "横移", "平移", "侧移",
    "缓移", "移动", "摇镜", "缓摇", "环绕", "升起", "下降", "升降", "滑轨"};
constexpr std::array<std::string_view, 18> kGenericPeople = {
    "路人",     "行人",     "围观",     "人群",     "旁观者",   "围观者",
    "群演",     "群众",     "路过的人", "陌生人",   "神秘人物", "闲杂人",
    "一个男人", "一个女人", "一名男子", "一名女子", "一位男子", "一位女子"};
constexpr std::array<std::string_view, 8> kSpeechMarks = {"台词：",   "对白：", "说话：", "说道：",
                                                          "说道：「", "说：「", "说：“",  "喊道："};
// Compared with the end of what precedes a word. "避免出现" is listed beside "避免" because in "避免出现字幕"
// the shorter form isn't at the end.
constexpr std::array<std::string_view, 15> kNegations = {
    "无",   "不",     "没有",   "去掉",     "不要",     "不加", "未加",   "避免",
    "禁止", "不显示", "不出现", "避免出现", "禁止出现", "no",   "without"};
constexpr std::array<std::string_view, 6> kGaps = {" ", ",", ":", "、", "，", "："};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces, commas and colons before the word until none is left, then looks for a negation
// at the end. In "不要 bgm" the space goes and "不要" matches. A negation reaches the word right
// behind it: in "无字幕、水印" it covers "字幕" but not "水印".
bool negated(std::string_view text, std::size_t at) {
  std::string_view prefix = text.substr(0, at);
  for (bool stepped = true; stepped;) {
    stepped = false;
    for (auto gap : kGaps)
      if (prefix.ends_with(gap)) {
        prefix.remove_suffix(gap.size());
        stepped = true;
      }
  }
  return std::ranges::any_of(kNegations, [&](std::string_view n) { return prefix.ends_with(n); });
}

constexpr std::string_view kAssetCardWords = "资产卡含画面文字、敏感词或不稳定动作。";
constexpr std::string_view kSceneAssetWarning =
    "场景或道具必须使用实际存在的场次和物件，描述中没有画面文字。";

}  // namespace

WordList on_screen_text_words() { return kOnScreenText; }
WordList music_words() { return kMusic; }
WordList fast_motion_words() { return kFastMotion; }
WordList slow_camera_words() { return kSlowCamera; }
WordList generic_people_words() { return kGenericPeople; }

// A negated occurrence doesn't excuse a later one, so the search goes on through all of them.
// Lower-casing changes single ASCII bytes, which leaves the offsets valid for negated().
bool contains_unnegated(std::string_view text, WordList words) {
  const std::string lowered = ascii_lower(text);
  for (auto word : words)
    for (auto at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1))
      if (!negated(lowered, at)) return true;
  return false;
}

bool has_speech_mark(std::string_view text) {
  return std::ranges::any_of(kSpeechMarks,
                             [&](std::string_view m) { return text.find(m) != text.npos; });
}

bool unsteady(std::string_view text) {
  return contains_unnegated(text, kOnScreenText) || contains_unnegated(text, kMusic) ||
         contains_unnegated(text, kFastMotion) || text.find("瞳孔") != text.npos;
}

std::string card_appearance_text(const Person& p) {
  std::string out;
  for (const std::string* t : {&p.age, &p.identity, &p.appearance}) {
    if (t->empty()) continue;
    if (!out.empty()) out += "，";
    out += *t;
  }
  return out;
}

// Edits the card in place and returns whether to accept it. The name is made canonical first, so
// an alias finds its cast member and two cards under different aliases count as the same person.
bool review_person_asset(PersonAsset& a, const Cast& cast, const NameResolver& names,
                         std::set<std::string>& accepted, std::vector<std::string>& warnings) {
  a.name = std::string(text::trim_white(a.name));
  if (auto it = names.canonical.find(a.name); it != names.canonical.end()) a.name = it->second;
  auto member = std::ranges::find(cast, a.name, &Person::name);
  if (member == cast.end()) {
    warnings.emplace_back("只为本集的实际出场人物写定妆卡。");
    return false;
  }
  // An unsteady field is emptied and warned about, but the card itself survives.
  for (std::string* f : {&a.appearance, &a.clothing, &a.hairstyle, &a.prop, &a.mood, &a.memory})
    if (unsteady(*f)) {
      warnings.emplace_back(kAssetCardWords);
      f->clear();
    }
  // Without an appearance in the cast, the card may not state one. Otherwise a blank field,
  // including one just cleared above, is filled from the cast, so this step has to follow the
  // loop.
  if (member->appearance.empty())
    a.appearance.clear();
  else if (text::is_blank(a.appearance))
    a.appearance = card_appearance_text(*member);
  // A second card for the same person is refused here without a warning; the first stays.
  return accepted.insert(a.name).second;
}

// Reduces the asset to the scenes that exist and, for a prop, to those whose heading or non-speech
// text names it. An asset left without a scene is refused.
bool review_scene_asset(SceneAsset& a, bool is_prop, const SceneList& scenes,
                        std::vector<std::string>& warnings) {
  a.name = std::string(text::trim_white(a.name));
  a.description = std::string(text::trim_white(a.description));
  std::vector<std::string> kept;
  for (auto& id : a.scene_ids) {
    auto s = std::ranges::find(scenes, id, &SceneMaterial::id);
    if (s == scenes.end()) continue;
    if (is_prop) {
      // The name was trimmed above because this is an exact substring search. An empty name would
      // match anywhere; the test after the loop refuses it.
      bool named = s->heading.find(a.name) != std::string::npos;
      for (const auto& b : s->blocks)
        named = named || (b.kind != BlockKind::Speech && b.text.find(a.name) != std::string::npos);
      if (!named) continue;
    }
    kept.push_back(std::move(id));
  }
  a.scene_ids = std::move(kept);
  if (a.description.empty() || a.name.empty() || a.scene_ids.empty() || unsteady(a.name) ||
      unsteady(a.description)) {
    warnings.emplace_back(kSceneAssetWarning);
    return false;
  }
  return true;
}

}  // namespace quillstead::screenplay::storyboard
