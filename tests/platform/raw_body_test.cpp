// Bytes carried as text, one character a byte, as the desktop bridge sends
// them.
#include "platform/raw_body.h"

#include <gtest/gtest.h>

namespace quillstead::platform::raw_body_test {

TEST(BytesFromByteText, EveryByteComesBackAndOtherCharactersAreRefused) {
  // The text the page's decoder makes of every byte value, in UTF-8.
  std::string text, bytes;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<char>(b));
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      char32_t cp = 0xF700 + b;
      text += static_cast<char>(0xE0 | cp >> 12);
      text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  EXPECT_EQ(bytes_from_byte_text(text), bytes);
  EXPECT_EQ(bytes_from_byte_text(""), "");
  for (const char* bad : {"\xC3\xA9",      // é: not a byte's character
                          "\xEF\x9D\xBF",  // U+F77F, just below the range
                          "\xEF\xA0\x80",  // U+F800, just above it
                          "\xEF\x9E",      // cut short
                          "a\xEF\x9E\x80\xFF"}) {
    EXPECT_EQ(bytes_from_byte_text(bad), std::nullopt) << bad;
  }
}

}  // namespace quillstead::platform::raw_body_test
