/*
 * Turns one outline entry into a scene by asking the model and tidying its answer.
 * `generate_scene` picks the lines, builds the texts, calls `request_scene` and then fills in
 * blocks, heading, cast, span and hash. `request_scene` and `write_in_halves` call each other: a
 * source that is too long is cut, and each half goes through the whole request again and may be
 * cut further, until it fits or cannot be cut. The second half is asked for only after the first
 * has succeeded, because its brief quotes the first one's ending.
 */
#include "convert/scene_request.h"

#include <algorithm>

#include "convert/halving.h"
#include "convert/scene_normalise.h"
#include "convert/scene_prompts.h"
#include "script/speech.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::convert {

namespace {

using Kind = ScriptAiError::Kind;

constexpr std::string_view kSentenceEnds = "。！？；";

// Where the longest paragraph is cut (bytes): right after a sentence end
// within a quarter of its characters before the middle, else at the middle.
std::size_t paragraph_cut(std::string_view text) {
  std::vector<std::size_t> starts;  // byte offset of every character, then the end
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    text::decode_utf8(text, at);
  }
  const std::size_t chars = starts.size();
  starts.push_back(text.size());
  // With 100 characters the middle is 50, and k runs from 50 down to 26, so the sentence end
  // nearest the middle wins; a "。" as the 40th character cuts right after it. From two characters
  // up neither part is empty.
  const std::size_t middle = chars / 2;
  if (chars >= 4)
    for (std::size_t k = middle; k > middle - chars / 4; --k) {
      const auto c = text.substr(starts[k - 1], starts[k] - starts[k - 1]);
      if (kSentenceEnds.find(c) != std::string_view::npos) return starts[k];
    }
  return starts[middle];
}

std::optional<std::pair<std::vector<SourceLine>, std::vector<SourceLine>>> split_longest(
    const std::vector<SourceLine>& lines) {
  if (lines.empty()) return std::nullopt;
  std::size_t longest = 0;
  // Length is compared in bytes, and `>=` lets the last of equally long lines win.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].text.size() >= lines[longest].text.size()) longest = i;
  const SourceLine& whole = lines[longest];
  if (text::char_count(whole.text) < 2) return std::nullopt;
  const std::size_t cut = paragraph_cut(whole.text);
  // Both parts start as copies of the line, with its index, dialogue share and speakers, so they
  // are listed under the same paragraph number; only text and offsets differ.
  SourceLine first = whole;
  SourceLine second = whole;
  first.text = whole.text.substr(0, cut);
  second.text = whole.text.substr(cut);
  // The offsets count UTF-16 units, not bytes: a line starting at 100 whose first part has 40
  // units is cut at 140, and the parts meet there without a gap.
  first.end = whole.start + text::utf16_length(first.text);
  second.start = first.end;
  std::pair<std::vector<SourceLine>, std::vector<SourceLine>> out;
  out.first.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(longest));
  out.first.push_back(std::move(first));
  out.second.push_back(std::move(second));
  out.second.insert(out.second.end(), lines.begin() + static_cast<std::ptrdiff_t>(longest) + 1,
                    lines.end());
  return out;
}

std::expected<script::WrittenScene, ScriptAiError> write_in_halves(
    const std::vector<SourceLine>& lines, std::string_view system, std::string_view brief,
    const ai::llm::LlmProvider& client, const std::vector<MentionedCard>& people,
    const ai::llm::CallContext& ctx) {
  auto parts = halve_source_lines(lines);
  if (!parts) return std::unexpected(ScriptAiError{Kind::TooLong, {}, std::nullopt});
  auto first = request_scene(parts->first, system, brief, client, people, ctx);
  if (!first) return first;
  std::string tail;
  const auto& units = first->units;
  // The last two units of the first half, or the one there is, become the ending that the second
  // half is told.
  for (std::size_t i = units.size() >= 2 ? units.size() - 2 : 0; i < units.size(); ++i) {
    if (!tail.empty()) tail += ' ';
    tail += units[i].text;
  }
  // The new brief is built on the one passed in, so when the second half is cut again its parts
  // still carry this ending.
  const std::string next_brief =
      std::string(brief) + "这是同一场的后续，紧接上一段。上一段末尾：" + tail + "\n";
  auto second = request_scene(parts->second, system, next_brief, client, people, ctx);
  if (!second) return second;
  // The first half's heading stands for the joined scene; from the second come its units and the
  // cast names not yet present.
  script::WrittenScene joined = std::move(*first);
  for (auto& name : second->cast)
    if (std::ranges::find(joined.cast, name) == joined.cast.end())
      joined.cast.push_back(std::move(name));
  // A transition closing the first half would now fall in the middle of the scene.
  if (!joined.units.empty() && joined.units.back().type == script::BlockType::Transition)
    joined.units.pop_back();
  for (auto& unit : second->units) joined.units.push_back(std::move(unit));
  return joined;
}

void add_cast(std::vector<script::CastRef>& cast, script::CastRef ref) {
  if (const auto* name = std::get_if<std::string>(&ref); name && name->empty()) return;
  if (std::ranges::find(cast, ref) == cast.end()) cast.push_back(std::move(ref));
}

script::CastRef person_or_name(const std::vector<MentionedCard>& people, const std::string& name) {
  const auto person = std::ranges::find(people, name, &MentionedCard::name);
  if (person != people.end()) return person->id;
  return name;
}

}  // namespace

std::uint64_t source_size(const std::vector<SourceLine>& lines) {
  std::uint64_t n = 0;
  for (const auto& line : lines) n += text::char_count(line.text) + 1;
  return n;
}

std::optional<std::pair<std::vector<SourceLine>, std::vector<SourceLine>>> halve_source_lines(
    const std::vector<SourceLine>& lines) {
  if (const auto halves = split_text_in_half(joined_text(lines))) {
    // Two line breaks in the first half mean it covers three lines. The cut is made between whole
    // lines, and only when at least one is left for the second half.
    const std::size_t count = static_cast<std::size_t>(std::ranges::count(halves->first, '\n')) + 1;
    if (count < lines.size()) {
      const auto at = lines.begin() + static_cast<std::ptrdiff_t>(count);
      return std::pair{std::vector<SourceLine>(lines.begin(), at),
                       std::vector<SourceLine>(at, lines.end())};
    }
  }
  return split_longest(lines);
}

std::string scene_user_text(std::string_view brief, const std::vector<SourceLine>& lines) {
  return std::string(brief) + "当前原文：\n" + number_source_lines(lines, false);
}

std::expected<script::WrittenScene, ScriptAiError> request_scene(
    const std::vector<SourceLine>& lines, std::string_view system, std::string_view brief,
    const ai::llm::LlmProvider& client, const std::vector<MentionedCard>& people,
    const ai::llm::CallContext& ctx) {
  if (source_size(lines) >= kHalvingSize)
    return write_in_halves(lines, system, brief, client, people, ctx);
  const auto paragraphs = paragraph_numbers(lines);
  // Filled by the reader below when an answer parses; success from `ask_json_twice` is taken to
  // mean that it was, hence the unchecked dereference at the end.
  std::optional<script::WrittenScene> written;
  const screenplay::AnswerReader read =
      [&](std::string_view answer) -> std::expected<void, script::ReplyError> {
    auto scene = script::parse_script_reply(answer, paragraphs, people);
    if (!scene) return std::unexpected(std::move(scene.error()));
    written = std::move(*scene);
    return {};
  };
  ai::llm::ChatRequest request{std::string(system), scene_user_text(brief, lines), std::nullopt,
                               kSceneMaxTokens};
  auto asked = screenplay::ask_json_twice(client, std::move(request), read, ctx);
  if (!asked) {
    // A scene whose answer does not fit even the raised limit is halved.
    if (asked.error().kind == Kind::TooLong)
      return write_in_halves(lines, system, brief, client, people, ctx);
    return std::unexpected(std::move(asked.error()));
  }
  return std::move(*written);
}

// Punctuation and spacing do not enter the hash, so changing them alone leaves it the same.
std::string scene_source_hash(std::string_view text) {
  return text::text_fingerprint(text::keep_alphanumeric(text));
}

std::expected<script::Scene, ScriptAiError> generate_scene(const SceneStep& step,
                                                           const ai::llm::LlmProvider& client,
                                                           const ai::llm::CallContext& ctx) {
  // Must be set by the caller, as it is dereferenced at once.
  const SceneSource& passage = *step.passage;
  const auto& outline = step.outline;
  // A range the passage does not hold is refused, never cut to fit.
  const auto range = lines_between(passage, outline.start_para, outline.end_para);
  if (!range) return std::unexpected(ScriptAiError{Kind::Invalid, "场次段号越界", std::nullopt});
  const auto& lines = *range;
  auto reply = request_scene(lines, scene_system_text(passage, step.fidelity),
                             scene_block(outline, step.previous), client, passage.people, ctx);
  if (!reply) return std::unexpected(std::move(reply.error()));

  script::Scene scene;
  scene.id = step.scene_id;
  scene.blocks = std::move(reply->units);
  std::vector<std::string> names = outline.characters;
  names.insert(names.end(), reply->cast.begin(), reply->cast.end());
  for (const auto& person : passage.people) names.push_back(person.name);
  normalize_scene_lines(scene.blocks, names);
  check_flash_markers(scene.blocks);

  // One arm is a temporary, so the result is a temporary copy even when it comes from `reply`; the
  // reference keeps it alive to the end of the function.
  const script::ReplyHeading& from =
      step.heading_from_outline
          ? script::ReplyHeading{outline.int_ext, outline.location, outline.time_of_day}
          : reply->heading;
  auto heading = scene_slug_from_parts(from.int_ext, from.location, from.time_of_day);
  scene.heading = std::move(heading.text);
  scene.slug = std::move(heading.slug);

  // A repeated entry keeps its first place, so the order counts: outline names, the reply's names,
  // then speakers found in the lines. In the first two a name matching a passage card goes in as
  // the card's id; a speaker goes in by its block's id, or by name when the block has none.
  for (const auto& name : outline.characters)
    add_cast(scene.cast, person_or_name(passage.people, name));
  for (const auto& name : reply->cast) add_cast(scene.cast, person_or_name(passage.people, name));
  for (const auto& block : scene.blocks) {
    if (block.type != script::BlockType::Speech) continue;
    auto speaker = script::speaker_name(block.text);
    if (speaker.empty()) continue;
    if (block.entity_id)
      add_cast(scene.cast, *block.entity_id);
    else
      add_cast(scene.cast, std::move(speaker));
  }

  scene.source = script::SourceRange{lines.front().start, lines.back().end};
  scene.source_prose_hash = scene_source_hash(joined_text(lines));
  scene.manual_edited = false;
  return scene;
}

}  // namespace quillstead::convert
