#include "script/quality_keys.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "text/hash.h"

namespace quillstead::script {

std::string episode_source_signature(const ScriptEpisode& episode) {
  nlohmann::json source = nlohmann::json::array();
  source.push_back(episode.source_chapter_id ? nlohmann::json(*episode.source_chapter_id)
                                             : nlohmann::json(nullptr));
  if (episode.source_range) {
    source.push_back(episode.source_range->first);
    source.push_back(episode.source_range->second);
  } else {
    source.push_back(nullptr);
    source.push_back(nullptr);
  }
  source.push_back(episode.source_snapshot);
  return text::text_fingerprint(
      source.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string quality_key(std::int64_t chapter_id, std::string_view source_signature,
                        std::string_view scene_id, std::optional<std::uint64_t> block,
                        std::string_view message) {
  // The fingerprint of "signature:scene:Some(n)|None:message", hashed piece
  // by piece: a long conversion asks for thousands of keys.
  std::uint64_t h = text::fnv1a64("4\n");
  h = text::fnv1a64(source_signature, h);
  h = text::fnv1a64(":", h);
  h = text::fnv1a64(scene_id, h);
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
  std::string out(kQualityKeyPrefix);
  out += std::to_string(chapter_id);
  out += ':';
  out += text::hex16(h);
  return out;
}

bool is_quality_key(std::string_view key) {
  return key.size() >= 15 && key.size() <= 140 && key.starts_with(kQualityKeyPrefix);
}

std::expected<void, AppError> drop_stale_quality_keys(db::Connection& conn) {
  // The chapter id runs from the prefix to the next colon.
  return db::execute(conn,
                     "DELETE FROM settings WHERE key GLOB 'script_quality:*' AND NOT EXISTS "
                     "(SELECT 1 FROM live_chapters c WHERE c.id = CAST(substr(key, 16, "
                     "instr(substr(key, 16), ':') - 1) AS INTEGER))");
}

}  // namespace quillstead::script
