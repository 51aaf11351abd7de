/*
 * Checks which bytes count as an image and which files may be served from a folder. The first test
 * feeds file heads straight to the type sniffer; the second builds a real folder tree and reads
 * through it, so content and location are both put to the test.
 */
#include "assets/local_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace quillstead::assets {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The s suffix keeps the embedded zero bytes; as a plain literal the string would end after the 8
// signature bytes, before the chunk length and name.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, so the file is flushed and closed before the next statement reads
  // it.
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(LocalImages, OnlyRasterImagesAreRecognisedByTheirBytes) {
  struct Case {
    std::string head;
    std::string_view type;
  } cases[] = {
      {kPng, "image/png"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
      {"GIF89a\x01\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM\x36\0\0\0"s, "image/bmp"},
      {"\0\0\1\0\1\0"s, "image/x-icon"},
      {"RIFF\x24\0\0\0WAVEfmt "s, ""},  // a RIFF that is not WebP
      {"<!DOCTYPE html><script>", ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><script/>", ""},
      {"\xef\xbb\xbf<html>", ""},
      {"RIFF", ""},
      {"", ""},
  };
  // An empty type means "not an image"; input too short to decide, such as a bare "RIFF" or
  // nothing, gets it as well.
  for (auto& c : cases) EXPECT_EQ(sniff_image_type(c.head), c.type) << c.head;
}

TEST(LocalImages, ServesImagesInsideTheFolderAndNothingElse) {
  testing::TempDir dir;
  fs::path root = dir.path() / "图片";
  write(root / "封面.png", kPng + "rest");
  write(root / "page.html", "<html><script>alert(1)</script></html>");
  write(root / "disguised.png", "<html><script>alert(1)</script></html>");
  write(root / "picture.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>x()</script></svg>");
  write(root / "html-named.html", kPng);  // the bytes decide, not the name
  write(dir.path() / "outside.png", kPng);
  // The link lies inside the root but its target does not.
  fs::create_symlink(dir.path() / "outside.png", root / "link.png");

  auto image = read_local_image(root, root / "封面.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->content_type, "image/png");
  EXPECT_EQ(image->bytes, kPng + "rest");
  EXPECT_EQ(read_local_image(root, root / "html-named.html")->content_type, "image/png");

  // The first three fail by content. link.png and ../outside.png lead to real PNG bytes outside
  // the root, and "." is the root folder itself.
  for (const char* refused : {"page.html", "disguised.png", "picture.svg", "link.png",
                              "../outside.png", "missing.png", "."})
    EXPECT_FALSE(read_local_image(root, root / refused)) << refused;
  EXPECT_FALSE(read_local_image(dir.path() / "no-such-root", root / "封面.png"));
}

}  // namespace
}  // namespace quillstead::assets
