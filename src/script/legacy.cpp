/*
 * Reads scenes stored as JSON, turns them into script text with one record per line, and rewrites
 * old speech lines while noting how offsets move. Reading goes from the scene list down to blocks
 * and spans, and the first failure ends it with a message that parse_legacy_scenes replaces by one
 * fixed error. The scenes read can then go to legacy_scenes_to_script. Conversion of speech lines
 * is separate: convert_legacy_script_lines yields the new lines and a change list, and
 * map_through_changes uses that list to carry an offset from the old text to the new.
 */
#include "script/legacy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "json/parse.h"
#include "script/speech.h"
#include "script/text_helpers.h"
#include "text/utf8.h"

namespace quillstead::script {
namespace {

using Json = nlohmann::json;
using Fail = std::unexpected<std::string>;

// An integer that fits a card id; JSON keeps larger ones unsigned.
bool is_i64(const Json& v) {
  // Signed values fit as they are; only unsigned ones need the bound. 9223372036854775807 passes
  // and 9223372036854775808 does not.
  return v.is_number_integer() && (!v.is_number_unsigned() ||
                                   v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
}

std::expected<std::optional<Span>, std::string> read_span(const Json* v) {
  // An absent field and an explicit null both mean no span, which is a success and not a failure.
  if (!v || v->is_null()) return std::nullopt;
  const Json* start = nullptr;
  const Json* end = nullptr;
  if (v->is_object()) {
    if (!v->contains("start")) return Fail("missing field `start`");
    if (!v->contains("end")) return Fail("missing field `end`");
    start = &(*v)["start"];
    end = &(*v)["end"];
  } else if (v->is_array() && v->size() == 2) {
    start = &(*v)[0];
    end = &(*v)[1];
  } else {
    return Fail("invalid type: expected struct Span");
  }
  // The parser keeps non-negative integers as unsigned, so this refuses negative numbers and
  // fractions as well as other types.
  if (!start->is_number_unsigned() || !end->is_number_unsigned())
    return Fail("invalid type: expected u64");
  return Span{start->get<std::uint64_t>(), end->get<std::uint64_t>()};
}

std::expected<LineKind, std::string> read_block_type(const Json& v) {
  std::string name;
  if (v.is_string()) {
    // A type is either a plain string or an object with that name as its one key and null as its
    // value, so "dialogue" and {"dialogue":null} read alike.
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    return Fail("invalid type: expected block type");
  }
  if (name == "action") return LineKind::Action;
  if (name == "character") return LineKind::Cue;
  if (name == "parenthetical") return LineKind::Parenthetical;
  if (name == "dialogue") return LineKind::Dialogue;
  if (name == "transition") return LineKind::Transition;
  return Fail("unknown variant `" + name + "`");
}

std::expected<LegacyBlock, std::string> read_block(const Json& v) {
  if (!v.is_object()) return Fail("invalid type: expected struct Block");
  // Required keys are checked before any lookup, because operator[] on a const object must not be
  // given a missing key.
  if (!v.contains("type")) return Fail("missing field `type`");
  if (!v.contains("text")) return Fail("missing field `text`");
  LegacyBlock block;
  auto kind = read_block_type(v["type"]);
  if (!kind) return Fail(kind.error());
  block.kind = *kind;
  if (!v["text"].is_string()) return Fail("invalid type: expected a string");
  block.text = v["text"].get<std::string>();
  // Null counts as no entity. Negative ids are accepted here, unlike in a scene's cast.
  if (v.contains("entityId") && !v["entityId"].is_null()) {
    if (!is_i64(v["entityId"])) return Fail("invalid type: expected i64");
    block.entity_id = v["entityId"].get<std::int64_t>();
  }
  auto source = read_span(v.contains("source") ? &v["source"] : nullptr);
  if (!source) return Fail(source.error());
  block.source = *source;
  return block;
}

std::expected<LegacyScene, std::string> read_scene(const Json& v) {
  // The same fields may be given as an array in declaration order.
  static constexpr std::array<const char*, 8> kOrder = {
      "id", "heading", "slug", "cast", "blocks", "source", "sourceProseHash", "manualEdited"};
  Json obj = Json::object();
  if (v.is_array()) {
    // A shorter array leaves the later fields absent, so the usual missing-field rules decide. As
    // blocks is the fifth field and required, fewer than five values fail; more than eight are
    // refused here.
    if (v.size() > kOrder.size()) return Fail("invalid length");
    for (std::size_t i = 0; i < v.size(); ++i) obj[kOrder[i]] = v[i];
  } else if (v.is_object()) {
    obj = v;
  } else {
    return Fail("invalid type: expected struct Scene");
  }
  LegacyScene scene;
  for (const char* key : {"id", "heading"}) {
    if (!obj.contains(key)) return Fail(std::string("missing field `") + key + "`");
    if (!obj[key].is_string()) return Fail("invalid type: expected a string");
  }
  scene.id = obj["id"].get<std::string>();
  scene.heading = obj["heading"].get<std::string>();
  // Null is the same as no slug. Otherwise both time and place must be strings, given by key or as
  // a pair in that order.
  if (obj.contains("slug") && !obj["slug"].is_null()) {
    const Json& s = obj["slug"];
    const Json* time = nullptr;
    const Json* place = nullptr;
    if (s.is_object()) {
      if (!s.contains("time")) return Fail("missing field `time`");
      if (!s.contains("place")) return Fail("missing field `place`");
      time = &s["time"];
      place = &s["place"];
    } else if (s.is_array() && s.size() == 2) {
      time = &s[0];
      place = &s[1];
    } else {
      return Fail("invalid type: expected struct HeadingSlug");
    }
    if (!time->is_string() || !place->is_string()) return Fail("invalid type: expected a string");
    scene.slug = std::pair{time->get<std::string>(), place->get<std::string>()};
  }
  // The field may be left out, but an explicit null is refused, as it is for manualEdited.
  if (obj.contains("cast")) {
    const Json& cast = obj["cast"];
    if (!cast.is_array()) return Fail("invalid type: expected a sequence");
    for (const auto& entry : cast) {
      // The unsigned test refuses negative ids; is_i64 then refuses those too large for the signed
      // type.
      if (entry.is_number_unsigned() && is_i64(entry)) {
        scene.cast.emplace_back(entry.get<std::int64_t>());
      } else if (entry.is_string()) {
        scene.cast.emplace_back(entry.get<std::string>());
      } else {
        return Fail("data did not match any variant of untagged enum CastRef");
      }
    }
  }
  if (!obj.contains("blocks")) return Fail("missing field `blocks`");
  if (!obj["blocks"].is_array()) return Fail("invalid type: expected a sequence");
  for (const auto& b : obj["blocks"]) {
    auto block = read_block(b);
    // One bad block fails the whole scene, so no partly read scene gets out.
    if (!block) return Fail(block.error());
    scene.blocks.push_back(std::move(*block));
  }
  auto source = read_span(obj.contains("source") ? &obj["source"] : nullptr);
  if (!source) return Fail(source.error());
  scene.source = *source;
  if (obj.contains("sourceProseHash") && !obj["sourceProseHash"].is_null()) {
    if (!obj["sourceProseHash"].is_string()) return Fail("invalid type: expected a string");
    scene.source_prose_hash = obj["sourceProseHash"].get<std::string>();
  }
  if (obj.contains("manualEdited")) {
    if (!obj["manualEdited"].is_boolean()) return Fail("invalid type: expected a boolean");
    scene.manual_edited = obj["manualEdited"].get<bool>();
  }
  return scene;
}

std::size_t utf16_prefix(std::string_view a, std::string_view b) {
  std::size_t pa = 0, pb = 0, units = 0;
  while (pa < a.size() && pb < b.size()) {
    std::size_t na = pa, nb = pb;
    const char32_t ca = text::decode_utf8(a, na);
    const char32_t cb = text::decode_utf8(b, nb);
    // Whole code points are compared, so the count cannot end between the two halves of a
    // surrogate pair, as a comparison of bytes or units could.
    if (ca != cb) break;
    units += text::utf16_units(ca);
    pa = na, pb = nb;
  }
  return units;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(text::decode_utf8(s, pos));
  return out;
}

std::size_t utf16_suffix(std::string_view a, std::string_view b) {
  // UTF-8 is decoded forwards, so both strings are expanded first and then walked from their ends.
  const auto ca = code_points(a);
  const auto cb = code_points(b);
  std::size_t units = 0;
  for (auto ia = ca.rbegin(), ib = cb.rbegin(); ia != ca.rend() && ib != cb.rend() && *ia == *ib;
       ++ia, ++ib) {
    units += text::utf16_units(*ia);
  }
  return units;
}

// The mark that the legacy form wrote at the end of a name, read the reverse
// way round from the current voice words for "os" and "vo".
std::optional<std::string> legacy_mark(std::string_view s) {
  if (s.size() < 2) return std::nullopt;
  // The casts to unsigned char are needed: std::isalpha and std::tolower have undefined behaviour
  // for negative values, which the bytes of Chinese text can be where char is signed.
  const auto a = static_cast<unsigned char>(s[s.size() - 2]);
  const auto b = static_cast<unsigned char>(s[s.size() - 1]);
  if (!std::isalpha(a) || !std::isalpha(b)) return std::nullopt;
  std::string tail{static_cast<char>(std::tolower(a)), static_cast<char>(std::tolower(b))};
  // Case is ignored and the meanings swap: a tail of os gives VO, while vo or ov gives OS.
  if (tail == "os") return "VO";
  if (tail == "vo" || tail == "ov") return "OS";
  return std::nullopt;
}

std::string convert_speech(std::string_view line) {
  const auto full = line.find("：");
  const auto ascii = line.find(':');
  // npos is the largest size_t, so min picks the earlier colon, or the only one present. It stays
  // npos if there is neither, and the whole line is then taken as the name.
  const auto colon = std::min(full, ascii);
  const std::string_view name = colon == std::string_view::npos ? line : line.substr(0, colon);
  const auto runs = split_parentheticals(name);
  // The name without its bracketed runs, so that a mark is found even when a remark in brackets
  // stands behind it.
  std::string plain;
  for (const auto& r : runs) {
    if (!r.bracketed) plain += name.substr(r.start, r.end - r.start);
  }
  auto mark = legacy_mark(text::trim_white_end(plain));
  // Without a mark in the plain name, the bracketed runs are tried from last to first, and the
  // first mark found stops the search.
  for (auto it = runs.rbegin(); !mark && it != runs.rend(); ++it) {
    if (!it->bracketed) continue;
    std::string_view piece = name.substr(it->start, it->end - it->start);
    // Each full-width bracket takes three bytes in UTF-8, hence the 6 and the 3. The size test
    // keeps the subtraction from wrapping.
    if (piece.starts_with("（") && piece.ends_with("）") && piece.size() >= 6) {
      piece = piece.substr(3, piece.size() - 6);
    } else if (piece.starts_with("(") && piece.ends_with(")") && piece.size() >= 2) {
      piece = piece.substr(1, piece.size() - 2);
    }
    mark = legacy_mark(piece);
  }
  // Without a mark the line is returned byte for byte, so its offsets do not move.
  if (!mark) return std::string(line);
  const auto speech = parse_speech_line(line);
  std::string out = speech.name + "（";
  // The notes and the new mark share one pair of brackets, with the mark last. Everything from the
  // colon on is copied as it was. With 张三 as the parsed name and no notes, 张三OS：你好 becomes
  // 张三（VO）：你好.
  for (const auto& note : speech.notes) out += note;
  out += *mark + "）";
  if (colon != std::string_view::npos) out += line.substr(colon);
  return out;
}

}  // namespace

std::expected<std::vector<LegacyScene>, std::string> deserialize_legacy_scene(const Json& value) {
  if (!value.is_array()) return Fail("invalid type: expected a sequence");
  std::vector<LegacyScene> scenes;
  for (const auto& v : value) {
    auto scene = read_scene(v);
    if (!scene) return Fail(scene.error());
    scenes.push_back(std::move(*scene));
  }
  return scenes;
}

std::expected<std::vector<LegacyScene>, AppError> parse_legacy_scenes(std::string_view content) {
  const auto unreadable = [] {
    return std::unexpected(AppError::script("无法读取这一集的剧本数据"));
  };
  auto value = json::parse_strict(content);
  if (!value) return unreadable();
  // Points into value, which therefore has to stay alive until the scenes have been read.
  const Json* list = nullptr;
  if (value->is_object()) {
    if (!value->contains("scenes")) return unreadable();
    list = &(*value)["scenes"];
  } else if (value->is_array() && value->size() == 1) {
    list = &(*value)[0];
  } else {
    return unreadable();
  }
  // The reader's own message is dropped here; callers get the same error for bad JSON, a wrong
  // outer shape and a bad scene.
  auto scenes = deserialize_legacy_scene(*list);
  if (!scenes) return unreadable();
  return std::move(*scenes);
}

ScriptText legacy_scenes_to_script(const std::vector<LegacyScene>& scenes) {
  std::vector<std::string> texts;
  std::vector<ScriptLine> records;
  for (const auto& scene : scenes) {
    // A scene whose id starts with unheaded and whose heading is empty gets no heading line; its
    // blocks simply follow those before it. With either condition unmet, a heading line is
    // written.
    if (!(scene.id.starts_with("unheaded") && scene.heading.empty())) {
      ScriptLine h = ScriptLine::object(LineKind::Heading);
      h.sid = scene.id;
      h.src = scene.source;
      h.ph = scene.source_prose_hash;
      if (scene.slug) {
        h.tm = scene.slug->first;
        h.ie = scene.slug->second;
        h.hf = 1;
      }
      if (scene.manual_edited) h.m = 1;
      // A break left inside a heading or block would make one record cover two lines. Flattening
      // keeps texts and records paired by position.
      texts.push_back(flatten_line_breaks(scene.heading));
      records.push_back(std::move(h));
    }
    for (const auto& block : scene.blocks) {
      ScriptLine line = ScriptLine::bare(block.kind);
      // The detailed form is used only when there is an entity or a source to carry; other lines
      // stay bare.
      if (block.entity_id || block.source) {
        line.detail = true;
        line.e = block.entity_id;
        line.src = block.source;
      }
      texts.push_back(flatten_line_breaks(block.text));
      records.push_back(std::move(line));
    }
  }
  ScriptText out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The breaks stand between lines and not after the last, so no extra empty line appears at the
    // end.
    if (i) out.text += '\n';
    out.text += texts[i];
  }
  // The text must be complete by now, since the records are matched against it.
  out.lines = sync_script_lines(out.text, std::move(records));
  return out;
}

ConvertedLines convert_legacy_script_lines(std::string_view text,
                                           const std::vector<ScriptLine>& records) {
  ConvertedLines out;
  const auto lines = split_lines(text);
  std::size_t old_pos = 0;
  std::size_t new_pos = 0;
  // Stops at the shorter of the two, so a line without a record is left out of both results.
  for (std::size_t i = 0; i < lines.size() && i < records.size(); ++i) {
    const std::string_view old_line = lines[i];
    std::string new_line =
        records[i].k == LineKind::Speech ? convert_speech(old_line) : std::string(old_line);
    const std::size_t old_len = text::utf16_length(old_line);
    const std::size_t new_len = text::utf16_length(new_line);
    // For 张三OS：你好 turned into 张三（VO）：你好, the prefix is 2 and the suffix 3. The lengths 7 and 9
    // then give ends of 4 and 6.
    const std::size_t suffix = utf16_suffix(old_line, new_line);
    out.changes.push_back({old_pos, new_pos, utf16_prefix(old_line, new_line),
                           old_len > suffix ? old_len - suffix : 0,
                           new_len > suffix ? new_len - suffix : 0});
    // The added 1 is the line break. It also makes old_start grow with each line, even an empty
    // one, which the binary search in map_through_changes relies on.
    old_pos += old_len + 1;
    new_pos += new_len + 1;
    out.lines.push_back(std::move(new_line));
  }
  return out;
}

bool cast_refs_equal(const std::vector<CastRef>& a, const std::vector<CastRef>& b) {
  return a == b;  // a variant compares its alternative before its value
}

std::optional<std::size_t> map_through_changes(const std::vector<LineChange>& changes,
                                               std::size_t offset) {
  // Finds the first line that starts after the offset; the one before it holds the offset. The
  // list must be in ascending order of old_start.
  const auto it = std::ranges::upper_bound(changes, offset, {}, &LineChange::old_start);
  // Reached when the list is empty or the offset lies before its first line.
  if (it == changes.begin()) return std::nullopt;
  const auto& c = *std::prev(it);
  std::size_t rel = offset - c.old_start;
  // This test must stay first: in an unchanged line the suffix is the whole line, so both ends are
  // 0 and only the prefix tells that nothing moved.
  if (rel <= c.common_prefix) {
    // unchanged front
  } else if (rel < c.old_end) {
    // Inside the replaced part the distance from the line start is kept, but not beyond the end of
    // the new part.
    rel = std::min(rel, c.new_end);
  } else {
    // Behind the change the offset moves by the difference of the ends: with ends 4 and 6, offset
    // 4 becomes 6 and 5 becomes 7. Adding before subtracting keeps the unsigned result from
    // passing below zero.
    rel = rel + c.new_end - c.old_end;
  }
  return c.new_start + rel;
}

}  // namespace quillstead::script
