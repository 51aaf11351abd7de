/*
 * Converts storyboard records between JSON and C++ structs and derives a few texts and checks from
 * them. Each reader hands a static field table to json::read_record, nested lists going through
 * read_list, and the first problem travels up as the error. The writers mirror those tables by
 * hand on a TextWriter, so a record's table and its writer have to change together. The functions
 * at the end work on finished records and touch no JSON.
 */
#include "screenplay/storyboard/records.h"

#include <array>
#include <unordered_set>

#include "json/fields.h"
#include "json/parse.h"

namespace quillstead::screenplay::storyboard {

namespace {

using json::Field;
using json::Json;
using json::RecordRules;
using json::TextWriter;

// Unknown keys skipped; the array form may leave out the defaulted tail.
constexpr RecordRules lenient(std::size_t least = 0) {
  // The argument is the number of leading fields an array form must supply, so it is tied to the
  // order of the table it is used with.
  return RecordRules{.closed = false, .sequence = true, .min_sequence = least};
}

// Reads an array element by element and stops at the first failure, returning that element's error
// and dropping what was read before. An empty array gives an empty vector; a value that is no
// array, null included, is an error. R is deduced from the reader's function type, so a named
// function has to be passed, not a lambda.
template <class R>
std::expected<std::vector<R>, std::string> read_list(
    const Json& v, std::expected<R, std::string> (*one)(const Json&)) {
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, "a sequence", false));
  std::vector<R> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = one(element);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// Builds a field with its own reader and then clears the required flag, so a record lacking the
// key is accepted and the member keeps its initial value. It serves list members whose elements
// need a reader of their own.
template <auto Member, class F>
Field<json::RecordOf<Member>> defaulted_with(std::string_view key, F read) {
  auto f = json::field_with<Member>(key, read);
  f.required = false;
  return f;
}

// The table is built once, on the first call, and shared by later ones. The order of its entries
// is also the order of values in the array form, so reordering them changes what a positional
// record means.
std::expected<Subshot, std::string> read_subshot(const Json& v) {
  static const Field<Subshot> kFields[] = {
      json::field<&Subshot::seconds>("seconds"),
      json::field<&Subshot::shot>("shot"),
      json::field<&Subshot::camera>("camera"),
      json::field<&Subshot::picture>("picture"),
  };
  return json::read_record<Subshot>(v, "struct Subshot", kFields, lenient());
}

std::expected<CaptionCue, std::string> read_cue(const Json& v) {
  static const Field<CaptionCue> kFields[] = {
      json::field<&CaptionCue::block>("block"),
      json::field<&CaptionCue::picture>("picture"),
  };
  return json::read_record<CaptionCue>(v, "struct CaptionCue", kFields, lenient());
}

// The index of the matching word is cast straight to the enum, so kWords must stay in the declared
// order of ClipHook: "hold" is at index 1 and becomes ClipHook::Hold. The comparison is exact, and
// a value that is not a string gets the same error as an unknown word.
std::expected<ClipHook, std::string> read_hook(const Json& v) {
  static constexpr std::array<std::string_view, 3> kWords = {"freeze", "hold", "flash"};
  if (v.is_string())
    for (std::size_t i = 0; i < kWords.size(); ++i)
      if (v.get_ref<const std::string&>() == kWords[i]) return static_cast<ClipHook>(i);
  return std::unexpected("unknown variant, expected `freeze`, `hold` or `flash`");
}

std::expected<Clip, std::string> read_clip(const Json& v) {
  static const Field<Clip> kFields[] = {
      json::field<&Clip::shot>("shot"),
      json::field<&Clip::seconds>("seconds"),
      json::field<&Clip::start>("start"),
      json::field<&Clip::picture>("picture"),
      json::field<&Clip::action>("action"),
      json::field<&Clip::camera>("camera"),
      json::field<&Clip::end>("end"),
      json::field<&Clip::link>("link"),
      json::field<&Clip::sound>("sound"),
      json::field_with<&Clip::shots>("shots",
                                     [](const Json& x) { return read_list(x, read_subshot); }),
      json::optional_field<&Clip::people>("people"),
      json::optional_field<&Clip::blocks>("blocks"),
      defaulted_with<&Clip::lines>("lines", [](const Json& x) { return read_list(x, read_line); }),
      defaulted_with<&Clip::caption_cues>("captionCues",
                                          [](const Json& x) { return read_list(x, read_cue); }),
      json::field_with<&Clip::hook>("hook", read_hook),
      json::optional_field<&Clip::memory>("memory"),
      json::optional_field<&Clip::warnings>("warnings"),
  };
  // Ten is the count of fields from "shot" to "shots". The array form may stop after those, so a
  // field inserted among them has to raise this number.
  return json::read_record<Clip>(v, "struct Clip", kFields, lenient(10));
}

std::expected<PersonAsset, std::string> read_person_asset(const Json& v) {
  static const Field<PersonAsset> kFields[] = {
      json::field<&PersonAsset::name>("name"),
      json::optional_field<&PersonAsset::appearance>("appearance"),
      json::optional_field<&PersonAsset::clothing>("clothing"),
      json::optional_field<&PersonAsset::hairstyle>("hairstyle"),
      json::optional_field<&PersonAsset::prop>("prop"),
      json::optional_field<&PersonAsset::mood>("mood"),
      json::optional_field<&PersonAsset::memory>("memory"),
  };
  // Only the name has to be present; a card with nothing else is valid and has empty texts.
  return json::read_record<PersonAsset>(v, "struct PersonAsset", kFields, lenient(1));
}

std::expected<SceneAsset, std::string> read_scene_asset(const Json& v) {
  static const Field<SceneAsset> kFields[] = {
      json::field<&SceneAsset::name>("name"),
      json::field<&SceneAsset::scene_ids>("sceneIds"),
      json::field<&SceneAsset::description>("description"),
  };
  return json::read_record<SceneAsset>(v, "struct SceneAsset", kFields, lenient());
}

void string_list(TextWriter& out, const std::vector<std::string>& items) {
  out.begin_array();
  for (const auto& s : items) out.string(s);
  out.end_array();
}

// Writes the key and the whole array, even when there are no items: an empty vector becomes [] and
// the key is never dropped. The write callback puts out one element and must leave the writer
// balanced.
template <class T, class W>
void list(TextWriter& out, std::string_view key, const std::vector<T>& items, W write) {
  out.key(key);
  out.begin_array();
  for (const auto& item : items) write(out, item);
  out.end_array();
}

void text_member(TextWriter& out, std::string_view key, std::string_view value) {
  out.key(key);
  out.string(value);
}

}  // namespace

std::string_view hook_word(ClipHook hook) {
  switch (hook) {
    case ClipHook::Freeze:
      return "freeze";
    case ClipHook::Hold:
      return "hold";
    case ClipHook::Flash:
      return "flash";
  }
  // Reached only by a value outside the three enumerators, for instance one made by a cast. With
  // no default in the switch, compilers can still warn when an enumerator is added.
  return "hold";
}

std::expected<Person, std::string> read_person(const Json& v) {
  static const Field<Person> kFields[] = {
      json::field<&Person::name>("name"),
      json::field<&Person::entity_id>("entityId"),
      json::field<&Person::appearance>("appearance"),
      json::field<&Person::identity>("identity"),
      json::field<&Person::age>("age"),
  };
  return json::read_record<Person>(v, "struct Person", kFields, lenient());
}

// Speaker and text are the two leading fields the array form needs. An absent cue reads as empty,
// which matches write_line leaving out an empty one.
std::expected<Line, std::string> read_line(const Json& v) {
  static const Field<Line> kFields[] = {
      json::field<&Line::speaker>("speaker"),
      json::field<&Line::text>("text"),
      json::optional_field<&Line::cue>("cue"),
      json::field<&Line::voice>("voice"),
  };
  return json::read_record<Line>(v, "struct Line", kFields, lenient(2));
}

std::expected<std::vector<Clip>, std::string> read_clips(const Json& v) {
  return read_list(v, read_clip);
}

std::expected<Assets, std::string> read_assets_value(const Json& v) {
  static const Field<Assets> kFields[] = {
      json::optional_field<&Assets::tone>("tone"),
      json::optional_field<&Assets::arc>("arc"),
      json::field_with<&Assets::people>(
          "people", [](const Json& x) { return read_list(x, read_person_asset); }),
      json::field_with<&Assets::locations>(
          "locations", [](const Json& x) { return read_list(x, read_scene_asset); }),
      json::field_with<&Assets::props>(
          "props", [](const Json& x) { return read_list(x, read_scene_asset); }),
  };
  // Tone and arc may be missing from an object, yet they come first in the table, so an array form
  // has to hold their places to reach the lists.
  return json::read_record<Assets>(v, "struct Assets", kFields, lenient());
}

std::expected<SceneResult, std::string> read_scene_result_value(const Json& v) {
  static const Field<SceneResult> kFields[] = {
      json::field<&SceneResult::heading>("heading"),
      json::field_with<&SceneResult::people>(
          "people", [](const Json& x) { return read_list(x, read_person); }),
      json::field<&SceneResult::location_hint>("locationHint"),
      json::field_with<&SceneResult::clips>("clips", read_clips),
      json::field<&SceneResult::omitted_lines>("omittedLines"),
      json::field<&SceneResult::omitted_actions>("omittedActions"),
      json::field<&SceneResult::warnings>("warnings"),
  };
  return json::read_record<SceneResult>(v, "struct SceneResult", kFields, lenient());
}

std::expected<SceneResult, std::string> read_scene_result(std::string_view text) {
  // The direct reader comes first because it builds no JSON value. Its empty result is no error:
  // it only means the text has another layout, and the full parse below then decides and supplies
  // any error message.
  if (auto written = read_written_scene_result(text)) return std::move(*written);
  auto v = json::parse_strict(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_scene_result_value(*v);
}

std::expected<Assets, std::string> read_assets(std::string_view text) {
  auto v = json::parse_strict(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_assets_value(*v);
}

// The digits are written as they are, which covers the full unsigned range up to
// 18446744073709551615 and needs no escaping.
void write_u64(TextWriter& out, std::uint64_t value) { out.raw(std::to_string(value)); }

void write_subshot(TextWriter& out, const Subshot& s) {
  out.begin_object();
  out.key("seconds");
  out.integer(s.seconds);
  text_member(out, "shot", s.shot);
  text_member(out, "camera", s.camera);
  text_member(out, "picture", s.picture);
  out.end_object();
}

void write_line(TextWriter& out, const Line& line) {
  out.begin_object();
  text_member(out, "speaker", line.speaker);
  text_member(out, "text", line.text);
  // Cue and voice are the only members that disappear when they have no value; a text without them
  // reads back to an equal line.
  if (!line.cue.empty()) text_member(out, "cue", line.cue);
  if (line.voice) text_member(out, "voice", *line.voice);
  out.end_object();
}

void write_caption_cue(TextWriter& out, const CaptionCue& cue) {
  out.begin_object();
  out.key("block");
  write_u64(out, cue.block);
  text_member(out, "picture", cue.picture);
  out.end_object();
}

void write_person(TextWriter& out, const Person& p) {
  out.begin_object();
  text_member(out, "name", p.name);
  out.key("entityId");
  // An absent id is written as an explicit null, unlike an absent voice in write_line, so the key
  // is present for every person.
  if (p.entity_id)
    out.integer(*p.entity_id);
  else
    out.null();
  text_member(out, "appearance", p.appearance);
  text_member(out, "identity", p.identity);
  text_member(out, "age", p.age);
  out.end_object();
}

void write_hook(TextWriter& out, const std::optional<ClipHook>& hook) {
  if (hook)
    out.string(hook_word(*hook));
  else
    out.null();
}

// The caller must have opened an object and must close it afterwards, as write_clip does. Members
// follow the order of read_clip's table, and empty lists and an unset hook are written too, so
// each clip carries the same set of keys.
void write_clip_members(TextWriter& out, const Clip& c) {
  text_member(out, "shot", c.shot);
  out.key("seconds");
  out.integer(c.seconds);
  text_member(out, "start", c.start);
  text_member(out, "picture", c.picture);
  text_member(out, "action", c.action);
  text_member(out, "camera", c.camera);
  text_member(out, "end", c.end);
  text_member(out, "link", c.link);
  text_member(out, "sound", c.sound);
  list(out, "shots", c.shots, write_subshot);
  out.key("people");
  string_list(out, c.people);
  list(out, "blocks", c.blocks, write_u64);
  list(out, "lines", c.lines, write_line);
  list(out, "captionCues", c.caption_cues, write_caption_cue);
  out.key("hook");
  write_hook(out, c.hook);
  out.key("memory");
  out.boolean(c.memory);
  out.key("warnings");
  string_list(out, c.warnings);
}

void write_clip(TextWriter& out, const Clip& clip) {
  out.begin_object();
  write_clip_members(out, clip);
  out.end_object();
}

void write_person_asset(TextWriter& out, const PersonAsset& a) {
  out.begin_object();
  text_member(out, "name", a.name);
  text_member(out, "appearance", a.appearance);
  text_member(out, "clothing", a.clothing);
  text_member(out, "hairstyle", a.hairstyle);
  text_member(out, "prop", a.prop);
  text_member(out, "mood", a.mood);
  text_member(out, "memory", a.memory);
  out.end_object();
}

void write_scene_asset(TextWriter& out, const SceneAsset& a) {
  out.begin_object();
  text_member(out, "name", a.name);
  out.key("sceneIds");
  string_list(out, a.scene_ids);
  text_member(out, "description", a.description);
  out.end_object();
}

// The member order and compact layout are what read_written_scene_result recognises. If either
// changes here without that reader following, newly written texts fall back to the slower full
// parse.
std::string scene_result_json(const SceneResult& r) {
  TextWriter out;
  out.begin_object();
  text_member(out, "heading", r.heading);
  list(out, "people", r.people, write_person);
  text_member(out, "locationHint", r.location_hint);
  list(out, "clips", r.clips, write_clip);
  out.key("omittedLines");
  write_u64(out, r.omitted_lines);
  out.key("omittedActions");
  write_u64(out, r.omitted_actions);
  out.key("warnings");
  string_list(out, r.warnings);
  out.end_object();
  // text() is copied into a string of its own because the writer ends with this function.
  return std::string(out.text());
}

std::string assets_json(const Assets& a) {
  TextWriter out;
  out.begin_object();
  text_member(out, "tone", a.tone);
  text_member(out, "arc", a.arc);
  list(out, "people", a.people, write_person_asset);
  list(out, "locations", a.locations, write_scene_asset);
  list(out, "props", a.props, write_scene_asset);
  out.end_object();
  return std::string(out.text());
}

// Mood, memory and name stay out of the look. The pointers in the table avoid copying the texts,
// and each separator is added only once something precedes it, so empty parts leave no stray
// marks: clothing "灰色风衣" and hairstyle "短发" alone give "服装：灰色风衣。发型：短发".
std::string person_asset_look(const PersonAsset& a) {
  const std::pair<std::string_view, const std::string*> parts[] = {
      {"", &a.appearance}, {"服装", &a.clothing}, {"发型", &a.hairstyle}, {"标志道具", &a.prop}};
  std::string out;
  for (const auto& [label, value] : parts) {
    if (value->empty()) continue;
    if (!out.empty()) out += "。";
    if (!label.empty()) out.append(label).append("：");
    out += *value;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> scene_asset_prompts(
    const std::vector<SceneAsset>& assets, std::string_view kind) {
  constexpr std::string_view kStop = "。";
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(assets.size());
  for (const auto& a : assets) {
    // Closing stops are stripped because the fixed ending brings its own. The mark takes three
    // bytes in UTF-8, so the whole of kStop is removed at a time; cutting single bytes would leave
    // a broken character. With kind "场景", the description "旧码头。。" gives "场景。旧码头。电影级写实质感，画面无可辨文字。"
    std::string_view d = a.description;
    while (d.ends_with(kStop)) d.remove_suffix(kStop.size());
    std::string prompt(kind);
    prompt.append(kStop).append(d).append("。电影级写实质感，画面无可辨文字。");
    out.emplace_back(a.name, std::move(prompt));
  }
  return out;
}

// Names join the three inputs: a person counts as in frame when some clip lists exactly that name.
// The result keeps the order of the cast, and a name found in a clip but not in the cast is not
// reported. Without assets only the person's own appearance counts.
std::vector<MissingLook> people_without_look(const std::vector<Person>& people,
                                             const std::vector<Clip>& clips, const Assets* assets) {
  std::vector<MissingLook> out;
  // The set holds views of the names inside clips, not copies, which works because clips outlives
  // this function's use of them.
  std::unordered_set<std::string_view> in_frame;
  for (const auto& c : clips) in_frame.insert(c.people.begin(), c.people.end());
  for (const auto& p : people) {
    if (!in_frame.contains(p.name) || !p.appearance.empty()) continue;
    const PersonAsset* card = nullptr;
    if (assets)
      for (const auto& a : assets->people)
        if (a.name == p.name) {
          // The search ends at the first card of that name. If its appearance is empty the person
          // is reported, whatever a later card of the same name says.
          card = &a;
          break;
        }
    if (card && !card->appearance.empty()) continue;
    out.push_back({p.entity_id, p.name});
  }
  return out;
}

}  // namespace quillstead::screenplay::storyboard
