/*
 * Checks a model's JSON answer for one scene and turns it into a heading, cast names and script
 * units. parse_script_reply reads the JSON into plain records, then renders the blocks one by one
 * into a text line and its record. The lines go through rebuild_script_lines, which merges cues
 * with the lines spoken under them, and script_scene_blocks turns the result into units. The first
 * failed check ends the work with an error, so a caller gets a whole scene or none.
 */
#include "script/scene_reply.h"

#include <array>
#include <optional>
#include <utility>

#include "json/fields.h"
#include "json/parse.h"
#include "script/heading.h"
#include "script/rebuild.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/utf8.h"

namespace quillstead::script {

namespace {

// In the same order as kBlockKinds, because read_block_kind casts the index of the matching name
// to this type.
enum class BlockKind {
  Plain,
  Action,
  Speech,
  Flash,
  Marker,
  Transition,
  Character,
  Parenthetical,
  Dialogue
};

// One record for the fields of all block kinds. Speech reads name, cue and voice; a character
// block name and modifier; a marker kind and ref; a flash its mode. A field that the block's kind
// does not use is ignored.
struct ReplyBlock {
  BlockKind type = BlockKind::Plain;
  std::optional<std::string> text;
  std::optional<std::string> name;
  std::optional<std::string> modifier;
  std::optional<std::string> voice;
  std::optional<std::string> cue;
  std::optional<std::string> mode;
  std::optional<std::string> kind;
  std::optional<std::string> ref;
  std::optional<std::uint64_t> source_para;
};

struct SceneReply {
  ReplyHeading heading;
  // Kept as raw JSON so that a cast of the wrong shape does not fail the reply; parse_script_reply
  // picks out the strings.
  json::Json cast;
  std::vector<ReplyBlock> blocks;
};

constexpr std::string_view kFieldError = "返回字段缺失或类型不符";
constexpr std::string_view kShape = "场景标题或剧本块格式有误";
constexpr std::string_view kOutside = "剧本块引用了场景之外的段落";
constexpr std::string_view kVoice = "对白的声音标记请用 inner 或 off";
constexpr std::string_view kSpeech = "对白缺少有效的角色名、提示或文字";
constexpr std::string_view kMarkerKind = "无法识别标记种类";
constexpr std::string_view kReference = "闪回引用请写集号-场号";
constexpr std::string_view kMarkerText = "标记文字过长";
constexpr std::string_view kFlashMode = "闪回的 mode 只能用 in 或 out";
constexpr std::string_view kBlockText = "剧本块缺少有效文字";
constexpr std::string_view kNothingToShoot = "场景缺少可拍的动作或对白";
// Counts the blocks of the reply as received, before cues are merged.
constexpr std::size_t kMaxBlocks = 320;
constexpr std::size_t kMaxText = 2500;

constexpr std::array<std::string_view, 9> kBlockKinds = {"plain",     "action",        "speech",
                                                         "flash",     "marker",        "transition",
                                                         "character", "parenthetical", "dialogue"};

std::expected<BlockKind, std::string> read_block_kind(const json::Json& v) {
  if (!v.is_string()) return std::unexpected(json::unexpected_value_text(v, "a string", false));
  for (std::size_t i = 0; i < kBlockKinds.size(); ++i)
    if (v.get_ref<const std::string&>() == kBlockKinds[i]) return static_cast<BlockKind>(i);
  return std::unexpected("unknown variant");
}

std::expected<ReplyHeading, std::string> read_heading(const json::Json& v) {
  // Handled ahead of read_record, which is given a minimum sequence length of 1: an empty array
  // stands for an empty heading.
  if (v.is_array() && v.empty()) return ReplyHeading{};
  static const json::Field<ReplyHeading> kFields[] = {
      json::optional_field<&ReplyHeading::int_ext>("intExt"),
      json::optional_field<&ReplyHeading::location>("location"),
      json::optional_field<&ReplyHeading::time_of_day>("timeOfDay"),
  };
  return json::read_record<ReplyHeading>(v, "struct ReplyHeading", kFields,
                                         {.closed = false, .sequence = true, .min_sequence = 1});
}

std::expected<std::vector<ReplyBlock>, std::string> read_blocks(const json::Json& v) {
  using B = ReplyBlock;
  static const json::Field<B> kFields[] = {
      json::field_with<&B::type>("type", read_block_kind),
      json::field<&B::text>("text"),
      json::field<&B::name>("name"),
      json::field<&B::modifier>("modifier"),
      json::field<&B::voice>("voice"),
      json::field<&B::cue>("cue"),
      json::field<&B::mode>("mode"),
      json::field<&B::kind>("kind"),
      json::field<&B::ref>("ref"),
      json::field<&B::source_para>("sourcePara"),
  };
  return json::read_records<B>(v, "struct ReplyBlock", kFields,
                               {.closed = false, .sequence = true, .min_sequence = 1});
}

template <class R>
json::Field<R> absent_allowed(json::Field<R> f) {
  // Without the key the heading keeps its default, empty fields, which heading_in_form accepts.
  f.required = false;
  return f;
}

std::expected<SceneReply, std::string> read_reply(const json::Json& v) {
  static const json::Field<SceneReply> kFields[] = {
      absent_allowed(json::field_with<&SceneReply::heading>("heading", read_heading)),
      json::optional_field<&SceneReply::cast>("cast"),
      json::field_with<&SceneReply::blocks>("blocks", read_blocks),
  };
  return json::read_record<SceneReply>(v, "struct SceneReply", kFields,
                                       {.closed = false, .sequence = true});
}

std::unexpected<ReplyError> invalid(std::string_view message) {
  return std::unexpected(ReplyError{ReplyError::Kind::Invalid, std::string(message)});
}

// An absent field and a blank one both come out as an empty string, so callers need a single test.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(text::trim_white(*text)) : std::string();
}

bool is_int_ext(std::string_view text) {
  return text == "内" || text == "外" || text == "内外" || text == "内/外";
}

bool is_scene_ref(std::string_view ref) {
  const auto dash = ref.find('-');
  // Digits are needed on both sides of the first dash. "3-12" passes; "3-" fails here, and "1-2-3"
  // fails below because its second part holds another dash.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == ref.size()) return false;
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(ref.substr(0, dash)) && digits(ref.substr(dash + 1));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One pair of enclosing brackets taken off a cue or modifier.
std::string unbracketed(std::string text) {
  // A full-width bracket is 3 bytes in UTF-8, so a pair takes 6 and "（）" becomes empty.
  // render_speaker writes brackets of its own, and leaving these on would double them.
  if (text.size() > 5 && text.starts_with("（") && text.ends_with("）"))
    return text.substr(3, text.size() - 6);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    return text.substr(1, text.size() - 2);
  return text;
}

// A character block's two-letter modifiers read the other way round.
std::optional<std::string> character_mark(const std::string& paren) {
  if (paren.size() == 2 && is_ascii_letter(paren[0]) && is_ascii_letter(paren[1])) {
    std::string lower;
    // Setting bit 0x20 lowers an ASCII letter; the test above has let nothing else through. "OS"
    // comes back as "VO", and "VO" or "OV" as "OS".
    for (char c : paren) lower += static_cast<char>(c | 0x20);
    if (lower == "os") return "VO";
    if (lower == "vo" || lower == "ov") return "OS";
  }
  return voice_from_mark(paren);
}

struct Line {
  std::string text;
  ScriptLine record;
};

// Builds "name（note and mark）：text" for speech, and the part before the colon for a character
// block. The note comes from the cue in speech and from the modifier in a character block.
std::expected<Line, ReplyError> render_speaker(const ReplyBlock& block, std::string text,
                                               const std::vector<ScenePerson>& people,
                                               ScriptLine record) {
  const bool speech = block.type == BlockKind::Speech;
  std::string paren = unbracketed(trimmed(speech ? block.cue : block.modifier));
  std::optional<std::string> mark;
  if (speech) {
    const std::string voice = trimmed(block.voice);
    if (!voice.empty()) {
      mark = voice_from_mark(voice);
      // A voice that is given but not recognised is an error, whereas a character's unrecognised
      // modifier stays as the note.
      if (!mark) return invalid(kVoice);
    }
  } else if (!paren.empty()) {
    mark = character_mark(paren);
    // The modifier was the mark itself, so it is cleared to keep it from being written twice.
    if (mark) paren.clear();
  }
  std::string name = trimmed(block.name);
  // Brackets and colons separate the parts of a speech line, so a name holding one could not be
  // told from the note or the text when the line is parsed again.
  const bool name_ok = is_single_line(name, 100) &&
                       name.find_first_of(":()") == std::string::npos &&
                       name.find("：") == std::string::npos &&
                       name.find("（") == std::string::npos && name.find("）") == std::string::npos;
  if (!name_ok || (!paren.empty() && !is_single_line(paren, 60)) ||
      (speech && !is_single_line(text, kMaxText)))
    return invalid(kSpeech);
  // A full name or an alias that only one person has is replaced by the person's name, with the id
  // recorded. Other speakers keep the name as written and get no id.
  if (const auto* person = find_scene_person(people, name)) {
    name = person->name;
    record.e = person->id;
  }
  std::string line = name;
  if (paren.empty() && !mark)
    line += "：";
  else
    line += "（" + paren + mark.value_or("") + "）：";
  line += text;
  // rebuild_script_lines puts a colon after a cue itself, so this one is cut off, along with any
  // text the block had.
  if (!speech) line.resize(line.find("："));
  record.k = speech ? LineKind::Speech : LineKind::Cue;
  return Line{std::move(line), std::move(record)};
}

std::expected<Line, ReplyError> render_marker(const ReplyBlock& block, std::string text,
                                              ScriptLine record) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels = {{
      {"screen", "画面"},
      {"video", "画面"},
      {"return", "切回"},
      {"caption", "字幕"},
      {"flashout", "闪出"},
      {"flashback", "闪回"},
  }};
  std::string label;
  for (const auto& [kind, text_label] : kLabels)
    if (block.kind && *block.kind == kind) label = text_label;
  // Also catches a missing kind, so the kind can be read without a test below.
  if (label.empty()) return invalid(kMarkerKind);
  if (*block.kind == "flashback") {
    const std::string ref = block.ref.value_or("");
    // The reference is optional. "3-12" makes the label 闪回3-12; an empty one leaves it as 闪回.
    if (!ref.empty() && !is_scene_ref(ref)) return invalid(kReference);
    label += ref;
  }
  // Empty text is allowed for a marker. The limit counts characters, not bytes.
  if (text.find_first_of("\r\n") != std::string::npos || text::char_count(text) > kMaxText)
    return invalid(kMarkerText);
  // The model may have written the marker into the text as well.
  if (auto repeated = parse_marker_line(text); repeated && repeated->label == label)
    text = std::string(repeated->text);
  record.k = LineKind::Flash;
  return Line{"[" + label + "]：" + text, std::move(record)};
}

std::expected<Line, ReplyError> render_block(const ReplyBlock& block,
                                             const std::vector<SourceParagraph>& paragraphs,
                                             const std::vector<ScenePerson>& people) {
  ScriptLine record;
  if (block.source_para) {
    // The first paragraph with the number supplies the source span. A number outside the given
    // paragraphs rejects the whole reply, not just this block.
    const SourceParagraph* found = nullptr;
    for (const auto& para : paragraphs)
      if (para.number == *block.source_para) {
        found = &para;
        break;
      }
    if (!found) return invalid(kOutside);
    record.src = found->span;
  }
  std::string text = trimmed(block.text);
  if (block.type == BlockKind::Plain || block.type == BlockKind::Action) {
    // Takes off leading triangles, however many; both kinds are 3 bytes in UTF-8. "▲▲ 他起身" becomes
    // "他起身".
    std::string_view rest = text;
    while (rest.starts_with("▲") || rest.starts_with("△")) rest.remove_prefix(3);
    text = std::string(text::trim_white(rest));
  }
  // Copies, because the cases below still use the text and the record.
  std::expected<Line, ReplyError> line = Line{text, record};
  switch (block.type) {
    case BlockKind::Speech:
    case BlockKind::Character:
      line = render_speaker(block, std::move(text), people, std::move(record));
      break;
    case BlockKind::Marker:
      line = render_marker(block, std::move(text), std::move(record));
      break;
    case BlockKind::Flash: {
      // A flash may have no text, as its label says enough by itself.
      if (!text.empty() && !is_single_line(text, kMaxText)) return invalid(kBlockText);
      const std::string mode = block.mode.value_or("");
      if (mode != "in" && mode != "out") return invalid(kFlashMode);
      record.k = LineKind::Flash;
      line = Line{(mode == "in" ? "[闪回]：" : "[切回]：") + text, std::move(record)};
      break;
    }
    case BlockKind::Plain:
    case BlockKind::Action:
      // Checked after the triangles are gone, so they do not count towards the length.
      if (!is_single_line(text, kMaxText)) return invalid(kBlockText);
      record.k = block.type == BlockKind::Plain ? LineKind::Plain : LineKind::Action;
      // A marker written as an ordinary line becomes a flash line with the label in square
      // brackets, the form the marker and flash blocks also produce.
      if (auto marker = parse_marker_line(text)) {
        std::string label(marker->label);
        if (label == "闪出" && text.starts_with("【")) label = "切回";
        record.k = LineKind::Flash;
        line = Line{"[" + label + "]：" + std::string(marker->text), std::move(record)};
      } else {
        line = Line{std::move(text), std::move(record)};
      }
      break;
    case BlockKind::Transition:
    case BlockKind::Parenthetical:
    case BlockKind::Dialogue:
      if (!is_single_line(text, kMaxText)) return invalid(kBlockText);
      // Parenthetical and dialogue lines stay separate here; rebuild_script_lines joins them to a
      // preceding cue or turns them into actions.
      record.k = block.type == BlockKind::Transition      ? LineKind::Transition
                 : block.type == BlockKind::Parenthetical ? LineKind::Parenthetical
                                                          : LineKind::Dialogue;
      line = Line{std::move(text), std::move(record)};
      break;
  }
  // Set last, since the card id may be added while the speaker is rendered. rebuild_script_lines
  // keeps the source of a stray parenthetical or dialogue only if this is true.
  if (line) line->record.detail = line->record.e || line->record.src;
  return line;
}

bool heading_in_form(const ReplyHeading& heading) {
  // Empty parts pass, since the model may leave out the heading. The time may be any short line
  // here, not just the three that parse_scene_slug knows.
  return (heading.int_ext.empty() || is_int_ext(heading.int_ext)) &&
         (heading.location.empty() || is_single_line(heading.location, 120)) &&
         (heading.time_of_day.empty() || is_single_line(heading.time_of_day, 40));
}

// A transition never counts, and a speech counts only for words outside its brackets: "林：（低声）"
// alone leaves nothing to shoot. The other types count whatever their text.
bool can_be_shot(const SceneUnit& unit) {
  if (unit.type == BlockType::Transition) return false;
  if (unit.type != BlockType::Speech) return true;
  std::string spoken;
  for (const auto& part : parse_speech_line(unit.text).parts)
    if (!part.bracketed) spoken += part.text;
  return !text::is_blank(spoken);
}

}  // namespace

ReplyError reply_field_error(DecodeError error) {
  // Separates an answer that is JSON with wrong fields, which gets a message, from one that is not
  // valid JSON, which gets an empty one.
  if (error.data) return {ReplyError::Kind::Invalid, std::string(kFieldError)};
  return {ReplyError::Kind::BadJson, {}};
}

std::expected<WrittenScene, ReplyError> parse_script_reply(
    std::string_view answer, const std::vector<SourceParagraph>& paragraphs,
    const std::vector<ScenePerson>& people) {
  auto value = json::parse_strict(answer);
  // A key given twice is the one data error the parser itself finds.
  if (!value)
    return std::unexpected(reply_field_error({value.error().starts_with("duplicate field")}));
  auto reply = read_reply(*value);
  // The reader's own message is dropped; the caller sees the general field error.
  if (!reply) return std::unexpected(reply_field_error({true}));

  WrittenScene scene;
  scene.heading = reply->heading;
  // A cast that is not an array gives no names, and items that are not strings are skipped. The
  // names are passed on as written, neither resolved nor freed of repeats.
  if (reply->cast.is_array())
    for (const auto& name : reply->cast)
      if (name.is_string()) scene.cast.push_back(name.get<std::string>());
  if (!heading_in_form(scene.heading) || reply->blocks.empty() || reply->blocks.size() > kMaxBlocks)
    return invalid(kShape);

  std::string text;
  std::vector<ScriptLine> records;
  for (const auto& block : reply->blocks) {
    auto line = render_block(block, paragraphs, people);
    if (!line) return std::unexpected(std::move(line.error()));
    // Goes by the records, which grow by one with each line; that keeps them in step with the text
    // for the rebuild.
    if (!records.empty()) text += '\n';
    text += line->text;
    records.push_back(std::move(line->record));
  }
  auto rebuilt = rebuild_script_lines(text, std::move(records));
  // No block is rendered as a heading, so the lines form a single unheaded scene whose blocks are
  // the units wanted.
  for (auto& grouped : script_scene_blocks(rebuilt.text, rebuilt.lines))
    for (auto& unit : grouped.blocks) scene.units.push_back(std::move(unit));
  // Checked on the merged units, because only there has a character block been joined with its
  // dialogue.
  if (std::ranges::none_of(scene.units, can_be_shot)) return invalid(kNothingToShoot);
  return scene;
}

}  // namespace quillstead::script
