// A reminder's key is stored when the author ignores it, so its bytes must
// never move: the fingerprint of "signature:scene:Some(n)|None:message"
// after the prefix and the chapter id.
#include "script/quality_keys.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases)
    EXPECT_EQ(quality_key(c.chapter, c.signature, c.scene, c.block, c.message),
              std::string(kQualityKeyPrefix) + std::to_string(c.chapter) + ":" +
                  text::text_fingerprint(c.joined))
        << c.joined;
  // One golden key, so that the fingerprint itself cannot drift either.
  EXPECT_EQ(
      quality_key(7, "0123456789abcdef", "scene-1", 3, "x"),
      std::string(kQualityKeyPrefix) + "7:" +
          text::hex16(text::fnv1a64("0123456789abcdef:scene-1:Some(3):x", text::fnv1a64("4\n"))));
}

}  // namespace
}  // namespace quality_keys_test
}  // namespace quillstead::script
