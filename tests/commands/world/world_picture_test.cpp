// The background picture check: strict Base64 and the form of a PNG file,
// against a picture a browser wrote and files broken one way each.
#include "commands/world/world_picture.h"

#include <gtest/gtest.h>

#include "commands/world/world_fixture.h"

namespace quillstead::world {
namespace {

namespace wt = world_testing;

// The cases pair encoded text with the bytes it must give. Refusal is an empty result, so an empty
// input that decodes to an empty string stays distinct from one that is refused.
TEST(WorldPicture, Base64IsReadStrictly) {
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);  // the check value of CRC-32
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused
  };
  // Padding drops low bits of the last letter, and those must be zero. In "TQ==" T is 010011 and Q
  // is 010000, which gives 01001101, the letter M, with 0000 left over. R is 010001 and leaves
  // 0001, so "TR==" is refused. In "TWF=" the F leaves 01.
  const Case cases[] = {
      {"", ""},          {"TWFu", "Man"},     {"TWE=", "Ma"},
      {"TQ==", "M"},     {"TWE", nullptr},    {"TQ=", nullptr},
      {"TR==", nullptr},  // unused bits set
      {"TWF=", nullptr}, {"T===", nullptr},   {"TQ==TWFu", nullptr},
      {"TW u", nullptr}, {"TWFu\n", nullptr}, {"TW-_", nullptr},
  };
  for (const auto& c : cases) {
    auto got = decode_base64(c.text);
    if (!c.bytes) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.bytes) << c.text;
  }
}

TEST(WorldPicture, OnlyAWellFormedPngPasses) {
  EXPECT_TRUE(is_png_data_url(wt::kTinyPngUrl));
  // 2600 is the longest side that passes; the 2601 in the table below is the first that fails.
  const std::string good = wt::png_file(2600, 1);
  EXPECT_TRUE(is_png_file(good));
  EXPECT_TRUE(is_png_data_url(wt::png_url(good)));

  const std::string sig = "\x89PNG\r\n\x1a\n";
  // These two bytes are no zlib stream, yet files built with them pass at the end of this test:
  // the check covers the form of the chunks and does not unpack the pixels.
  const std::string idat = wt::png_chunk("IDAT", "xx");
  const std::string iend = wt::png_chunk("IEND", "");
  // Swaps the header alone, so that a refusal can be traced to its fields.
  auto with_header = [&](const std::string& header) {
    return sig + wt::png_chunk("IHDR", header) + idat + iend;
  };
  std::string bad_crc = good;
  // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, so the CRC
  // fills bytes 29 to 32.
  bad_crc[30] ^= 1;  // inside the IHDR's CRC
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"text", "not a picture"},
      {"a JPEG", "\xff\xd8\xff\xe0\x00\x10JFIF"},
      {"the signature alone", sig},
      {"no IEND", sig + wt::png_chunk("IHDR", wt::png_header(4, 4)) + idat},
      {"bytes after IEND", good + "x"},
      {"no IDAT", sig + wt::png_chunk("IHDR", wt::png_header(4, 4)) + iend},
      {"IDAT before IHDR", sig + idat + wt::png_chunk("IHDR", wt::png_header(4, 4)) + iend},
      {"a CRC that does not hold", bad_crc},
      {"a length past the end", good.substr(0, good.size() - 1)},
      {"a chunk type of digits",
       sig + wt::png_chunk("IHDR", wt::png_header(4, 4)) + wt::png_chunk("1234", "") + idat + iend},
      {"a zero width", with_header(wt::png_header(0, 4))},
      {"a side over 2600", with_header(wt::png_header(2601, 4))},
      {"a side of 2^31", with_header(wt::png_header(0x80000000u, 4))},
      {"depth 16 of a palette", with_header(wt::png_header(4, 4, 16, 3))},
      {"colour type 5", with_header(wt::png_header(4, 4, 8, 5))},
      {"a short IHDR",
       sig + wt::png_chunk("IHDR", wt::png_header(4, 4).substr(0, 12)) + idat + iend},
      {"interlace 2", with_header(wt::png_header(4, 4).substr(0, 12) + "\x02")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(is_png_file(c.file)) << c.what;
    // Prefix and encoding are right here, so the refusal must come from the file inside.
    EXPECT_FALSE(is_png_data_url(wt::png_url(c.file))) << c.what;
  }
  // Depth 1 in grey passes in the same wrapper as the refused headers, which shows the wrapper is
  // not what failed them.
  EXPECT_TRUE(is_png_file(with_header(wt::png_header(4, 4, 1, 0))));
  // Interlace is the last of the header's 13 bytes: the first 12 are kept and 1 is the highest
  // value that passes.
  EXPECT_TRUE(is_png_file(with_header(wt::png_header(4, 4).substr(0, 12) + "\x01")));
  // The prefix must be exact, and the data strict Base64.
  EXPECT_FALSE(is_png_data_url("data:image/jpeg;base64," + wt::base64(good)));
  // The comma after "base64" is left out here.
  EXPECT_FALSE(is_png_data_url("data:image/png;base64" + wt::base64(good)));
  EXPECT_FALSE(is_png_data_url(wt::png_url(good) + "\n"));
}

}  // namespace
}  // namespace quillstead::world
