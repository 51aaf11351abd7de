/*
 * Builds the request for one window of text and reads the answer into scenes tied to passages of
 * that request. Each listed element must first resolve to a passage and then give a known kind;
 * one that fails is left out, and the part it came from is noted so that the caller can ask again
 * for that part alone. Missing titles, questions and suggestions never fail a scene, as stock
 * texts fill them in. The good scenes, the first fault and the parts to repeat travel back
 * together in one reply.
 */
#include "foreshadow_scan/reader_pass.h"

#include <algorithm>

#include "foreshadow_scan/protocol/anchor_reference.h"
#include "foreshadow_scan/protocol/prompts.h"
#include "foreshadow_scan/protocol/reply.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

constexpr std::string_view kDefaultQuestion =
    "这处情节之前，有没有可能相关的行动、物件、规则或没发生的事？";
constexpr std::string_view kTwistSuggestion =
    "可在反转前，让相关人物做一个当时也说得通的选择，读到这里后能看出他的另一层动机。";
constexpr std::string_view kRevealSuggestion =
    "可让这处揭示用到的物件、线索或约定更早在一次具体行动中出现，并给它一个当时的日常解释。";

// A text member trimmed and cut; none when absent, not a text or blank.
std::optional<std::string> text_member(const json::Json& object, std::string_view key,
                                       std::size_t max_chars) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim_white(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return first_chars(trimmed, max_chars);
}

// A missing or non-text kind counts as a reveal, but a blank or unknown one is malformed. The
// several accepted words fold into "twist" or "reveal", so " Payoff " comes back as "reveal".
std::expected<std::string, ReplyFault> read_scene_kind(const json::Json& element) {
  std::string_view raw = "reveal";
  if (const auto it = element.find("kind"); it != element.end() && it->is_string())
    raw = it->get_ref<const std::string&>();
  raw = text::trim_white(raw);
  if (raw.empty()) return std::unexpected(kFaultMalformed);
  std::string word(raw);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == "twist" || word == "反转") return std::string("twist");
  if (word == "reveal" || word == "payoff" || word == "揭示" || word == "揭晓" || word == "兑现")
    return std::string("reveal");
  return std::unexpected(kFaultMalformed);
}

// The part a failed scene names, when it can be placed.
std::optional<std::uint64_t> failed_scene_part(const json::Json& element,
                                               std::span<const RequestPart> parts) {
  if (!element.is_object()) return std::nullopt;
  // A part number counts only if the request held that part; any other is ignored and the next key
  // is tried.
  for (std::string_view key : {std::string_view("partId"), std::string_view("part_id")}) {
    const auto it = element.find(key);
    if (it == element.end()) continue;
    const auto number = read_whole_number(*it);
    if (number &&
        std::ranges::any_of(parts, [&](const RequestPart& p) { return p.part_number == *number; }))
      return number;
  }
  // With no usable part number, the anchor number alone may still lead to the part.
  for (std::string_view key : {std::string_view("anchorId"), std::string_view("anchor_id")}) {
    const auto it = element.find(key);
    if (it == element.end()) continue;
    const auto number = read_whole_number(*it);
    if (!number) continue;
    if (auto passage = resolve_anchor_reference(parts, number, std::nullopt, std::nullopt))
      return passage->part_number;
  }
  return std::nullopt;
}

}  // namespace

// Steps over whole characters and cuts at the byte position reached, so a multi-byte character is
// not split: three characters of "反转ab" are "反转a", seven bytes. A shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n)
    (void)text::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

ScanModelRequest build_reader_pass_request(std::span<const RequestPart> parts,
                                           std::string_view memory, bool need_notes) {
  json::Json user = json::Json::object();
  user["memory"] = std::string(memory);
  user["needNotes"] = need_notes;
  user["source"] = json::Json(source_json(parts));
  return make_scan_model_request(std::string(kReaderPassSystem), user, kReaderPassLimit);
}

std::expected<ReaderReply, ReplyFault> parse_reader_pass_reply(std::string_view answer,
                                                               std::span<const RequestPart> parts,
                                                               std::size_t window) {
  auto value = read_scan_reply(answer);
  if (!value) return std::unexpected(value.error());
  ReaderReply reply;
  const json::Json* list = nullptr;
  // A bare array is taken as the scene list; it has no place for memory or notes, so both stay
  // empty.
  if (value->is_array()) {
    list = &*value;
  } else if (value->is_object()) {
    const auto it = value->find("scenes");
    // An object without a "scenes" array fails as a whole, even if it carries a memory or notes.
    if (it == value->end() || !it->is_array()) return std::unexpected(kFaultNotJson);
    list = &*it;
    reply.memory = text_member(*value, "memory", kReaderMemoryChars);
    reply.notes = text_member(*value, "notes", kReaderNotesChars);
  } else {
    return std::unexpected(kFaultNotJson);
  }

  bool unplaced = false;
  for (const json::Json& element : *list) {
    // The cap counts accepted scenes, not elements: two failures followed by five good scenes are
    // all read. Elements after the fifth good scene are not looked at, so they add no fault.
    if (reply.scenes.size() >= kReaderMaxScenes) break;
    auto passage = read_anchor_reference(element, parts);
    // Starts as a fault so that the kind is read only once the passage has resolved;
    // read_scene_kind does no object check of its own.
    std::expected<std::string, ReplyFault> kind = std::unexpected(kFaultMalformed);
    if (passage) kind = read_scene_kind(element);
    if (!passage || !kind) {
      // The passage's fault goes before the kind's, and a later element does not replace the first
      // one.
      if (!reply.fault) reply.fault = passage ? kind.error() : passage.error();
      if (const auto part = failed_scene_part(element, parts)) {
        reply.repeat_parts.push_back(*part);
      } else {
        unplaced = true;
      }
      continue;
    }
    ReaderScene scene;
    scene.passage = std::move(*passage);
    scene.kind = std::move(*kind);
    // Taken from the folded kind, it picks the stock title and suggestion that fit the scene.
    const bool twist = scene.kind == "twist";
    scene.title = text_member(element, "title", kSceneTitleChars)
                      .value_or(std::string(twist ? "反转场景" : "揭示情节"));
    scene.question = text_member(element, "question", kSceneQuestionChars)
                         .value_or(std::string(kDefaultQuestion));
    scene.suggestion = text_member(element, "suggestion", kSceneSuggestionChars)
                           .value_or(std::string(twist ? kTwistSuggestion : kRevealSuggestion));
    scene.window = window;
    reply.scenes.push_back(std::move(scene));
  }
  // Sorting brings equal numbers together, which unique needs: failures in parts 3, 1 and 3 become
  // 1, 3.
  std::ranges::sort(reply.repeat_parts);
  reply.repeat_parts.erase(std::ranges::unique(reply.repeat_parts).begin(),
                           reply.repeat_parts.end());
  // One failure without a known part makes the list incomplete, so it is emptied; together with
  // the fault, that asks for the whole window again.
  if (unplaced) reply.repeat_parts.clear();
  return reply;
}

}  // namespace quillstead::ai::foreshadow
