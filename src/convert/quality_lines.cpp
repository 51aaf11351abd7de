/*
 * Checks screenplay lines for weak wording, unclear subjects, doubtful speaker names, overlong
 * speech and misplaced flashbacks. line_facts and scene_speakers work out each block's facts and
 * speaker beforehand; check_quality_line then reads them by the block's index, so both lists must
 * stay in step with the scene's blocks. LineState carries the close-up streak, voice-over count
 * and open flashbacks from one line to the next, which is why lines have to be checked in their
 * order. What is found goes to the caller's QualitySink with the line's index and the scene's id.
 */
#include "convert/quality_lines.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "convert/wording_checks.h"
#include "script/heading.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/byte_search.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::convert {
namespace {

using script::Block;
using script::BlockType;

constexpr auto kInnerThoughtWords =
    std::to_array<std::string_view>({"心想", "想到", "想起", "回想", "觉得", "意识到", "心里",
                                     "心中一动", "暗道", "暗暗记下", "仿佛"});
constexpr std::string_view kSubjectSeparators = "；？.;?!！。";
// Each character here must also stand in kSubjectSeparators: PictureWalk::run looks at this list
// only after that one has matched, so one missing there would never end a picture.
constexpr std::string_view kPictureSeparators = "；？！。";
constexpr std::string_view kSpokenSeparators = "!?…。！？";
constexpr std::size_t kLongLine = 80;

// Separators are dropped and empty pieces kept, so n separators give n + 1 pieces: "a。b。" gives
// "a", "b" and "". The pieces are views of `text` and last only as long as it does.
template <class IsSeparator>
std::vector<std::string_view> split_where(std::string_view text, IsSeparator is_separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    if (is_separator(text::decode_utf8_fast(text, at))) {
      out.push_back(text.substr(start, here - start));
      start = at;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// split_at_chars with the list read once.
std::vector<std::string_view> split_at(std::string_view text, const script::CharList& list) {
  return split_where(text, [&](char32_t c) { return list.has(c); });
}

// The pieces split_at would return, handed to `piece` in place until it
// answers false.
template <class Piece>
void each_piece(std::string_view text, const script::CharList& list, Piece piece) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    if (list.has(text::decode_utf8_fast(text, at))) {
      if (!piece(text.substr(start, here - start))) return;
      start = at;
    }
  }
  // The rest after the last separator is handed over even when empty; its answer no longer
  // matters.
  piece(text.substr(start));
}

// Not white space: past U+3000 no character is.
inline bool is_visible(char32_t c) { return c > 0x3000 || !text::is_white_space(c); }

struct Findings {
  const SceneView& scene;
  std::size_t index;
  QualitySink& out;
  // The message may be a view of a temporary string, as in check_speaker, so it is good only for
  // the length of this call.
  void add(std::string_view message, bool serious = false) {
    out.add({index, scene.scene.id, message, serious});
  }
};

// Names are compared by character: in UTF-8 one replaced Chinese character would differ in up to
// three bytes.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out += text::decode_utf8(text, at);
  return out;
}

// One character replaced, inserted or deleted turns `a` into `b` (a != b).
bool one_edit_apart(const std::u32string& a, const std::u32string& b) {
  // Strips the common front and back and looks at what is left. 张三丰 and 张三峰 share a front of 2 and
  // leave one character each; 李四 and 李小四 share one at each end and leave none and one.
  const auto& shorter = a.size() <= b.size() ? a : b;
  const auto& longer = a.size() <= b.size() ? b : a;
  if (longer.size() - shorter.size() > 1) return false;
  std::size_t front = 0;
  while (front < shorter.size() && shorter[front] == longer[front]) ++front;
  std::size_t back = 0;
  // The back may not reach into the front already counted. For "aa" and "aaa" the front takes both
  // characters; counting a back as well would make the subtraction below wrap around.
  while (back < shorter.size() - front &&
         shorter[shorter.size() - 1 - back] == longer[longer.size() - 1 - back])
    ++back;
  // What is left between the common ends: one character on each side when
  // replaced, none and one when inserted.
  return shorter.size() - front - back <= 1 && longer.size() - front - back == 1;
}

// The text the picture checks read, and whether all its sentences count.
struct ScanText {
  std::string_view text;
  bool every_sentence = false;
};

// None means the line holds no picture to check, as for speech and transitions.
std::optional<ScanText> scan_text(const Block& block) {
  if (block.type == BlockType::Plain || block.type == BlockType::Action)
    return ScanText{block.text, false};
  if (block.type != BlockType::Flash) return std::nullopt;
  const auto marker = script::parse_marker_line(block.text);
  if (!marker) return std::nullopt;
  if (marker->label.starts_with("闪回")) return ScanText{marker->text, true};
  // A 闪出 line counts only when text follows its marker and the line does not itself open with 【.
  if (marker->label == "闪出" && !text::is_blank(marker->text) && !block.text.starts_with("【"))
    return ScanText{marker->text, true};
  return std::nullopt;
}

void add_opening(Opening opening, Findings& f) {
  if (opening == Opening::Pronoun)
    f.add("画面主语用了他、她或它，请写明人物或物件", true);
  else if (opening == Opening::NoSubject)
    f.add("画面句子缺少主语，请补出人物或物件");
}

// Adds one finding at most. A pronoun outranks a missing subject, so the first one ends the walk,
// while a missing subject is only noted because a later sentence may still open with a pronoun.
void check_subject(const ScanText& scan, Findings& f) {
  bool missing = false;
  static const script::CharList separators(kSubjectSeparators);
  bool pronoun = false;
  each_piece(scan.text, separators, [&](std::string_view sentence) {
    if (text::is_blank(sentence)) return true;
    const auto stripped = screenplay::strip_line_marks(sentence);
    if (starts_with_pronoun(stripped)) {
      pronoun = true;
      return false;
    }
    if (script::starts_with_action_opening(stripped)) missing = true;
    // Without every_sentence, the first sentence that is not blank settles the matter.
    return scan.every_sentence;
  });
  add_opening(pronoun ? Opening::Pronoun : missing ? Opening::NoSubject : Opening::Other, f);
}

void check_picture(const Block& block, Findings& f) {
  const auto scan = scan_text(block);
  if (!scan) return;
  if (block.type == BlockType::Flash)
    check_subject(*scan, f);
  else
    add_opening(f.scene.facts[f.index].opening, f);
  // The inner-thought words and the speech verbs found in one pass.
  static const text::AnyWord kWords({kInnerThoughtWords, script::speech_verbs()});
  // One bit for each list in the order given to kWords: 1 for the inner-thought words, 2 for the
  // speech verbs. Reordering the lists would swap the meaning of the tests below.
  const auto lists = kWords.lists_in(scan->text);
  if (lists & 1) f.add("心理描写可用神态、动作、闪回或 VO");
  switch (script_word_check(scan->text, (lists & 2) != 0)) {
    case SpeechInNarration::Direct:
      f.add("人物说的话请写成对白行", true);
      break;
    case SpeechInNarration::Reported:
      f.add("转述的话可改成对白");
      break;
    case SpeechInNarration::None:
      break;
  }
}

bool cast_lists(const QualityContext& context, const script::Scene& scene,
                const std::string& name) {
  return std::ranges::any_of(scene.cast, [&](const script::CastRef& ref) {
    if (const auto* id = std::get_if<std::int64_t>(&ref)) {
      // A cast entry is either a card's id or a bare name. An id without a known name matches
      // nobody.
      const auto card = context.person_names.find(*id);
      return card != context.person_names.end() && card->second == name;
    }
    return std::get<std::string>(ref) == name;
  });
}

// Adds one finding at most, the first that applies: a merged name, a name close to one card, or a
// speaker absent from the scene's cast.
void check_speaker(const QualityContext& context, const EpisodeNames& names,
                   const std::string& speaker, Findings& f) {
  const auto merge = std::ranges::find_if(context.merges, [&](const screenplay::Merge& m) {
    return std::ranges::find(m.from, speaker) != m.from.end();
  });
  if (merge != context.merges.end() && merge->into != speaker) {
    f.add("已合并的人物名「" + speaker + "」，建议使用「" + merge->into + "」");
    return;
  }
  // A speaker with a card of exactly this name passes without a look at the scene's cast.
  if (names.card_set.contains(speaker)) return;
  const auto spoken = code_points(speaker);
  // One-character names are left out on both sides, since any two different ones are a single edit
  // apart.
  if (spoken.size() >= 2) {
    const std::u32string* similar = nullptr;
    std::size_t count = 0;
    for (const auto& card : names.cards) {
      if (card.size() < 2 || card == spoken || !one_edit_apart(spoken, card)) continue;
      similar = &card;
      ++count;
    }
    // Only a single near card is worth suggesting. With cards 张三丰 and 张三风, the speaker 张三峰 is near
    // both, so count is 2 and the cast check decides instead.
    if (count == 1) {
      std::string name;
      for (const char32_t c : *similar) text::append_utf8(name, c);
      f.add("人名「" + speaker + "」与「" + name + "」相近，请核对");
      return;
    }
  }
  if (!cast_lists(context, f.scene.scene, speaker)) f.add("对白人物未列入本场人物");
}

// The spoken words' plain runs joined, as spoken_text joins a parsed line's
// parts: a view of the line while there is only one.
std::string_view spoken_words(std::string_view line, const script::SpeakerView& speaker,
                              std::string& scratch) {
  // colon holds the byte offset and byte length of the colon, so their sum is where the speech
  // starts. Without a colon there are no spoken words.
  if (!speaker.colon) return {};
  const std::string_view spoken = line.substr(speaker.colon->first + speaker.colon->second);
  std::string_view only;
  std::size_t pieces = 0;
  script::for_each_parenthetical(spoken, [&](const script::ParenRun& run) {
    if (run.bracketed) return;
    const std::string_view piece = spoken.substr(run.start, run.end - run.start);
    if (pieces == 0) {
      only = piece;
    } else {
      // The second piece is the first that needs copying: runs "好" and "走" around a bracketed one
      // become "好走" in scratch. The result may therefore point into `line` or into `scratch`, and
      // both must outlive it.
      if (pieces == 1) scratch.assign(only);
      scratch += piece;
    }
    ++pieces;
  });
  return pieces > 1 ? std::string_view(scratch) : only;
}

// Commas do not end a sentence here, so clauses joined by them are measured together.
void check_dialogue_length(std::string_view spoken, Findings& f) {
  std::int64_t longest = 0;
  bool very_long = false;
  static const script::CharList separators(kSpokenSeparators);
  // Each sentence's characters and visible ones counted in the walk that
  // finds where it ends.
  std::int64_t visible = 0;
  std::size_t chars = 0;
  const auto end_sentence = [&] {
    longest = std::max(longest, visible);
    // 36 characters or more is "over 35". White space counts here but not in `visible`.
    very_long = very_long || chars >= 36;
    visible = 0;
    chars = 0;
  };
  for (std::size_t at = 0; at < spoken.size();) {
    const char32_t c = text::decode_utf8_fast(spoken, at);
    if (separators.has(c)) {
      end_sentence();
      continue;
    }
    ++chars;
    visible += is_visible(c);
  }
  // The last sentence may have no separator after it and is closed here.
  end_sentence();
  // The visible count decides whether anything is reported, the full count how serious it is: 21
  // visible characters give the milder message, and a sentence of 36 characters turns it into the
  // serious one.
  if (longest <= 20) return;
  if (very_long)
    f.add("台词单句超过 35 字", true);
  else
    f.add("台词单句超过 20 字");
}

void check_speech(const QualityContext& context, const EpisodeNames& names, const Block& block,
                  LineState& state, Findings& f) {
  const auto& speaker = f.scene.speakers[f.index].view;
  const std::string name(speaker.name);
  // While the protagonist is not known, every VO line is counted.
  if (speaker.voice == "VO" && (!context.protagonist || name == *context.protagonist))
    ++state.voice_overs;
  check_speaker(context, names, name, f);
  // Declared here because the view from spoken_words may point into it.
  std::string joined;
  check_dialogue_length(spoken_words(block.text, speaker, joined), f);
}

void check_flash(const QualityContext& context, const Block& block, LineState& state, Findings& f) {
  // 闪回 takes 6 bytes in UTF-8, so a longer label has something after it. That rest is looked up as
  // a scene number: 闪回3-2 asks for "3-2".
  if (const auto marker = script::parse_marker_line(block.text);
      marker && marker->label.starts_with("闪回") && marker->label.size() > 6) {
    const auto reference = marker->label.substr(std::string_view("闪回").size());
    if (!context.scene_numbers.contains(reference)) f.add("闪回引用的场号不存在");
  }
  // Called for every flash line, whatever was found above, because state.flashes has to follow all
  // the markers.
  if (auto message = script::track_flash_marker(state.flashes, block.text))
    f.add(std::move(*message));
}

// The longest listed name the sentence begins with; empty for none.
std::string_view opening_subject(const std::vector<std::string>& cast, std::string_view sentence) {
  std::string_view best;
  std::size_t best_chars = 0;
  for (const auto& name : cast) {
    if (name.empty() || !sentence.starts_with(name)) continue;
    const auto chars = text::char_count(name);
    // The longest name wins so that 小王 does not stand in for 小王子. The result is a view of the
    // cast's string, not of the sentence.
    if (chars > best_chars) {
      best = name;
      best_chars = chars;
    }
  }
  return best;
}

// True when the sentence adds no new picture. The test for an empty subject is needed because
// every sentence starts with an empty string, which would make any sentence a continuation.
bool continues_picture(std::string_view sentence, std::string_view subject) {
  return text::is_blank(sentence) || starts_with_pronoun(sentence) ||
         script::starts_with_action_opening(sentence) || sentence.starts_with("头顶") ||
         (!subject.empty() && sentence.starts_with(subject));
}

void check_picture_line(const Block& block, Findings& f) {
  // The messages below spell out 80, so a changed limit must stop the build until they change as
  // well. A line of exactly 80 characters passes; 81 is reported.
  static_assert(kLongLine == 80);
  const bool plain = block.type == BlockType::Plain;
  const LineFacts& facts = f.scene.facts[f.index];
  if (facts.chars > kLongLine) f.add(plain ? "普通行超过 80 字" : "动作行超过 80 字");
  if (facts.several) f.add(plain ? "一个普通行有多个画面" : "一个动作行有多个画面");
  if (facts.time_jump) f.add("时间跳跃可用 [字幕] 加镜头");
}

// A plain or action line walked once for every fact: its characters
// counted, its sentences split for the subject check and for a second
// picture (each piece's marks stripped once where both splits share it) and
// its time jump and close-up looked for.
class PictureWalk {
 public:
  // Keeps a view of the text and a reference to the cast, so both must outlive the walk.
  PictureWalk(std::string_view text, const std::vector<std::string>& cast)
      : text_(text), cast_(cast) {}

  // Meant for one call per object, as the positions and facts are not reset.
  LineFacts run() {
    static const script::CharList subject_ends(kSubjectSeparators);
    static const script::CharList picture_ends(kPictureSeparators);
    script::TimeJumpScan jump;
    char32_t last = 0;
    // The count goes up in the loop header so that the `continue` below does not skip it;
    // separators count as characters too.
    for (std::size_t at = 0; at < text_.size(); ++out_.chars) {
      const std::size_t here = at;
      const char32_t c = text::decode_utf8_fast(text_, at);
      out_.visible += is_visible(c);
      jump.step(text_, here, c);
      out_.close_up = out_.close_up || (c == U'写' && last == U'特');
      last = c;
      // Every end of a picture sentence ends a subject sentence too.
      if (!subject_ends.has(c)) continue;
      // The subject comes first because picture_sentence may reuse the text it has just stripped.
      subject_sentence(here, at);
      if (picture_ends.has(c)) picture_sentence(here, at);
    }
    // The text after the last separator is a sentence as well, possibly an empty one.
    subject_sentence(text_.size(), text_.size());
    picture_sentence(text_.size(), text_.size());
    out_.time_jump = jump.found();
    return out_;
  }

 private:
  // `end`: where the sentence's separator starts; `next`: where it ends.
  void subject_sentence(std::size_t end, std::size_t next) {
    if (subject_done_) return;
    const std::string_view sentence = text_.substr(subject_start_, end - subject_start_);
    // A blank sentence does not settle the opening; the search moves on to the one after it.
    if (text::is_blank(sentence)) {
      subject_start_ = next;
      return;
    }
    subject_done_ = true;
    stripped_start_ = subject_start_;
    stripped_end_ = end;
    stripped_ = screenplay::strip_line_marks(sentence);
    if (starts_with_pronoun(stripped_))
      out_.opening = Opening::Pronoun;
    else if (script::starts_with_action_opening(stripped_))
      out_.opening = Opening::NoSubject;
  }

  void picture_sentence(std::size_t end, std::size_t next) {
    // Picture sentences can span several subject sentences: "A.B。" ends a subject at the full stop
    // but a picture only at 。, so the ranges differ and the piece is stripped afresh.
    const std::size_t start = picture_start_;
    picture_start_ = next;
    if (out_.several) return;
    const std::string_view stripped =
        start == stripped_start_ && end == stripped_end_
            ? stripped_
            : screenplay::strip_line_marks(text_.substr(start, end - start));
    // The first sentence that is not blank sets the subject the later ones are held against. With
    // 林川 in the cast, "林川推门。林川坐下。" stays one picture because the second sentence begins with the
    // same name.
    if (!opened_) {
      if (text::is_blank(stripped)) return;
      opened_ = true;
      subject_ = opening_subject(cast_, stripped);
      return;
    }
    out_.several = !continues_picture(stripped, subject_);
  }

  std::string_view text_;
  const std::vector<std::string>& cast_;
  LineFacts out_;
  std::size_t subject_start_ = 0;
  bool subject_done_ = false;
  // npos matches no real range, so nothing is reused before a subject sentence has been stripped.
  std::size_t stripped_start_ = std::string_view::npos;  // of the subject sentence stripped
  std::size_t stripped_end_ = std::string_view::npos;
  std::string_view stripped_;
  std::size_t picture_start_ = 0;
  bool opened_ = false;
  std::string_view subject_;
};

}  // namespace

// Two cards with the same name give one entry. check_speaker relies on this: a doubled name would
// count as two near cards and hide the suggestion.
EpisodeNames episode_names(const screenplay::NamesById& person_names) {
  EpisodeNames out;
  for (const auto& [id, name] : person_names)
    if (out.card_set.insert(name).second) out.cards.push_back(code_points(name));
  return out;
}

// Only plain and action lines get the full walk. For other types just `visible` and `close_up` are
// set, and the remaining facts keep their defaults.
LineFacts line_facts(const Block& block, const std::vector<std::string>& resolved_cast) {
  if (block.type == BlockType::Plain || block.type == BlockType::Action)
    return PictureWalk(block.text, resolved_cast).run();
  LineFacts out;
  out.visible = text::count_visible_chars(block.text);
  out.close_up = text::find_bytes(block.text, "特写") != std::string_view::npos;
  return out;
}

std::vector<SceneSpeaker> scene_speakers(const script::Scene& scene) {
  // Sized before the loop, so entries stay put while each view is made with its own entry's
  // scratch. Blocks that are not speech keep an empty entry, which holds the indexes in step.
  std::vector<SceneSpeaker> out(scene.blocks.size());
  for (std::size_t i = 0; i < scene.blocks.size(); ++i)
    if (scene.blocks[i].type == BlockType::Speech)
      out[i].view = script::view_speaker(scene.blocks[i].text, out[i].scratch);
  return out;
}

// Reads the separator list anew on each call; the pieces are views of `text`.
std::vector<std::string_view> split_at_chars(std::string_view text, std::string_view separators) {
  return split_at(text, script::CharList(separators));
}

void check_quality_line(const QualityContext& context, const EpisodeNames& names,
                        const SceneView& scene, LineState& state, std::size_t index,
                        QualitySink& out) {
  const Block& block = scene.scene.blocks[index];
  Findings f{scene, index, out};
  if (scene.facts[index].close_up) {
    // Reported once per streak, at its third line: a fourth or fifth close-up adds nothing, and
    // any line without one starts the count again.
    if (++state.close_ups == 3) f.add("连续三行特写");
  } else {
    state.close_ups = 0;
  }
  // Called for every type; scan_text turns away those without a picture.
  check_picture(block, f);
  switch (block.type) {
    case BlockType::Speech:
      check_speech(context, names, block, state, f);
      break;
    case BlockType::Flash:
      check_flash(context, block, state, f);
      break;
    case BlockType::Plain:
    case BlockType::Action:
      check_picture_line(block, f);
      break;
    case BlockType::Transition:
      break;
  }
}

}  // namespace quillstead::convert
