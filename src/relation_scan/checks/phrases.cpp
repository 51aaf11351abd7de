/*
 * Tests short texts for fixed Chinese phrases, mostly by plain containment, and combines several
 * lists where one word alone proves too little. Words that deny, doubt or plan are checked before
 * the phrases they would undo. The frame tests at the end decide whether an action happens under
 * control, under coercion, on a stage or as banter. They read the action's own span first, then
 * the sentences before it and at last the one after it, and can run again on a longer context when
 * the first run finds nothing.
 */
#include "relation_scan/checks/phrases.h"

#include <array>

#include "relation_scan/checks/text_tests.h"

namespace quillstead::ai::relations {

namespace {

// Signs that control or a performance is over. In the span itself they rule out a frame; in an
// earlier sentence they stop the backward search.
const Phrases kReleaseOrCurtain = {"恢复清醒", "恢复意识",     "清醒后",      "清醒过来",
                                   "摆脱控制", "夺回控制",     "恢复自由",    "恢复了自由",
                                   "演完",     "演出结束",     "排练结束",    "下了台",
                                   "散场后",   "这回是认真的", "这一次是真的"};

// When a text fits several frames the earliest here wins, so Controlled is reported ahead of
// Banter.
constexpr std::array<ActionFrame, 4> kFrameOrder = {ActionFrame::Controlled, ActionFrame::Coerced,
                                                    ActionFrame::Staged, ActionFrame::Banter};

std::optional<ActionFrame> frame_of(std::string_view s, std::optional<ActionFrame> hint) {
  // The hint beats the fixed order, but only when the text bears it out; it can't create a frame
  // by itself.
  if (hint && frame_phrase_present(*hint, s)) return hint;
  for (ActionFrame f : kFrameOrder)
    if (frame_phrase_present(f, s)) return f;
  return std::nullopt;
}

std::string_view skip_chars(std::string_view text, std::u32string_view set) {
  return drop_leading(text, [&](char32_t cp) { return set.find(cp) != std::u32string_view::npos; });
}

}  // namespace

bool speculation_or_claim(std::string_view text) {
  return contains_any(text, kHedgeWords) || contains_any(text, {"自称", "冒称", "谎称", "声称"});
}

bool framed_statement(std::string_view text) {
  if (starts_with_hearsay(text)) return true;
  if (contains_any(text,
                   {"想起", "回想", "误以为", "若是", "要是", "并非", "并不", "未曾", "没有结仇"}))
    return true;
  // Only whether some frame is present matters here, not which one.
  for (ActionFrame f : kFrameOrder)
    if (frame_phrase_present(f, text)) return true;
  return false;
}

bool missed_call_phrase(std::string_view text) {
  return contains_any(
      text, {"未接来电", "无人接听", "没有接听", "没接电话", "没有打通", "没打通", "未能接通"});
}

bool call_out_verb(std::string_view text) { return contains_any(text, {"喊", "呼", "叫", "唤"}); }

// The classes don't include one another: a Hostile phrase such as 决裂 does not satisfy Strained.
bool negative_affinity_phrase(std::string_view text, NegativeClass cls) {
  switch (cls) {
    case NegativeClass::Hostile:
      return contains_any(text, {"势不两立", "不死不休", "不共戴天", "互为仇敌", "彼此为敌",
                                 "成为仇敌", "自此为敌", "从此为敌", "从此敌对", "反目成仇",
                                 "恩断义绝", "一刀两断", "断绝往来", "断绝关系", "决裂", "绝交"});
    case NegativeClass::Strained:
      if (contains_any(text,
                       {"互不服气", "谁也不服谁", "相看两厌", "互相提防", "彼此提防", "互不信任",
                        "彼此疏远", "关系紧张", "生了嫌隙", "不再互信", "不再信任彼此"}))
        return true;
      // Coolness alone may be a passing mood, so it needs a word of duration too: "两人日渐疏远" passes,
      // "神情冷淡" does not.
      return contains_any(text, {"日渐", "从此", "素来", "一向"}) &&
             contains_any(text, {"疏远", "冷淡", "提防"});
    case NegativeClass::None:
      return false;
  }
  return false;
}

// Stricter than negative_affinity_phrase: hearsay, pretence, denial and mere plans are refused
// first, and the Hostile list is shorter, without 决裂 for example.
bool stated_affinity_phrase(std::string_view text, Affinity affinity) {
  if (starts_with_hearsay(text) || pretended_intimacy(text)) return false;
  // One such word anywhere rejects the whole text, so "两人打算当场结盟" fails although it holds 当场结盟.
  if (contains_any(text, {"并不", "并非", "不再", "未曾", "打算", "想要", "准备", "商议", "假装",
                          "装作", "佯装"}))
    return false;
  switch (affinity) {
    case Affinity::Hostile:
      return contains_any(text,
                          {"势不两立", "不死不休", "互为仇敌", "彼此为敌", "成为仇敌", "自此为敌"});
    case Affinity::Strained:
      return contains_any(
          text, {"互不服气", "谁也不服谁", "相看两厌", "互相提防", "关系紧张", "彼此疏远"});
    case Affinity::Neutral:
      return contains_any(text,
                          {"握手言和", "关系缓和", "达成和解", "同意停战", "暂时停战", "停战了"});
    case Affinity::Friendly:
      return contains_any(text, {"结为同盟", "当场结盟", "正式结盟", "已结盟", "达成盟约",
                                 "彼此信任", "互相信任", "相互信任"});
    case Affinity::Close:
      return contains_any(text, {"亲密无间", "彼此亲近", "素来亲近", "形影不离", "相依为命",
                                 "亲如家人", "把彼此当成家人"});
  }
  return false;
}

bool clarification_asserted(std::string_view text) {
  if (contains_any(text, kHedgeWords) || contains_any(text, {"？", "?"})) return false;
  // Must run before the list below: "并没有弄错" and "没有误会" contain 没有 and would otherwise pass as
  // clarifications.
  if (contains_any(text, {"不再", "后来才", "此后", "从此", "不确定", "不知道", "我以为",
                          "我原以为", "现在才不是", "并没有弄错", "没有误会"}))
    return false;
  return contains_any(
      text, {"不是", "并非", "从未", "没有", "毫无", "从来就没", "素不相识", "互不相识", "不认得",
             "不认识", "误把", "误认", "误会了", "弄错了", "真正的", "实际上", "实则", "原来是"});
}

bool counterplay_outcome_told(std::string_view text) {
  if (contains_any(text, {"信以为真", "当了真", "打消疑心", "不疑有他", "放下戒心", "落空", "败露",
                          "没有得逞"}))
    return true;
  // These two are enough by themselves, with no verb of noticing.
  if (contains_any(text, {"无从", "无法"})) return true;
  // The negation and the verb need not touch, so "没人察觉" counts.
  return contains_any(text, {"没", "未", "不曾", "并无"}) &&
         contains_any(text, {"察觉", "发觉", "发现", "识破", "感知", "看出", "看见", "看到", "觉察",
                             "意识到", "反应过来", "留意", "留神", "怀疑", "起疑", "追查"});
}

// Needs a signal and a withdrawal anywhere in the text, and then, inside a single clause, a return
// to an earlier manner. "她会意，缩回手，又恢复平日的模样" has all three.
bool signal_then_retreat(std::string_view text) {
  if (!contains_any(text, {"顺势", "会意", "领会", "暗号", "依约", "按约", "照约"})) return false;
  if (!contains_any(text, {"缩回", "缩了回来", "缩手", "收回", "收了回来", "收手", "撤回", "退回",
                           "退开", "抽回", "停下"}))
    return false;
  for (const MarkPiece& clause : cut_at_marks(text, kClauseMarks)) {
    for (std::string_view w : {"变回", "恢复", "回到"}) {
      // The first occurrence is enough, since the rest of the clause after it includes whatever
      // follows a later one.
      const std::size_t at = clause.text.find(w);
      if (at == std::string_view::npos) continue;
      if (contains_any(clause.text.substr(at + w.size()), {"样子", "模样", "神态", "姿态"}))
        return true;
    }
  }
  return false;
}

// True when the person's form directly follows a word of command or threat, or closes a joined
// list after it. Each clause is searched alone, so a command in one clause does not reach a name
// in the next.
bool target_is_commanded(std::string_view text, std::string_view name, Roster roster) {
  const auto f = find_person_form(name, text, text, roster);
  if (!f) return false;
  for (const MarkPiece& clause : cut_at_marks(text, kClauseMarks)) {
    const std::string_view c = clause.text;
    for (std::string_view word :
         {"附身", "操控", "操纵", "控制", "支配", "胁迫", "要挟", "逼迫", "逼", "威胁", "勒令",
          "命令", "下令", "喝令", "指使", "叫", "让"}) {
      std::size_t from = 0;
      while (true) {
        const std::size_t at = c.find(word, from);
        if (at == std::string_view::npos) break;
        // Moved on before any continue below, so each round starts past the last match and the
        // loop ends.
        from = at + word.size();
        const std::string_view after = c.substr(from);
        // Skips particles and opening quote marks, so in "威胁着张三" the name counts as directly after
        // 威胁.
        const std::string_view rest = drop_leading(after, [](char32_t cp) {
          return text::is_white_space(cp) ||
                 std::u32string_view(U"着住了给向对“「『\"").find(cp) != std::u32string_view::npos;
        });
        const std::size_t hit = rest.find(*f);
        if (hit == std::string_view::npos) continue;
        if (hit == 0) return true;
        const std::string_view between = rest.substr(0, hit);
        // In "逼李四和张三交出钥匙" the gap is 李四和: three characters ending in a joining word, so 张三 is
        // commanded as well. The gap is not empty here, because a hit at 0 has already returned.
        if (text::char_count(between) <= 20) {
          std::size_t q = back_chars(between, between.size(), 1);
          const char32_t before = text::decode_utf8(between, q);
          if (std::u32string_view(U"、与和及").find(before) != std::u32string_view::npos)
            return true;
        }
      }
    }
  }
  return false;
}

std::optional<ActionFrame> detect_action_frame(std::string_view text, text::ByteRange span,
                                               text::ByteRange window,
                                               std::optional<ActionFrame> hint, std::string_view a,
                                               std::string_view b) {
  const std::string_view q = text.substr(span.start.value, span.end.value - span.start.value);
  // Comes before the frame test, so a span that holds both a release and a frame phrase gives no
  // frame, and its neighbours are not read.
  if (contains_any(q, kReleaseOrCurtain)) return std::nullopt;
  if (auto f = frame_of(q, hint)) return f;

  // The smaller start keeps the length below from wrapping round when the window begins after the
  // span.
  const std::size_t back_from = std::min(window.start.value, span.start.value);
  const auto pieces =
      cut_at_marks(text.substr(back_from, span.start.value - back_from), kSentenceMarks);
  int examined = 0;
  // Goes backwards from the nearest sentence, through two that are not blank at most.
  for (auto it = pieces.rbegin(); it != pieces.rend() && examined < 2; ++it) {
    const std::string_view s = it->text;
    if (text::is_blank(s)) continue;
    ++examined;
    // Ends only the backward search; the sentence after the span is still tried.
    if (is_divider_line(s) || contains_any(s, kReleaseOrCurtain)) break;
    const auto f = frame_of(s, hint);
    if (!f) continue;
    if (*f != ActionFrame::Controlled) return f;
    // Control must fall on someone the action may concern. With 张三 and 李四 as the pair, "附身在王五"
    // leaves 王五 after the skipped 在, so this sentence gives no frame and the search goes on to the
    // one before.
    const auto phrase = first_held(s, {"附身", "附在", "操控着", "操纵着"});
    if (!phrase) return f;
    const std::string_view after =
        skip_chars(s.substr(s.find(*phrase) + phrase->size()), U" 了在于");
    // The empty checks on a and b matter, as every text starts with an empty string.
    if (after.empty() ||
        std::ranges::any_of(std::array<std::string_view, 6>{"他", "她", "其", "那", "这", "某"},
                            [&](std::string_view w) { return after.starts_with(w); }) ||
        (!a.empty() && after.starts_with(a)) || (!b.empty() && after.starts_with(b)))
      return f;
  }

  const std::size_t end = std::min(window.end.value, text.size());
  // Both offsets are clamped to the end, so a span reaching past the window gives an empty text
  // instead of a bad range.
  std::string_view next =
      skip_chars(text.substr(std::min(span.end.value, end), end - std::min(span.end.value, end)),
                 U"“”\r 。？！");
  const auto sentences = cut_at_marks(next, kSentenceMarks);
  const std::string_view n = sentences.front().text;
  // A later sentence frames the action only when it looks back at it with one of these words.
  if (!contains_any(n, {"原来", "刚才", "方才", "适才"})) return std::nullopt;
  return frame_of(n, hint);
}

std::optional<ActionFrame> frame_in_extended_context(std::optional<ActionFrame> frame,
                                                     std::optional<std::string_view> extended,
                                                     text::ByteRange range, std::size_t window_end,
                                                     std::optional<ActionFrame> hint,
                                                     std::string_view a, std::string_view b) {
  if (frame) return frame;
  if (!extended || extended->size() < window_end) return std::nullopt;
  // Takes the extended text to end where the window ends, so offsets move by the difference in
  // length: with a window end of 300 and 500 bytes of context, 120–150 becomes 320–350. The size
  // test above keeps this subtraction from wrapping.
  const std::size_t shift = extended->size() - window_end;
  const text::ByteRange moved{{range.start.value + shift}, {range.end.value + shift}};
  // Holds back a range that ran past the window end, which has no place in the extended text.
  if (moved.end.value > extended->size()) return std::nullopt;
  // The whole extended text serves as the window, so sentences before the first window can now be
  // read.
  return detect_action_frame(*extended, moved, {{0}, {extended->size()}}, hint, a, b);
}

}  // namespace quillstead::ai::relations
