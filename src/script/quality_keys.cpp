/*
 * Turns an episode's origin, and a message about one of its scenes, into short text keys that can
 * be stored and compared. A single key goes through the scene's hash state and then the finishing
 * step; a caller with many messages for one scene can take that state once and finish from it,
 * with the same bytes as result. Stored rows are matched by key text, so the exact bytes fed to
 * the hash are part of the stored format.
 */
#include "script/quality_keys.h"

#include <charconv>

#include "json/writer.h"
#include "text/hash.h"

namespace quillstead::script {

std::string episode_source_signature(const ScriptEpisode& episode) {
  // The compact JSON [chapter, start, end, snapshot] as a value's dump
  // writes it, written straight: the snapshot is the long part.
  std::string source;
  source.reserve(episode.source_snapshot.size() + 64);
  const auto number = [&](auto value) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room and its
    // error code is not read.
    char digits[24];
    source.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  source += '[';
  if (episode.source_chapter_id)
    number(*episode.source_chapter_id);
  else
    source += "null";
  if (episode.source_range) {
    source += ',';
    number(episode.source_range->first);
    source += ',';
    number(episode.source_range->second);
  } else {
    // Both places are filled so that the array keeps four items: chapter 7 gives [7,null,null,"…"]
    // here and [7,10,25,"…"] with the range 10 to 25.
    source += ",null,null";
  }
  source += ',';
  json::append_json_string(source, episode.source_snapshot);
  source += ']';
  return text::text_fingerprint(source);
}

std::string quality_key(std::int64_t chapter_id, std::string_view source_signature,
                        std::string_view scene_id, std::optional<std::uint64_t> block,
                        std::string_view message) {
  std::string out;
  write_quality_key(out, chapter_id, source_signature, scene_id, block, message);
  return out;
}

void write_quality_key(std::string& out, std::int64_t chapter_id, std::string_view source_signature,
                       std::string_view scene_id, std::optional<std::uint64_t> block,
                       std::string_view message) {
  write_quality_key_from(out, chapter_id, quality_key_scene_state(source_signature, scene_id),
                         block, message);
}

std::uint64_t quality_key_scene_state(std::string_view source_signature,
                                      std::string_view scene_id) {
  // The fingerprint of "signature:scene:Some(n)|None:message", hashed piece
  // by piece: a long conversion asks for thousands of keys.
  std::uint64_t h = text::fnv1a64("4\n");
  h = text::fnv1a64(source_signature, h);
  h = text::fnv1a64(":", h);
  return text::fnv1a64(scene_id, h);
}

void write_quality_key_from(std::string& out, std::int64_t chapter_id, std::uint64_t scene_state,
                            std::optional<std::uint64_t> block, std::string_view message) {
  std::uint64_t h = scene_state;
  if (block) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *block).ptr;
    h = text::fnv1a64(":Some(", h);
    h = text::fnv1a64(std::string_view(digits, end), h);
    h = text::fnv1a64("):", h);
  } else {
    h = text::fnv1a64(":None:", h);
  }
  h = text::fnv1a64(message, h);
  out.assign(kQualityKeyPrefix);
  char id[24];
  out.append(id, std::to_chars(id, id + sizeof id, chapter_id).ptr);
  out += ':';
  static constexpr char kHex[] = "0123456789abcdef";
  char hex[16];
  // Takes four bits at a time from the top, shift 60 down to 0, so leading zeros stay: 0x1f
  // becomes fourteen zeros and "1f".
  for (int i = 0; i < 16; ++i) hex[i] = kHex[(h >> (60 - 4 * i)) & 0xf];
  out.append(hex, sizeof hex);
}

bool is_quality_key(std::string_view key) {
  return key.size() >= 15 && key.size() <= 140 && key.starts_with(kQualityKeyPrefix);
}

// SQLite counts characters from 1, so 16 is the first one after the prefix. In
// "script_quality:42:ab…" the rest has its colon at 3, and the 2 characters before it are cast to
// 42.
std::expected<void, AppError> drop_stale_quality_keys(db::Connection& conn) {
  // The chapter id runs from the prefix to the next colon.
  return db::execute(conn,
                     "DELETE FROM settings WHERE key GLOB 'script_quality:*' AND NOT EXISTS "
                     "(SELECT 1 FROM live_chapters c WHERE c.id = CAST(substr(key, 16, "
                     "instr(substr(key, 16), ':') - 1) AS INTEGER))");
}

}  // namespace quillstead::script
