// Bringing texts and files into the library: the kinds, the limits, stored
// names by digest shared between items, thumbnails of every format, and a
// failed insert that takes its file away again.
#include "inspiration/intake.h"

#include <gtest/gtest.h>

#include <fstream>

#include "inspiration/image.h"
#include "inspiration/images.h"
#include "support/rows.h"
#include "support/temp_dir.h"
#include "text/digest.h"

namespace quillstead::inspiration {
namespace intake_test {

namespace fs = std::filesystem;
namespace images = testing::images;
using testing::rows_of;

// The clock stands still, so an item's created_at and updated_at are equal when it is inserted. As
// members are destroyed in reverse order, `store` lets go of the database before `dir` goes.
struct Library {
  testing::TempDir dir;
  std::shared_ptr<InspirationStore> store;
  Library() {
    auto opened = open_inspiration_store(dir.path(), [] { return std::int64_t{1'700'000'000}; });
    EXPECT_TRUE(opened) << opened.error().text();
    store = *opened;
  }
  std::vector<std::string> rows(std::string_view sql) { return rows_of(store->conn, sql); }
  // Lists every regular file under the library except the database itself, sorted because
  // directory iteration has no fixed order. Empty folders do not show, so an empty list means no
  // stored files, not an untouched directory.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file() && e.path().filename() != "inspiration.db")
        out.push_back(fs::relative(e.path(), dir.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Folds success and failure into one string, so a single EXPECT_EQ covers both and error() is
// never called on a success.
std::string text_of(const Result<std::int64_t>& r) { return r ? "ok" : r.error().text(); }

TEST(InspirationIntake, TextsAreFiledAsTextLinkOrNote) {
  Library lib;
  struct Case {
    std::string body;
    bool note;
    std::string kind, url;
  };
  const Case cases[] = {
      {"  一句话 \n", false, "text", ""},
      {" https://example.org/a?b=1 ", false, "link", "https://example.org/a?b=1"},
      {"HTTP://Example.org", false, "link", "HTTP://Example.org"},
      {"https://例子.中国/路径", false, "link", "https://例子.中国/路径"},
      {"看 https://example.org 这里", false, "text", ""},
      {"https://example.org/a b", false, "text", ""},
      {"https://example.org/a\u3000b", false, "text", ""},
      {"ftp://example.org/file", false, "text", ""},
      {"https://", false, "text", ""},
      {"https://example.org", true, "note", ""},
  };
  for (auto& c : cases) {
    auto id = insert_text_item(*lib.store, c.body, c.note, {}, std::nullopt);
    ASSERT_TRUE(id) << c.body << ": " << id.error().text();
    // The comparison created_at=updated_at comes back as 1, so the expected row needs no clock
    // value.
    EXPECT_EQ(lib.rows("SELECT kind,body,source_url,created_at=updated_at FROM items WHERE id=" +
                       std::to_string(*id)),
              std::vector<std::string>{c.kind + "|" + c.body + "|" + c.url + "|1"})
        << c.body;
  }
  // A page address from the capture wins over the link's own text.
  auto id = insert_text_item(*lib.store, "https://a.example", false,
                             {"Firefox", "标题", "https://page.example/"}, std::nullopt);
  EXPECT_EQ(lib.rows("SELECT source_app,source_title,source_url FROM items WHERE id=" +
                     std::to_string(*id)),
            std::vector<std::string>{"Firefox|标题|https://page.example/"});
}

TEST(InspirationIntake, EmptyAndOverlongTextsAreRefusedWithNothingWritten) {
  Library lib;
  // The longest text allowed. With one blank added it is refused, which shows that the size is
  // checked on the text as given and not after trimming.
  std::string max(kMaxTextBytes, 'a');
  // U+3000 counts as a blank too, so this text is empty once trimmed.
  EXPECT_EQ(text_of(insert_text_item(*lib.store, " \n\t\u3000", false, {}, {})),
            "没有可以收录的文字。");
  EXPECT_EQ(text_of(insert_text_item(*lib.store, max + " ", false, {}, {})),
            "灵感文字超过 2 MB，无法收录。");
  EXPECT_EQ(lib.rows("SELECT count(*) FROM items"), std::vector<std::string>{"0"});
  EXPECT_EQ(text_of(insert_text_item(*lib.store, max, false, {}, {})), "ok");
  // A book the registry lacks: the database's refusal, rolled back.
  EXPECT_EQ(text_of(insert_text_item(*lib.store, "x", false, {}, std::string("nope"))),
            "无法读写灵感库：FOREIGN KEY constraint failed");
  // The one row is the text of exactly the maximum size; the insert with the unknown book left
  // none.
  EXPECT_EQ(lib.rows("SELECT count(*) FROM items"), std::vector<std::string>{"1"});
}

TEST(InspirationIntake, EveryFormatIsStoredWithItsSizeAndAThumbnail) {
  Library lib;
  struct Case {
    std::string name, bytes, ext;
    std::uint32_t w, h, tw, th;
  };
  // A thumbnail's longer side is 320 and the other follows in proportion, enlarging small pictures
  // as well: 7 by 3 gives 3 * 320 / 7 = 137.1, so 137, and 4000 by 1000 gives 80.
  const Case cases[] = {
      {"png", images::png(100, 50), "png", 100, 50, 320, 160},
      {"jpeg", images::jpeg(4000, 1000), "jpg", 4000, 1000, 320, 80},
      {"gif", images::gif(40, 80, 3), "gif", 40, 80, 160, 320},
      {"webp", images::webp(33, 33), "webp", 33, 33, 320, 320},
      {"bmp", images::bmp(7, 3), "bmp", 7, 3, 320, 137},
  };
  for (auto& c : cases) {
    // Only the PNG is sent as a required image. The other formats become images all the same,
    // because the content decides and not the flag.
    auto id = insert_file_item(*lib.store, c.bytes, "pic." + c.name, c.name == "png", {}, {});
    ASSERT_TRUE(id) << c.name << ": " << id.error().text();
    // The stored name is the digest of the bytes with the extension of the detected format, so
    // "jpeg" ends in "jpg" and the given name plays no part.
    std::string stored = text::text_digest_hex(c.bytes) + "." + c.ext;
    // An image fills `image` and leaves `attachment` NULL, and its file name is not kept as the
    // body.
    EXPECT_EQ(lib.rows("SELECT kind,body,image,attachment,width,height FROM items WHERE id=" +
                       std::to_string(*id)),
              std::vector<std::string>{"image||" + stored + "|NULL|" + std::to_string(c.w) + "|" +
                                       std::to_string(c.h)})
        << c.name;
    // The original is stored byte for byte, not encoded again.
    std::ifstream in(inspiration_image_path(lib.dir.path(), stored), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << c.name;
    // The thumbnail is found from the picture's stored name and is WebP whatever the source format
    // was.
    std::ifstream t(inspiration_thumbnail_path(lib.dir.path(), stored), std::ios::binary);
    std::string thumb(std::istreambuf_iterator<char>(t), {});
    auto size = read_image_size(ImageFormat::Webp, thumb);
    ASSERT_TRUE(size) << c.name;
    EXPECT_EQ(size->width, c.tw) << c.name;
    EXPECT_EQ(size->height, c.th) << c.name;
  }
}

TEST(InspirationIntake, DecodedPixelsMatchWhatWasEncoded) {
  // Lossless formats give the picture back exactly; the thumbnail of a
  // uniform picture keeps its colour.
  auto source = images::gradient(9, 5);
  // A width of 9 makes a BMP row 27 bytes plus one of padding, so the decoder has to skip the
  // padding, turn the rows over and swap the channels to arrive at the same pixels.
  for (auto [format, bytes] : {std::pair{ImageFormat::Png, images::png(9, 5)},
                               std::pair{ImageFormat::Webp, images::webp(9, 5)},
                               std::pair{ImageFormat::Bmp, images::bmp(9, 5)}}) {
    auto decoded = decode_image(format, bytes);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rgba, source.rgba) << image_extension(format);
  }
  // Two frames, of which the second starts with green, so red in the first pixel shows that the
  // first frame was taken.
  auto gif = decode_image(ImageFormat::Gif, images::gif(8, 2, 2));
  ASSERT_TRUE(gif);
  // The first frame: stripes of red then green, four pixels each.
  EXPECT_EQ(gif->rgba.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
  // Byte 16 is the fifth pixel, where the second stripe starts. The length is spelled out because
  // the zero byte would otherwise end the string.
  EXPECT_EQ(gif->rgba.substr(16, 4), std::string("\x00\xff\x00\xff", 4));
}

TEST(InspirationIntake, EqualBytesShareOneStoredFileUntilTheLastItemGoes) {
  Library lib;
  std::string png = images::png(20, 20);
  auto a = insert_file_item(*lib.store, png, "", false, {}, {});
  auto b = insert_file_item(*lib.store, png, "", false, {}, {});
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  auto files = lib.files();
  EXPECT_EQ(files.size(), 2u);  // the picture and its thumbnail
  // A set deleted_at is what puts an item in the trash, so the purge has this one item to remove.
  ASSERT_TRUE(db::execute(lib.store->conn, "UPDATE items SET deleted_at=1 WHERE id=?1", *a));
  ASSERT_TRUE(purge_inspiration_trash(*lib.store, true));
  // The second item still names the picture, so neither the file nor its thumbnail may go with the
  // first item.
  EXPECT_EQ(lib.files(), files);
  ASSERT_TRUE(db::execute(lib.store->conn, "UPDATE items SET deleted_at=1 WHERE id=?1", *b));
  ASSERT_TRUE(purge_inspiration_trash(*lib.store, true));
  EXPECT_TRUE(lib.files().empty());
}

TEST(InspirationIntake, PlainFilesKeepTheLastPartOfTheirName) {
  Library lib;
  struct Case {
    std::string name, body;
  };
  // Both kinds of slash separate, so a Windows path is cut down on any platform. When nothing
  // follows the last slash, or there is no name at all, the body falls back to "文件".
  const Case cases[] = {{"C:\\文档\\大纲.txt", "大纲.txt"},
                        {"a/b/c.md", "c.md"},
                        {"folder/", "文件"},
                        {"", "文件"},
                        {"笔记", "笔记"}};
  int n = 0;
  for (auto& c : cases) {
    // The counter makes each content different. Equal bytes would share one digest, and the file
    // check below could then pass on an earlier case's file.
    std::string bytes = "正文 " + std::to_string(n++);
    auto id = insert_file_item(*lib.store, bytes, c.name, false, {}, {});
    ASSERT_TRUE(id) << id.error().text();
    // A plain file is stored as ".bin" whatever its own extension; the name survives only in the
    // body.
    std::string stored = text::text_digest_hex(bytes) + ".bin";
    EXPECT_EQ(
        lib.rows("SELECT kind,body,attachment,width FROM items WHERE id=" + std::to_string(*id)),
        std::vector<std::string>{"file|" + c.body + "|" + stored + "|NULL"});
    EXPECT_TRUE(fs::exists(inspiration_file_path(lib.dir.path(), stored)));
  }
}

TEST(InspirationIntake, RefusalsLeaveNothingBehind) {
  Library lib;
  // The largest size allowed, used once with a byte added for the refusal and once as it is for
  // the success at the end.
  std::string limit(kMaxFileBytes, 'z');
  struct Case {
    std::string what, bytes;
    bool image_required;
    std::optional<std::string> book;
    std::string error;
  };
  // 60 bytes still hold the PNG signature and the header chunk, 33 bytes together, so the format
  // and size can be read and the failure comes only with the pixel data.
  std::string broken_png = images::png(30, 30).substr(0, 60);
  // The BMP is a bare header claiming 100 010 000 pixels, refused on its claimed size before any
  // pixels are needed. The text is refused only because an image is required; without that flag it
  // would be filed as a plain file. The unknown-book cases get past the content checks and fail at
  // the insert, once for a plain file and once for a picture with a thumbnail.
  const Case cases[] = {
      {"empty", "", false, {}, "文件为空或超过 20 MB，无法收录。"},
      {"one byte over", limit + "z", false, {}, "文件为空或超过 20 MB，无法收录。"},
      {"text as image",
       "只是文字",
       true,
       {},
       "无法识别这张图片。支持 PNG、JPEG、WebP、GIF 和 BMP。"},
      {"too many pixels", images::bmp(10001, 10000, false), false, {}, "图片尺寸太大，无法收录。"},
      {"unknown book", "内容", false, std::string("nope"),
       "无法读写灵感库：FOREIGN KEY constraint failed"},
      {"unknown book, image", images::png(5, 5), false, std::string("nope"),
       "无法读写灵感库：FOREIGN KEY constraint failed"},
  };
  for (auto& c : cases) {
    auto r = insert_file_item(*lib.store, c.bytes, "f", c.image_required, {}, c.book);
    EXPECT_EQ(text_of(r), c.error) << c.what;
  }
  // Cut image data fails in the codec and names it.
  auto cut = insert_file_item(*lib.store, broken_png, "f", false, {}, {});
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text().rfind("无法读取图片：", 0), 0u) << cut.error().text();
  EXPECT_EQ(lib.rows("SELECT count(*) FROM items"), std::vector<std::string>{"0"});
  // This covers the unknown-book cases as well: their contents were acceptable, yet no file,
  // thumbnail or part file remains.
  EXPECT_TRUE(lib.files().empty());
  // Exactly 20 MiB, and 10 000 × 10 000 pixels in a header, pass the checks.
  EXPECT_EQ(text_of(insert_file_item(*lib.store, limit, "big", false, {}, {})), "ok");
  // Without pixel rows this picture cannot be decoded either, so the call still fails, but as an
  // Image error once the size has been accepted.
  auto square = save_inspiration_file(lib.dir.path(), images::bmp(10000, 10000, false), false);
  ASSERT_FALSE(square);
  EXPECT_EQ(square.error().kind(), InspirationError::Kind::Image);
}

TEST(InspirationIntake, WritingSkipsAnExistingFileAndLeavesNoPartFile) {
  testing::TempDir dir;
  fs::path p = dir.path() / "a" / "b" / (std::string(64, 'a') + ".bin");
  ASSERT_TRUE(write_file_atomically(p, "first"));
  // Stored names are digests of the content, so a file already under that name is taken as the
  // same content: the call succeeds and the old bytes stay.
  ASSERT_TRUE(write_file_atomically(p, "second"));
  std::ifstream in(p);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "first");
  // The temporary name replaces the extension with ".part" and sits in the same folder as the
  // target.
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "b" / (std::string(64, 'a') + ".part")));
  // A folder in the way of the file: an Io error, and the ".part" file gone.
  fs::path blocked = dir.path() / "x.png";
  // The folder is given a child, so it cannot simply be replaced by the file and the last step has
  // to fail.
  fs::create_directories(blocked / "inside");
  auto r = write_file_atomically(blocked, "bytes");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text().rfind("无法读写灵感库文件：", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "x.part"));
}

TEST(InspirationIntake, PngEncodingRoundTrips) {
  // A seed other than 0 and odd sides give a picture that no other test here uses.
  auto b = images::gradient(13, 7, 9);
  auto png = encode_png(b);
  ASSERT_TRUE(png);
  EXPECT_EQ(detect_image_format(*png), ImageFormat::Png);
  EXPECT_EQ(decode_image(ImageFormat::Png, *png)->rgba, b.rgba);
}

}  // namespace intake_test
}  // namespace quillstead::inspiration
