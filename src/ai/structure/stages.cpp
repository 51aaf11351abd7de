/*
 * Reads chapter stages and mood spans from JSON, tests them against the chapter text, decides
 * whether mood spans still have to be filled in, and works out a chapter's change status.
 * parse_chapter_stages takes each stage through read_stage and read_mood, which test shape and
 * type, and then hands the list to stages_are_consistent, which needs the text to test the
 * offsets. Offsets count UTF-16 units, so they go through script::char_limit_offset before bytes
 * are cut. Nothing is kept between calls; refresh_change_status alone works on the database.
 */
#include "ai/structure/stages.h"

#include <algorithm>
#include <array>

#include "script/text_helpers.h"
#include "text/hash.h"
#include "text/json_reader.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

using json = nlohmann::json;

AppError db_error(const db::Error& e) { return e.to_app_error(); }

constexpr std::array<std::string_view, 19> kEmotionNames = {
    "joy",  "喜", "喜悦", "anger", "怒", "愤怒",    "sadness", "哀", "悲伤",  "fear",
    "恐惧", "惧", "love", "喜爱",  "爱", "disgust", "厌恶",    "恶", "desire"};
constexpr std::array<std::string_view, 3> kMoreEmotionNames = {"期待", "欲", "渴望"};
constexpr std::array<std::string_view, 12> kMoodNames = {"amusement", "搞笑", "curiosity",  "好奇",
                                                         "tension",   "紧张", "excitement", "兴奋",
                                                         "anger",     "气愤", "compassion", "哀怜"};

// A name from the table, or an object whose only key is such a name with null.
bool is_named(const json& v, auto... tables) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    // The size test comes before begin() because an empty object has no member to read. {"joy":
    // null} counts as the name joy, while {"joy": 1} is refused.
    name = v.begin().key();
  } else {
    return false;
  }
  return ((std::ranges::find(tables, name) != tables.end()) || ...);
}

bool is_u8_or_null(const json& v) {
  // In parsed JSON, -1 and 3.0 are not unsigned numbers and fail the type test; 255 passes and 256
  // does not.
  return v.is_null() || (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255);
}
bool is_u8(const json& v) { return !v.is_null() && is_u8_or_null(v); }

// Object or array form, with the members in declared order.
std::optional<json> as_object(const json& v, std::initializer_list<const char*> order,
                              std::size_t min_size) {
  // An object goes through with whatever keys it has, so callers must test for the required ones
  // themselves.
  if (v.is_object()) return v;
  // A stage has nine keys and a minimum of eight, so an array of eight values is read with "moods"
  // absent, while seven or ten values are refused.
  if (!v.is_array() || v.size() < min_size || v.size() > order.size()) return std::nullopt;
  json obj = json::object();
  std::size_t i = 0;
  for (const char* key : order) {
    if (i < v.size()) obj[key] = v[i];
    ++i;
  }
  return obj;
}

std::optional<MoodSpan> read_mood(const json& raw) {
  // The minimum equals the number of keys, so an array span must fill all six places, with null
  // standing for an optional value that is not given.
  const auto v = as_object(
      raw, {"startOffset", "endOffset", "mood", "intensity", "manual", "reactionVersion"}, 6);
  if (!v) return std::nullopt;
  // Reading a missing key with [] on a const JSON object is undefined, so presence is settled
  // before the lookups below.
  for (const char* key : {"startOffset", "endOffset", "mood", "intensity"}) {
    if (!v->contains(key)) return std::nullopt;
  }
  const auto& o = *v;
  if (!o["startOffset"].is_number_unsigned() || !o["endOffset"].is_number_unsigned())
    return std::nullopt;
  if (!is_named(o["mood"], kMoodNames) || !is_u8(o["intensity"])) return std::nullopt;
  MoodSpan span;
  span.start = o["startOffset"].get<std::uint64_t>();
  span.end = o["endOffset"].get<std::uint64_t>();
  // is_u8 has already held the value to 0 to 255, so the cast loses nothing.
  span.intensity = static_cast<std::uint8_t>(o["intensity"].get<std::uint64_t>());
  // Null leaves the mark empty, just like a missing key. An explicit false is kept as false, and
  // stages_are_consistent treats the two differently.
  if (o.contains("manual") && !o["manual"].is_null()) {
    if (!o["manual"].is_boolean()) return std::nullopt;
    span.manual = o["manual"].get<bool>();
  }
  if (o.contains("reactionVersion") && !is_u8_or_null(o["reactionVersion"])) return std::nullopt;
  return span;
}

std::optional<ChapterStage> read_stage(const json& raw) {
  const auto v = as_object(raw,
                           {"slotKey", "frameId", "collapsed", "title", "startOffset", "endOffset",
                            "emotion", "intensity", "moods"},
                           8);
  if (!v) return std::nullopt;
  const auto& o = *v;
  for (const char* key : {"title", "startOffset", "endOffset"}) {
    if (!o.contains(key)) return std::nullopt;
  }
  if (!o["title"].is_string() || !o["startOffset"].is_number_unsigned() ||
      !o["endOffset"].is_number_unsigned()) {
    return std::nullopt;
  }
  for (const char* key : {"slotKey", "frameId"}) {
    if (o.contains(key) && !o[key].is_null() && !o[key].is_string()) return std::nullopt;
  }
  if (o.contains("collapsed") && !o["collapsed"].is_null() && !o["collapsed"].is_boolean())
    return std::nullopt;
  if (o.contains("emotion") && !o["emotion"].is_null() &&
      !is_named(o["emotion"], kEmotionNames, kMoreEmotionNames)) {
    return std::nullopt;
  }
  if (o.contains("intensity") && !is_u8_or_null(o["intensity"])) return std::nullopt;
  ChapterStage stage{o["title"].get<std::string>(),
                     o["startOffset"].get<std::uint64_t>(),
                     o["endOffset"].get<std::uint64_t>(),
                     {}};
  if (o.contains("moods")) {
    if (!o["moods"].is_array()) return std::nullopt;
    // One unreadable span fails its stage, and through it the whole list; nothing is dropped
    // silently.
    for (const auto& m : o["moods"]) {
      auto span = read_mood(m);
      if (!span) return std::nullopt;
      stage.moods.push_back(*span);
    }
  }
  return stage;
}

// True when both offsets can be mapped onto the text.
bool fits(std::string_view text, std::uint64_t start, std::uint64_t end) {
  return script::char_limit_offset(text, start, end).has_value();
}

// Adjoining spans leave an empty gap, which has no letters. A range that cannot be mapped also
// counts as having none, so it never asks for a backfill.
bool gap_has_letter(std::string_view text, std::uint64_t start, std::uint64_t end) {
  if (end <= start) return false;
  const auto range = script::char_limit_offset(text, start, end);
  if (!range) return false;
  return text::has_letter_or_digit(
      text.substr(range->start.value, range->end.value - range->start.value));
}

std::string letters_and_digits(std::string_view s) {
  std::string out;
  // decode_utf8 moves pos past the character it reads, which is why the loop has no increment.
  // "Act 1, end" and "Act1 end." both come out as "Act1end".
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t cp = text::decode_utf8(s, pos);
    if (text::is_letter_or_digit(cp)) text::append_utf8(out, cp);
  }
  return out;
}

}  // namespace

std::string normalize_newlines(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skipping the LF of a CR LF pair keeps it from becoming two line breaks: "a\r\nb\rc" gives
      // "a\nb\nc". Offsets shift by one for each such pair, so text and offsets must come from the
      // same normalised form.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::vector<ChapterStage>> parse_chapter_stages(std::string_view text,
                                                              std::string_view stages_json) {
  auto value = text::parse_json_no_duplicates(stages_json);
  // An empty array is accepted and gives an empty list, which is distinct from the nullopt of a
  // failed read.
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<ChapterStage> stages;
  for (const auto& s : *value) {
    auto stage = read_stage(s);
    if (!stage) return std::nullopt;
    stages.push_back(std::move(*stage));
  }
  if (!stages_are_consistent(text, stages)) return std::nullopt;
  return stages;
}

bool stages_are_consistent(std::string_view text, const std::vector<ChapterStage>& stages) {
  if (stages.empty()) return true;
  const std::uint64_t length = text::utf16_length(text);
  // Being the only stage is what lets an untitled one carry spans without the author's mark; an
  // empty stage over empty text does not qualify.
  const bool lone_untitled = stages.size() == 1 && stages[0].title.empty() && stages[0].end != 0;
  std::uint64_t expected_start = 0;
  for (const auto& stage : stages) {
    // Each stage must start where the one before it ended. With a text of 10 units, 0-4 and 4-10
    // pass, but 0-4 and 5-10 fail on the start. A stage may have no length.
    if (stage.start != expected_start || stage.end < stage.start || stage.end > length)
      return false;
    if (!fits(text, stage.start, stage.end)) return false;
    std::uint64_t span_floor = stage.start;
    for (const auto& span : stage.moods) {
      // The floor moves to each span's end, so spans may touch or leave gaps but not overlap, and
      // a span must cover at least one unit.
      if (span.start < span_floor || span.start >= span.end || span.end > stage.end) return false;
      if (!fits(text, span.start, span.end)) return false;
      if (span.intensity < 1 || span.intensity > 5) return false;
      // An empty optional does not equal false, so this refuses an explicit false and lets an
      // absent mark through to the next test.
      if (span.manual == false) return false;
      if (!span.manual && stage.title.empty() && !lone_untitled) return false;
      span_floor = span.end;
    }
    expected_start = stage.end;
  }
  // The last stage has to reach the end of the text: 0-4 and 4-9 over 10 units fail here.
  return expected_start == length;
}

// Looks for letters or digits left without a mood. With no stages at all, the text itself decides,
// unless the list is the author's. For a stage 0-20 with spans 0-8 and 8-15, the stretch 15-20
// decides: a letter there asks for a backfill, blanks or punctuation do not.
bool mood_backfill_needed(std::string_view text, const std::vector<ChapterStage>& stages,
                          bool manual) {
  if (stages.empty()) return !manual && text::has_letter_or_digit(text);
  for (const auto& stage : stages) {
    if (stage.moods.empty()) {
      // A stage of the analysis without any span is one whole gap.
      if (!manual && gap_has_letter(text, stage.start, stage.end)) return true;
      continue;
    }
    // Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < stage.moods.size(); ++i) {
      if (gap_has_letter(text, stage.moods[i].end, stage.moods[i + 1].start)) return true;
    }
    if (gap_has_letter(text, stage.moods.back().end, stage.end)) return true;
  }
  return false;
}

bool same_letters_and_digits(std::string_view a, std::string_view b) {
  return letters_and_digits(a) == letters_and_digits(b);
}

// Compares the chapter's present text with what earlier work was based on. Each subquery gives
// NULL when its row is missing, which arrives here as an empty optional.
std::expected<std::string, AppError> refresh_change_status(db::Connection& conn,
                                                           std::int64_t chapter_id) {
  auto stmt = conn.prepare(
      "SELECT c.content, c.change_status,\n"
      "       (SELECT text_hash FROM ai_chapters WHERE chapter_id = c.id),\n"
      "       (SELECT source_text FROM ai_chapter_structures WHERE chapter_id = c.id),\n"
      "       (SELECT source_text FROM ai_chapter_arcs WHERE chapter_id = c.id),\n"
      "       (SELECT source_text FROM ai_chapter_ignores WHERE chapter_id = c.id)\n"
      "FROM chapters c WHERE c.id = ?1");
  if (!stmt) return std::unexpected(db_error(stmt.error()));
  stmt->bind(1, chapter_id);
  auto row = stmt->step();
  if (!row) return std::unexpected(db_error(row.error()));
  if (!*row) return std::unexpected(AppError::chapter_not_found());
  const std::string content = stmt->text(0);
  const std::string stored = stmt->text(1);
  const auto hash = stmt->optional_text(2);
  const auto structure = stmt->optional_text(3);
  const auto arcs = stmt->optional_text(4);
  const auto ignored = stmt->optional_text(5);
  std::string status;
  // The ignore row is not consulted here, so a chapter that has nothing but an ignore row is still
  // new.
  if (!hash && !structure && !arcs) {
    status = "new";
  } else if ((hash && *hash == text::text_fingerprint(content)) ||
             (ignored && same_letters_and_digits(*ignored, content))) {
    // The fingerprint needs the exact text, while an ignored text still matches after changes to
    // spacing or punctuation alone.
    status = "clean";
  } else if (!hash && ((structure && *structure == content) || (arcs && *arcs == content))) {
    // The stored source texts count only when there is no hash. Once a hash exists and differs, an
    // equal structure text does not make the chapter clean.
    status = "clean";
  } else {
    status = "modified";
  }
  if (status != stored) {
    auto update = conn.prepare(
        "UPDATE chapters SET change_status = ?1 WHERE id = ?2 AND change_status != ?1");
    if (!update) return std::unexpected(db_error(update.error()));
    if (auto r = update->bind(1, status).bind(2, chapter_id).run(); !r)
      return std::unexpected(db_error(r.error()));
  }
  return status;
}

}  // namespace quillstead::ai::structure
