/*
 * Supplies the word and window tests that the relation checks build on. Nearly all of them are
 * substring searches over fixed phrase lists, so a phrase matches wherever its bytes occur, even
 * inside a longer word. Texts are cut at marks by one shared cutter, which the divider and clause
 * tests use, while the frame phrases go through a search that skips negated occurrences. The
 * functions keep no changing state, and the views they return point into the caller's text or the
 * phrase lists, so the caller's text must outlive them.
 */
#include "relation_scan/checks/text_tests.h"

#include <algorithm>

namespace quillstead::ai::relations {

const Phrases kClauseMarks = {"。", "！", "；", "？", "，", "\n", ".", "!", ";", "?", "：", ","};
// ASCII marks are left out here, so a full stop in 3.5 doesn't end a sentence; the back sets below
// do cut there.
const Phrases kSentenceMarks = {"。", "！", "？", "；", "\n"};
const Phrases kBackSentenceMarks = {"。", "！", "？", "；", "\n", ".", "!", "?", ";"};
const Phrases kBackClauseMarks = {"。", "！", "？", "；", "，", "\n", ".", "!", "?", ";", ","};
const Phrases kCommaMarks = {"，", ","};
const Phrases kQuoteMarks = {"“", "”", "「", "」", "『", "』", "\""};

// Order matters to first_held: 在他看来 stands before 看来, which it contains, so the longer phrase is
// the one reported.
const Phrases kHedgeWords = {"也许",     "或许",     "可能", "没准",   "未必", "说不定", "多半",
                             "大概",     "八成",     "恐怕", "似乎",   "好像", "我猜",   "他猜",
                             "她猜",     "猜测",     "猜想", "推测",   "推断", "料想",   "怀疑",
                             "在他看来", "在她看来", "觉得", "莫非",   "难道", "难不成", "如果",
                             "假如",     "若是",     "要是", "要不然", "看来"};

bool contains_any(std::string_view text, Phrases phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view p) { return contains(text, p); });
}

std::optional<std::string_view> first_held(std::string_view text, Phrases phrases) {
  for (std::string_view p : phrases)
    if (contains(text, p)) return p;
  return std::nullopt;
}

// Steps by whole characters, so a mark is only tried where a character starts. Empty pieces are
// kept, and there is always at least one piece: 甲。乙 gives 甲 at 0 and 乙 at 6, while a text ending
// in a mark gives an empty last piece.
std::vector<MarkPiece> cut_at_marks(std::string_view text, Phrases marks) {
  std::vector<MarkPiece> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t mark_len = 0;
    for (std::string_view m : marks) {
      if (text.substr(pos).starts_with(m)) {
        mark_len = m.size();
        break;
      }
    }
    if (mark_len > 0) {
      out.push_back({start, text.substr(start, pos - start)});
      pos += mark_len;
      start = pos;
      continue;
    }
    std::size_t next = pos;
    text::decode_utf8(text, next);
    pos = next;
  }
  out.push_back({start, text.substr(start)});
  return out;
}

// Counts characters but returns bytes: in 甲a, two characters back from 4 goes to 3 and then to 0.
std::size_t back_chars(std::string_view text, std::size_t at, std::size_t chars) {
  at = std::min(at, text.size());
  while (chars > 0 && at > 0) {
    --at;
    // Back over continuation bytes; the text's own check walks from its start.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    --chars;
  }
  return at;
}

std::size_t forward_chars(std::string_view text, std::size_t at, std::size_t chars) {
  while (chars > 0 && at < text.size()) {
    text::decode_utf8(text, at);
    --chars;
  }
  // Covers a start beyond the end, which skips the loop and would otherwise be returned unchanged.
  return std::min(at, text.size());
}

// Trimming comes first, so a line feed at either end does no harm while one inside refuses the
// text. Exactly `limit` characters still pass.
std::optional<std::string_view> valid_short_text(std::string_view text, std::size_t limit) {
  const std::string_view t = text::trim_white(text);
  if (t.empty()) return std::nullopt;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const char32_t cp = text::decode_utf8(t, pos);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::nullopt;
    if (++count > limit) return std::nullopt;
  }
  return t;
}

bool starts_with_hearsay(std::string_view text) {
  const std::string_view rest = drop_leading(text, [](char32_t cp) {
    return text::is_white_space(cp) || cp == U'"' || cp == U'“' || cp == U'「' || cp == U'『';
  });
  for (std::string_view p :
       {"据说", "据传", "听说", "传闻", "谣传", "有人说", "有传言说", "江湖传闻"})
    if (rest.starts_with(p)) return true;
  return false;
}

// A blank line is no divider, but a single dash is. Only the ends are trimmed, so *** counts and *
// * * doesn't.
bool is_divider_line(std::string_view line) {
  const std::string_view t = text::trim_white(line);
  if (t.empty()) return false;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const char32_t cp = text::decode_utf8(t, pos);
    switch (cp) {
      case U'*':
      case U'-':
      case U'_':
      case U'·':
      case U'—':
      case U'※':
      case U'＊':
      case U'－':
        break;
      default:
        return false;
    }
  }
  return true;
}

bool has_divider_line(std::string_view text) {
  for (const MarkPiece& line : cut_at_marks(text, {"\n"}))
    if (is_divider_line(line.text)) return true;
  return false;
}

bool pretended_intimacy(std::string_view text) {
  return contains_any(text, {"一厢情愿", "假装亲", "佯装亲", "装作亲", "故作亲", "假装很亲",
                             "假扮情侣", "扮成夫妻"});
}

bool fear_embrace(std::string_view text) {
  // Both a fear word and an embrace word are needed, in whichever order; either alone proves
  // nothing.
  return contains_any(text, {"吓得", "害怕", "惊恐", "惊惧"}) &&
         contains_any(text, {"抱住", "搂住", "抱紧", "搂紧", "扑进"});
}

text::ByteRange quote_window(std::string_view text, text::ByteRange quote) {
  return {{back_chars(text, quote.start.value, 180)}, {forward_chars(text, quote.end.value, 180)}};
}

// The paragraph is bounded by line feeds and the scene by divider lines, both held within the
// window. The view is cut only at its end, so offsets remain those of the full text. In 甲\n***\n乙
// with 乙 quoted at byte 8, the divider's line feed is at 7 and the scene starts at 8.
SceneTexts scene_window(std::string_view text, text::ByteRange quote, text::ByteRange window) {
  const std::size_t ws = window.start.value;
  const std::size_t we = window.end.value;
  const std::string_view inside = text.substr(0, we);

  std::size_t para_start = ws;
  // Without this test a quote at byte 0 would make start - 1 wrap round to the largest value.
  if (quote.start.value > ws) {
    const std::size_t nl = inside.rfind('\n', quote.start.value - 1);
    if (nl != std::string_view::npos && nl >= ws) para_start = nl + 1;
  }
  std::size_t para_end = inside.find('\n', quote.end.value);
  if (para_end == std::string_view::npos) para_end = we;
  // A quote that itself ends with a line feed ends its own paragraph.
  para_end = std::max(para_end, quote.end.value);

  // The scene: after the last divider line wholly before the quote, up to
  // the first divider line wholly after it.
  std::size_t scene_start = ws;
  std::size_t line_start = ws;
  while (line_start < quote.start.value) {
    std::size_t nl = inside.find('\n', line_start);
    if (nl == std::string_view::npos || nl >= quote.start.value) break;
    if (is_divider_line(inside.substr(line_start, nl - line_start))) scene_start = nl + 1;
    line_start = nl + 1;
  }
  std::size_t scene_end = we;
  std::size_t pos = inside.find('\n', quote.end.value);
  while (pos != std::string_view::npos && pos < we) {
    const std::size_t begin = pos + 1;
    std::size_t nl = inside.find('\n', begin);
    const std::size_t end = nl == std::string_view::npos ? we : nl;
    if (is_divider_line(inside.substr(begin, end - begin))) {
      // The scene stops where the divider line begins, so it keeps the line feed before it.
      scene_end = begin;
      break;
    }
    pos = nl;
  }
  return {{{para_start}, {para_end}}, {{scene_start}, {std::max(scene_end, quote.end.value)}}};
}

// The extra 1 steps over the line feed. A divider on the last line may have none, hence the
// clipping: a\n-- gives 5, cut to 4.
std::size_t after_last_divider(std::string_view text) {
  std::size_t after = 0;
  for (const MarkPiece& line : cut_at_marks(text, {"\n"})) {
    if (is_divider_line(line.text))
      after = std::min(text.size(), line.start + line.text.size() + 1);
  }
  return after;
}

std::optional<std::string> supporting_span_fits(std::string_view supporting,
                                                std::string_view text) {
  // The 1 counts the joining line feed, so the limit holds for the joined text.
  if (text::char_count(supporting) + 1 + text::char_count(text) > 720) return std::nullopt;
  if (has_divider_line(supporting) || has_divider_line(text)) return std::nullopt;
  std::string joined(supporting);
  joined += '\n';
  joined += text;
  return joined;
}

namespace {

Phrases frame_list(ActionFrame mode) {
  // Static, because copying an initializer_list doesn't copy its elements; those of a plain local
  // list would be gone on return.
  static const Phrases banter = {"打趣", "开玩笑", "笑骂", "拌嘴", "故意逗"};
  static const Phrases controlled = {"被操控",   "被操纵",   "被控制", "不受控制", "不由自主",
                                     "不听使唤", "夺去意识", "傀儡",   "借她的手", "借他的手",
                                     "操纵着",   "操控着",   "附身",   "附在"};
  static const Phrases coerced = {"被胁迫", "逼迫", "要挟", "被迫", "不得不", "不敢违抗"};
  static const Phrases staged = {"念台词",       "照着剧本", "按剧本", "演戏", "演给",
                                 "排好的一出戏", "排练",     "假扮",   "假装", "佯装",
                                 "装作",         "冒充",     "替身"};
  switch (mode) {
    case ActionFrame::Banter:
      return banter;
    case ActionFrame::Controlled:
      return controlled;
    case ActionFrame::Coerced:
      return coerced;
    case ActionFrame::Staged:
      return staged;
  }
  return banter;
}

// Only a negation directly before the phrase counts, with white space between them ignored: 并非在
// negates 演戏 in 并非在演戏.
bool negated_before(std::string_view text, std::size_t at) {
  const std::string_view head = text::trim_white_end(text.substr(0, at));
  for (std::string_view n : {"不是", "不是在", "并非", "并非在", "没有", "没有在", "没在", "未曾",
                             "不曾", "没被", "没有被", "未被"})
    if (head.ends_with(n)) return true;
  return false;
}

}  // namespace

// One occurrence without a negation is enough, so the search goes on past negated ones.
// Overlapping phrases are judged separately: in 没有被操控着, 被操控 follows 没有 and 操控着 follows 没有被, so
// both are negated and the answer is false.
bool frame_phrase_present(ActionFrame mode, std::string_view text) {
  for (std::string_view phrase : frame_list(mode)) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = text.find(phrase, from);
      if (at == std::string_view::npos) break;
      if (at == 0 || !negated_before(text, at)) return true;
      from = at + 1;
    }
  }
  return false;
}

// Banter counts as a hedge, and so do words of mere intent such as 本想, since neither shows that
// the act was carried out.
bool hedged_agency_text(std::string_view text) {
  return frame_phrase_present(ActionFrame::Banter, text) ||
         contains_any(text, {"听说", "据说", "传闻", "也许", "或许", "大概", "似乎", "仿佛", "本想",
                             "原想", "打算", "未曾做", "没有执行"});
}

bool control_signs(std::string_view text) {
  if (frame_phrase_present(ActionFrame::Controlled, text) ||
      frame_phrase_present(ActionFrame::Coerced, text))
    return true;
  if (contains_any(text, {"夺舍", "禁锢意识", "压制意识"})) return true;
  // These verbs can take other objects, so they count only beside a word for body or mind.
  if (contains_any(text, {"接管", "占据", "支配", "夺走", "夺取", "控制"}) &&
      contains_any(text, {"身体", "身躯", "躯体", "意识"}))
    return true;
  // Adds 身上 and 体内 to the pairs above, which already catch 控制 inside 控制权.
  if (contains(text, "控制权") && contains_any(text, {"身上", "体内", "身体", "身躯", "意识"}))
    return true;
  return contains_any(text, {"借", "透过", "通过"}) &&
         contains_any(text,
                      {"眼睛", "双眼", "视线", "嗓子", "喉咙", "声音", "躯体", "身体", "开口"});
}

std::size_t count_letters_or_digits(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size())
    if (text::is_letter_or_digit(text::decode_utf8(text, pos))) ++n;
  return n;
}

// Pronouns and other common words are refused because they would tie together almost any two
// texts.
bool link_in_both(std::string_view action, std::string_view basis, std::string_view link) {
  if (count_letters_or_digits(link) < 2) return false;
  for (std::string_view w :
       {"他们", "她们", "两人", "对方", "对手", "自己", "随后", "此时", "说话"})
    if (link == w) return false;
  return contains(action, link) && contains(basis, link);
}

// Each mark counts by itself, so ?! makes two; a semicolon isn't counted, though kSentenceMarks
// cuts there.
std::size_t count_sentence_marks(std::string_view span) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < span.size()) {
    const char32_t cp = text::decode_utf8(span, pos);
    if (cp == U'\n' || cp == U'!' || cp == U'.' || cp == U'?' || cp == U'。' || cp == U'！' ||
        cp == U'？')
      ++n;
  }
  return n;
}

bool mark_replaced(std::string_view text) {
  for (const MarkPiece& clause :
       cut_at_marks(text, {"。", "！", "？", "；", "，", "\n", ".", "!", ";", "?", "：", ","})) {
    const std::size_t ba = clause.text.find("把");
    const std::size_t jiang = clause.text.find("将");
    // npos is the largest value, so the minimum is the earlier of the two words, and npos only
    // when both are absent.
    const std::size_t at = std::min(ba, jiang);
    if (at == std::string_view::npos) continue;
    // Only the words from 把 or 将 onward are read: 他把纸符又贴在门上 counts as replaced, but 又把纸符贴在门上
    // doesn't, as its 又 comes too early.
    const std::string_view part = clause.text.substr(at);
    if (!contains_any(
            part, {"标记", "记号", "印记", "符记", "徽记", "符印", "封条", "标签", "纸符", "贴纸"}))
      continue;
    if (contains_any(part, {"重新贴", "贴回", "重贴", "粘回"})) return true;
    if (contains_any(part, {"再", "又", "另一", "重新"}) && contains_any(part, {"贴在", "拍在"}))
      return true;
  }
  return false;
}

}  // namespace quillstead::ai::relations
