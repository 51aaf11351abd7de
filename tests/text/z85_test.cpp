/*
 * Pins the Z85 encoder to known strings and checks that input ending in a partial word yields no
 * value.
 */
#include "text/z85.h"

#include <gtest/gtest.h>

namespace quillstead::text {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
}

TEST(Z85, SixteenBytesGiveTwentyCharacters) {
  unsigned char zeros[16] = {};
  unsigned char ones[16];
  std::fill(std::begin(ones), std::end(ones), 0xFF);
  EXPECT_EQ(z85_encode(zeros), "00000000000000000000");
  // 0xFFFFFFFF has the base-85 digits 82, 23, 54, 12 and 0, which Z85 writes as %nSc0.
  EXPECT_EQ(z85_encode(ones), "%nSc0%nSc0%nSc0%nSc0");
}

TEST(Z85, RefusesAPartialWord) {
  unsigned char three[3] = {1, 2, 3};
  EXPECT_FALSE(z85_encode(three).has_value());
}

}  // namespace
}  // namespace quillstead::text
