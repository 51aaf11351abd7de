/*
 * Reads, checks and writes a chapter's list of stages, whose offsets count UTF-16 units of the
 * text. A stored list goes through parse_chapter_stages, which tries the current form first and
 * then the older form by line numbers, converting that to offsets. Reading the JSON settles types
 * and names; stages_are_consistent then tests the offsets against the text, and stages_tile tests
 * that the stages join without gaps. Lists read from storage also get frame ids where titled
 * stages lack them. write_chapter_structure_row stores a list as given, so the checks belong
 * before it.
 */
#include "structure/stages.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "json/fields.h"
#include "json/parse.h"
#include "json/value.h"
#include "structure/stored_stage_reader.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

using Json = nlohmann::json;
using Read = std::expected<void, std::string>;

// Rows of accepted names; the first of each row is the written one.
constexpr std::array<std::array<std::string_view, 4>, 7> kEmotionRows = {{
    {"joy", "喜", "喜悦", ""},
    {"anger", "怒", "愤怒", ""},
    {"sadness", "哀", "悲伤", ""},
    {"fear", "恐惧", "惧", ""},
    {"love", "喜爱", "爱", ""},
    {"disgust", "厌恶", "恶", ""},
    {"desire", "期待", "欲", "渴望"},
}};
// In both tables the row number is the enum value: read_named casts it and the name functions
// index by it. Reordering rows without the enum would change the meaning of stored names. The word
// "anger" stands in both tables, so a name has to be read against the right one.
constexpr std::array<std::array<std::string_view, 2>, 6> kMoodRows = {{
    {"amusement", "搞笑"},
    {"curiosity", "好奇"},
    {"tension", "紧张"},
    {"excitement", "兴奋"},
    {"anger", "气愤"},
    {"compassion", "哀怜"},
}};

// Lists the accepted names for the error text, skipping the empty strings that pad shorter rows.
template <class Rows>
std::string expected_names(const Rows& rows) {
  std::string out;
  for (const auto& row : rows)
    for (std::string_view name : row) {
      if (name.empty()) continue;
      if (!out.empty()) out += ", ";
      out += "`" + std::string(name) + "`";
    }
  return out;
}

// A name from the table, or an object whose only key is such a name with null.
template <class E, class Rows>
std::expected<E, std::string> read_named(const Json& v, const Rows& rows) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    return std::unexpected(json::unexpected_value_text(v, "enum", false));
  }
  // The padding is skipped so that an empty name is refused; otherwise it would match the first
  // row and read as joy. As an example, "悲伤" is found in row 2 and becomes the enum value 2, the
  // same as "sadness".
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::string_view candidate : rows[i])
      if (!candidate.empty() && candidate == name) return static_cast<E>(i);
  return std::unexpected("unknown variant `" + name + "`, expected one of " + expected_names(rows));
}

// The JSON parser stores whole numbers from zero up as unsigned, so a negative number or one with
// a fraction, such as 3.0, is refused here.
std::expected<std::uint64_t, std::string> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return std::unexpected(json::unexpected_value_text(v, "u64", v.is_number_integer()));
}

// The range is tested on the full 64 bits before narrowing; a plain cast would turn 256 into 0.
std::expected<std::uint8_t, std::string> read_u8(const Json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255)
    return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  return std::unexpected(
      json::unexpected_value_text(v, "u8", v.is_number_integer() || v.is_number_unsigned()));
}

std::expected<std::string, std::string> read_string(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(json::unexpected_value_text(v, "a string", false));
}

std::expected<bool, std::string> read_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(json::unexpected_value_text(v, "a boolean", false));
}

// Missing or null: absent.
template <class T, class F>
Read read_optional(const Json& o, const char* key, std::optional<T>& out, F read) {
  // `out` keeps its value when the key is missing or null. A value of the wrong type is still an
  // error, not an absence.
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  auto v = read(*it);
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

// Object or array form, with the members in declared order.
std::expected<Json, std::string> as_object(const Json& v, std::initializer_list<const char*> order,
                                           std::size_t min_size, const char* what) {
  if (v.is_object()) return v;
  if (!v.is_array()) return std::unexpected(json::unexpected_value_text(v, what, false));
  if (v.size() < min_size || v.size() > order.size()) {
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + what +
                           " with " + std::to_string(min_size) +
                           (min_size == order.size() ? "" : " or " + std::to_string(order.size())) +
                           " elements");
  }
  // Names are given by position. For a stage, an array of 8 elements fills the keys up to
  // intensity and leaves "moods" out, which read_stage then takes as an empty list.
  Json obj = Json::object();
  std::size_t i = 0;
  for (const char* key : order) {
    if (i < v.size()) obj[key] = v[i];
    ++i;
  }
  return obj;
}

// Tests presence, not type: a null title passes here and fails in read_string. It has to run
// before o["title"], because operator[] on a const JSON object must not be given a missing key.
Read require(const Json& o, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (!o.contains(key)) return std::unexpected(std::string("missing field `") + key + "`");
  return {};
}

// Checks types and names alone. An intensity of 0 or 200 and a manual of false get through here
// and are refused later by stages_tile.
std::expected<ChapterMoodSpan, std::string> read_mood(const Json& raw) {
  static const json::Field<ChapterMoodSpan> kFields[] = {
      json::field<&ChapterMoodSpan::start>("startOffset"),
      json::field<&ChapterMoodSpan::end>("endOffset"),
      json::field_with<&ChapterMoodSpan::mood>(
          "mood", [](const Json& v) { return read_named<ReaderMood>(v, kMoodRows); }),
      json::field_with<&ChapterMoodSpan::intensity>("intensity", read_u8),
      json::field_with<&ChapterMoodSpan::manual>("manual", read_bool),
      json::field_with<&ChapterMoodSpan::reaction_version>("reactionVersion", read_u8),
  };
  return json::read_record<ChapterMoodSpan>(raw, "struct ChapterMoodSpan", kFields,
                                            {.closed = false, .sequence = true});
}

std::expected<ChapterStage, std::string> read_stage(const Json& raw) {
  // An object is read in place: copying it would copy its mood list too.
  Json converted;
  if (!raw.is_object()) {
    auto v = as_object(raw,
                       {"slotKey", "frameId", "collapsed", "title", "startOffset", "endOffset",
                        "emotion", "intensity", "moods"},
                       8, "struct ChapterStage");
    if (!v) return std::unexpected(v.error());
    converted = std::move(*v);
  }
  const Json& o = raw.is_object() ? raw : converted;
  if (auto r = require(o, {"title", "startOffset", "endOffset"}); !r)
    return std::unexpected(r.error());
  ChapterStage stage;
  auto title = read_string(o["title"]);
  if (!title) return std::unexpected(title.error());
  auto start = read_u64(o["startOffset"]);
  if (!start) return std::unexpected(start.error());
  auto end = read_u64(o["endOffset"]);
  if (!end) return std::unexpected(end.error());
  stage.title = std::move(*title);
  stage.start = *start;
  stage.end = *end;
  if (auto r = read_optional(o, "slotKey", stage.slot_key, read_string); !r)
    return std::unexpected(r.error());
  if (auto r = read_optional(o, "frameId", stage.frame_id, read_string); !r)
    return std::unexpected(r.error());
  if (auto r = read_optional(o, "collapsed", stage.collapsed, read_bool); !r)
    return std::unexpected(r.error());
  if (auto r =
          read_optional(o, "emotion", stage.emotion,
                        [](const Json& e) { return read_named<StageEmotion>(e, kEmotionRows); });
      !r)
    return std::unexpected(r.error());
  if (auto r = read_optional(o, "intensity", stage.intensity, read_u8); !r)
    return std::unexpected(r.error());
  // Stricter than the optional members above: a missing list means no moods, but null is an error.
  if (auto it = o.find("moods"); it != o.end()) {
    if (!it->is_array())
      return std::unexpected(json::unexpected_value_text(*it, "a sequence", false));
    for (const auto& m : *it) {
      auto span = read_mood(m);
      if (!span) return std::unexpected(span.error());
      stage.moods.push_back(*span);
    }
  }
  return stage;
}

// A title of nothing but white space counts as blank, just like an empty one.
bool title_blank(std::string_view title) { return text::trim_white(title).empty(); }

// The legacy stored stage: lines instead of offsets, read and converted only.
struct ParagraphStage {
  std::string title;
  std::uint64_t start_paragraph = 0;
  std::uint64_t end_paragraph = 0;  // inclusive
  std::optional<StageEmotion> emotion;
  std::optional<std::uint8_t> intensity;
};

// Error texts are dropped, since the caller merely needs to know that the list is not in this
// form. Entries must be objects; the array form accepted for current stages is not read here.
std::optional<std::vector<ParagraphStage>> read_paragraph_stages(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<ParagraphStage> out;
  for (const auto& o : value) {
    if (!o.is_object() || !require(o, {"title", "startParagraph", "endParagraph"}))
      return std::nullopt;
    ParagraphStage p;
    auto title = read_string(o["title"]);
    auto start = read_u64(o["startParagraph"]);
    auto end = read_u64(o["endParagraph"]);
    if (!title || !start || !end) return std::nullopt;
    p.title = std::move(*title);
    p.start_paragraph = *start;
    p.end_paragraph = *end;
    if (!read_optional(o, "emotion", p.emotion,
                       [](const Json& e) { return read_named<StageEmotion>(e, kEmotionRows); }))
      return std::nullopt;
    if (!read_optional(o, "intensity", p.intensity, read_u8)) return std::nullopt;
    out.push_back(std::move(p));
  }
  return out;
}

// The stages must cover every line once, each holding a paragraph, and be
// 3 to 7 of them (fewer only when the text has fewer paragraphs).
std::optional<std::vector<ChapterStage>> convert_paragraph_stages(
    std::string_view text, const std::vector<ParagraphStage>& legacy) {
  const ParagraphTable table = paragraph_table(text);
  const std::size_t lines = table.line_starts.size();
  const auto& paragraphs = table.paragraph_lines;
  const std::size_t m = paragraphs.size();
  // Without a line holding a letter or digit there is nothing to divide, so an empty list is the
  // one accepted answer.
  if (m == 0) {
    if (!legacy.empty()) return std::nullopt;
    return std::vector<ChapterStage>{};
  }
  // With 2 paragraphs both bounds are 2, so exactly 2 stages are needed; with 5 the range is 3 to
  // 5, and with 10 it is 3 to 7.
  if (legacy.size() < std::min<std::size_t>(m, 3) || legacy.size() > std::min<std::size_t>(m, 7))
    return std::nullopt;
  std::uint64_t expected = 0;
  std::vector<ChapterStage> out;
  for (const auto& p : legacy) {
    // Each stage must start on the line after the previous one ended. The test against `lines`
    // also keeps the line_starts lookups below within range.
    if (!is_clean_label(p.title, 24) || p.start_paragraph != expected ||
        p.end_paragraph < p.start_paragraph || p.end_paragraph >= lines)
      return std::nullopt;
    auto first = std::lower_bound(paragraphs.begin(), paragraphs.end(), p.start_paragraph);
    if (first == paragraphs.end() || *first > p.end_paragraph) return std::nullopt;
    expected = p.end_paragraph + 1;
    ChapterStage stage;
    stage.title = p.title;
    stage.start = table.line_starts[p.start_paragraph];
    stage.end = expected < lines ? table.line_starts[expected] : table.length;
    stage.emotion = p.emotion;
    stage.intensity = p.intensity;
    out.push_back(std::move(stage));
  }
  // The stages followed each other but stopped before the last line.
  if (expected != lines) return std::nullopt;
  return out;
}

}  // namespace

std::string_view emotion_name(StageEmotion e) {
  return kEmotionRows[static_cast<std::size_t>(e)][0];
}
std::string_view mood_name(ReaderMood m) { return kMoodRows[static_cast<std::size_t>(m)][0]; }

// Takes the alternate names of the table as well as the written one; an unknown name gives none,
// without the error text.
std::optional<StageEmotion> read_stage_emotion(std::string_view name) {
  auto e = read_named<StageEmotion>(Json(std::string(name)), kEmotionRows);
  return e ? std::optional(*e) : std::nullopt;
}
std::optional<ReaderMood> read_reader_mood(std::string_view name) {
  auto m = read_named<ReaderMood>(Json(std::string(name)), kMoodRows);
  return m ? std::optional(*m) : std::nullopt;
}

// The id is built from index, offsets and title, so reading the same stored list again gives the
// same ids. The second stage, from 120 to 300 and titled "Storm", becomes
// "legacy:1:120:300:Storm". An id already present is kept, and an untitled stage gets none.
void fill_legacy_frame_ids(std::vector<ChapterStage>& stages) {
  for (std::size_t i = 0; i < stages.size(); ++i) {
    auto& s = stages[i];
    if (s.title.empty() || s.frame_id) continue;
    s.frame_id = "legacy:" + std::to_string(i) + ":" + std::to_string(s.start) + ":" +
                 std::to_string(s.end) + ":" + s.title;
  }
}

// A CRLF pair and a lone CR both become one LF: "a\r\nb\rc" turns into "a\nb\nc".
std::string normalize_newlines(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One unreadable stage fails the whole list, and an empty array gives an empty list. Offsets are
// not compared with a text here; that is left to stages_are_consistent.
std::expected<std::vector<ChapterStage>, std::string> deserialize_chapter_stages(
    const nlohmann::json& value) {
  if (!value.is_array())
    return std::unexpected(json::unexpected_value_text(value, "a sequence", false));
  std::vector<ChapterStage> stages;
  stages.reserve(value.size());
  for (const auto& s : value) {
    auto stage = read_stage(s);
    if (!stage) return std::unexpected(stage.error());
    stages.push_back(std::move(*stage));
  }
  return stages;
}

// Absent members and an empty mood list are left out, which read_stage reads back as the same
// state. The member order is the one its array form uses.
nlohmann::ordered_json chapter_stage_json(const ChapterStage& stage) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  if (stage.slot_key) o["slotKey"] = *stage.slot_key;
  if (stage.frame_id) o["frameId"] = *stage.frame_id;
  if (stage.collapsed) o["collapsed"] = *stage.collapsed;
  o["title"] = stage.title;
  o["startOffset"] = stage.start;
  o["endOffset"] = stage.end;
  if (stage.emotion) o["emotion"] = emotion_name(*stage.emotion);
  if (stage.intensity) o["intensity"] = *stage.intensity;
  if (!stage.moods.empty()) {
    auto& moods = o["moods"] = nlohmann::ordered_json::array();
    for (const auto& m : stage.moods) {
      nlohmann::ordered_json mo = nlohmann::ordered_json::object();
      mo["startOffset"] = m.start;
      mo["endOffset"] = m.end;
      mo["mood"] = mood_name(m.mood);
      mo["intensity"] = m.intensity;
      if (m.manual) mo["manual"] = *m.manual;
      if (m.reaction_version) mo["reactionVersion"] = *m.reaction_version;
      moods.push_back(std::move(mo));
    }
  }
  return o;
}

std::expected<std::string, std::string> serialize_chapter_stages(
    const std::vector<ChapterStage>& stages) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : stages) list.push_back(chapter_stage_json(s));
  try {
    // dump throws on invalid UTF-8. The exception becomes an error, so broken text is refused
    // instead of being stored in an altered form.
    return list.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string serialize_chapter_stage(const ChapterStage& stage) {
  return json::compact_text(chapter_stage_json(stage));
}

namespace {

// Either form of the stored list; `consistent` judges the current form.
template <class Consistent>
std::optional<std::vector<ChapterStage>> read_stored_stages(std::string_view text,
                                                            std::string_view stages_json,
                                                            Consistent consistent) {
  // A list in the current form that fails its checks is not retried as legacy.
  const auto checked =
      [&](std::vector<ChapterStage> stages) -> std::optional<std::vector<ChapterStage>> {
    if (!consistent(stages)) return std::nullopt;
    // An empty title is allowed, but one of spaces alone is refused, because is_clean_label
    // accepts no white space at the ends.
    for (const auto& s : stages)
      if (!s.title.empty() && !is_clean_label(s.title, 80)) return std::nullopt;
    fill_legacy_frame_ids(stages);
    return stages;
  };
  // The list as the writer lays it out is read without a JSON value; any
  // other text is read the general way, which reads that layout the same.
  if (auto written = read_written_stage_list(stages_json)) return checked(std::move(*written));
  auto value = json::parse_strict(stages_json);
  if (!value) return std::nullopt;
  // Legacy entries carry no startOffset, so they fail this reader and fall through to the next
  // one. An empty array already succeeds here.
  if (auto current = deserialize_chapter_stages(*value)) return checked(std::move(*current));
  auto legacy = read_paragraph_stages(*value);
  if (!legacy) return std::nullopt;
  // The converted list does not pass through `checked`: its offsets come from the line table of
  // this same text, and the conversion has already tested titles and coverage.
  auto converted = convert_paragraph_stages(text, *legacy);
  if (!converted) return std::nullopt;
  fill_legacy_frame_ids(*converted);
  return converted;
}

// The rule once every offset is known to be a boundary of a text this long.
bool stages_tile(std::uint64_t length, const std::vector<ChapterStage>& stages) {
  // True for one blank-titled stage that starts at 0 and is not empty; its end is compared with
  // the text length at the bottom.
  const bool whole_chapter = stages.size() == 1 && title_blank(stages[0].title) &&
                             stages[0].start == 0 && stages[0].end != 0;
  std::uint64_t expected_start = 0;
  for (const auto& stage : stages) {
    // Each stage must begin where the one before ended, the first at 0. An empty stage, with end
    // equal to start, is allowed.
    if (stage.start != expected_start || stage.end < stage.start) return false;
    // Spans must be in order and must not overlap, though they may touch: 0 to 4 then 4 to 9
    // passes, 0 to 5 then 4 to 9 does not. The floor starts at the stage's own start, so no span
    // reaches outside its stage.
    std::uint64_t span_floor = stage.start;
    for (const auto& span : stage.moods) {
      if (span.start < span_floor || span.start >= span.end || span.end > stage.end) return false;
      if (span.intensity < 1 || span.intensity > 5) return false;
      // `manual` is an optional, so this refuses a stored false while absent passes. A span is
      // therefore marked true or not marked at all.
      if (span.manual == false) return false;
      // An untitled stage holds only the author's spans, unless it is the
      // one stage over the whole chapter.
      if (!span.manual && title_blank(stage.title) && !whole_chapter) return false;
      span_floor = span.end;
    }
    expected_start = stage.end;
  }
  // The last stage must reach the end of the text. For a length of 10, stages 0 to 4 and 4 to 10
  // pass, while 0 to 4 and 4 to 9 fail.
  return expected_start == length;
}

}  // namespace

std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json) {
  return read_stored_stages(text, stages_json, [&](const std::vector<ChapterStage>& stages) {
    return stages_are_consistent(text, stages);
  });
}

// Uses boundaries that were measured beforehand instead of walking the text. `measured` must come
// from this same `text`, which is still needed to convert a legacy list.
std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json,
                                                              const MeasuredText& measured) {
  return read_stored_stages(text, stages_json, [&](const std::vector<ChapterStage>& stages) {
    return stages_are_consistent(measured, stages);
  });
}

ParagraphTable paragraph_table(std::string_view text) {
  ParagraphTable t;
  std::uint64_t offset = 0;
  std::size_t line = 0;
  for (std::size_t from = 0;; ++line) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view piece =
        text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    t.line_starts.push_back(offset);
    if (text::has_letter_or_digit(piece)) t.paragraph_lines.push_back(line);
    // The extra unit stands for the LF. The last line has none, so one is taken off again after
    // the loop.
    offset += text::utf16_length(piece) + 1;
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  t.length = offset - 1;
  return t;
}

bool stages_are_consistent(std::string_view text, const std::vector<ChapterStage>& stages) {
  // An empty list is consistent with any text, so the coverage rule does not apply to it.
  if (stages.empty()) return true;
  // Every offset the list names, checked in one walk over the text instead
  // of a table of all its boundaries: this runs on every save.
  std::vector<std::uint64_t> offsets;
  // Stage starts are not collected, because stages_tile requires each to be 0 or the end of the
  // stage before it.
  for (const auto& stage : stages) {
    offsets.push_back(stage.end);
    for (const auto& span : stage.moods) {
      offsets.push_back(span.start);
      offsets.push_back(span.end);
    }
  }
  std::ranges::sort(offsets);
  std::uint64_t length = 0;
  std::size_t next = 0;
  std::uint64_t target = offsets[0];
  // Before each character, `length` is the number of UTF-16 units already passed. The comparison
  // comes before the end-of-text test, so an offset equal to the full length is still matched. In
  // "a😀b" the boundaries are 0, 1, 3 and 4; an offset of 2 is never equalled, and once `length`
  // jumps to 3 it is found to be behind.
  for (std::size_t pos = 0;;) {
    if (length >= target) {
      while (next < offsets.size() && offsets[next] == length) ++next;
      if (next == offsets.size()) {
        // No offsets are left to match, but the walk goes on because stages_tile needs the full
        // length.
        target = UINT64_MAX;
      } else if (offsets[next] < length) {
        return false;  // inside a surrogate pair
      } else {
        target = offsets[next];
      }
    }
    if (pos >= text.size()) break;
    length += text::utf16_units(text::decode_utf8_fast(text, pos));
  }
  if (next != offsets.size()) return false;  // past the end
  return stages_tile(length, stages);
}

// Same rule as the overload above, with a lookup for each offset in place of the walk. Stage
// starts are again left to stages_tile.
bool stages_are_consistent(const MeasuredText& text, const std::vector<ChapterStage>& stages) {
  if (stages.empty()) return true;
  for (const auto& stage : stages) {
    if (!text.is_boundary(stage.end)) return false;
    for (const auto& span : stage.moods)
      if (!text.is_boundary(span.start) || !text.is_boundary(span.end)) return false;
  }
  return stages_tile(text.utf16_length, stages);
}

bool is_clean_label(std::string_view label, std::size_t maximum) {
  const std::size_t count = text::char_count(label);
  if (count < 1 || count > maximum) return false;
  // If trimming shortens the label, it had white space at an end.
  if (text::trim_white(label).size() != label.size()) return false;
  for (std::size_t pos = 0; pos < label.size();) {
    const char32_t cp = text::decode_utf8(label, pos);
    // Refuses control characters, including tabs and line breaks, so a label stays on one line.
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

// None for a chapter without a row and for one whose stages are 'null'. The list comes back
// unparsed, together with the text its offsets refer to, which may differ from the chapter's
// present text.
std::expected<std::optional<StoredStages>, AppError> read_chapter_stages(db::Connection& conn,
                                                                         std::int64_t chapter_id) {
  return db::query_one(
      conn,
      "SELECT source_text, stages, manual FROM ai_chapter_structures WHERE chapter_id = ?1 AND "
      "stages != 'null'",
      [](const db::Statement& row) {
        return StoredStages{row.text(0), row.text(1), row.int64(2) != 0};
      },
      chapter_id);
}

std::expected<void, AppError> write_chapter_structure_row(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::string_view source_text,
                                                          const std::vector<ChapterStage>& stages,
                                                          bool manual) {
  // Done before the database is touched, so a list that cannot be written leaves the row as it
  // was.
  auto text = serialize_chapter_stages(stages);
  if (!text) return std::unexpected(AppError::ai(text.error()));
  // The first write stores revision 1 and each later one adds 1, even when the content is the
  // same. An update sets just the columns named here, so the analysis sources, retry flags and
  // generation counters of an existing row are kept.
  auto r = db::execute(
      conn,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version) "
      "VALUES (?1, ?2, ?3, ?4, 1) ON CONFLICT(chapter_id) DO UPDATE SET "
      "source_text = excluded.source_text, stages = excluded.stages, manual = excluded.manual, "
      "edit_version = ai_chapter_structures.edit_version + 1",
      chapter_id, source_text, std::string_view(*text), manual ? 1 : 0);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::ai::structure
