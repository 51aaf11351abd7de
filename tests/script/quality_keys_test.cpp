// A reminder's key is stored when the author ignores it, so its bytes must
// never move: the fingerprint of "signature:scene:Some(n)|None:message"
// after the prefix and the chapter id.
#include "script/quality_keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "text/hash.h"

namespace quillstead::script {
namespace quality_keys_test {
namespace {

TEST(QualityKey, IsTheFingerprintOfItsJoinedParts) {
  const struct {
    std::int64_t chapter;
    std::string signature, scene;
    std::optional<std::uint64_t> block;
    std::string message, joined;
  } cases[] = {
      {7, "0123456789abcdef", "scene-1", 3, "台词单句超过 20 字",
       "0123456789abcdef:scene-1:Some(3):台词单句超过 20 字"},
      {12, "fedcba9876543210", "", std::nullopt, "前三集缺少核心爽点",
       "fedcba9876543210::None:前三集缺少核心爽点"},
      {-1, "", "unheaded", 18446744073709551615u, "", ":unheaded:Some(18446744073709551615):"},
  };
  std::string reused = "a longer key written before, left in the buffer";
  for (const auto& c : cases) {
    const auto key = quality_key(c.chapter, c.signature, c.scene, c.block, c.message);
    EXPECT_EQ(key, std::string(kQualityKeyPrefix) + std::to_string(c.chapter) + ":" +
                       text::text_fingerprint(c.joined))
        << c.joined;
    write_quality_key(reused, c.chapter, c.signature, c.scene, c.block, c.message);
    EXPECT_EQ(reused, key);
  }
  // One golden key, so that the fingerprint itself cannot drift either.
  EXPECT_EQ(
      quality_key(7, "0123456789abcdef", "scene-1", 3, "x"),
      std::string(kQualityKeyPrefix) + "7:" +
          text::hex16(text::fnv1a64("0123456789abcdef:scene-1:Some(3):x", text::fnv1a64("4\n"))));
}

// The signature is the fingerprint of the value [chapter, start, end,
// snapshot] as its compact dump writes it, bytes that are not UTF-8 replaced.
TEST(QualityKey, TheSourceSignatureIsTheFingerprintOfTheSourcesDump) {
  const auto dumped = [](const ScriptEpisode& e) {
    nlohmann::json v = nlohmann::json::array();
    v.push_back(e.source_chapter_id ? nlohmann::json(*e.source_chapter_id) : nlohmann::json());
    v.push_back(e.source_range ? nlohmann::json(e.source_range->first) : nlohmann::json());
    v.push_back(e.source_range ? nlohmann::json(e.source_range->second) : nlohmann::json());
    v.push_back(e.source_snapshot);
    return text::text_fingerprint(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  const struct {
    std::optional<std::int64_t> chapter;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    std::string snapshot;
  } cases[] = {
      {7, std::pair<std::uint64_t, std::uint64_t>{0, 4000}, "山门外，\"雨\"\\下\n\t了"},
      {std::nullopt, std::nullopt, ""},
      {-3, std::pair<std::uint64_t, std::uint64_t>{18446744073709551615u, 1}, "\x01\x1f\x7f"},
      {1, std::nullopt, std::string("cut \xe5\xb1 and \xff bad\0 nul", 21)},
  };
  for (const auto& c : cases) {
    ScriptEpisode e;
    e.source_chapter_id = c.chapter;
    e.source_range = c.range;
    e.source_snapshot = c.snapshot;
    EXPECT_EQ(episode_source_signature(e), dumped(e)) << c.snapshot;
  }
  ScriptEpisode golden;
  golden.source_chapter_id = 7;
  golden.source_range = {{0, 4000}};
  golden.source_snapshot = "x";
  EXPECT_EQ(episode_source_signature(golden), text::text_fingerprint(R"([7,0,4000,"x"])"));
}

}  // namespace
}  // namespace quality_keys_test
}  // namespace quillstead::script
