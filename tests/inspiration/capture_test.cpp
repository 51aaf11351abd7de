// What the library makes of the desktop: the clipboard's targets read as an
// item, the source of a window, the blocked programs, and items written back
// onto a clipboard.
#include "inspiration/capture.h"

#include <gtest/gtest.h>

#include <map>

#include "inspiration/image.h"
#include "inspiration/images.h"
#include "platform/headless/fake_capture.h"

namespace quillstead::inspiration {
namespace capture_test {

namespace images = testing::images;
using platform::CaptureFailure;
using platform::CaptureFault;
using platform::CaptureResult;

// A clipboard whose owner answers from a table; a target of `silent` never
// answers.
class TableReading : public platform::ClipboardReading {
 public:
  // The silent target is listed last among the names but has no data, so a reader sees it on offer
  // and fails only when it fetches. An empty name means that no target is silent.
  TableReading(std::vector<platform::ClipboardTarget> data, std::string silent)
      : data_(std::move(data)), silent_(std::move(silent)) {
    // Walks the member, not the parameter, which has already been moved from.
    for (auto& [name, _] : data_) names_.push_back(name);
    if (!silent_.empty()) names_.push_back(silent_);
  }
  const std::vector<std::string>& targets() const override { return names_; }
  const platform::DesktopWindow& owner() const override { return owner_; }
  // Gives one of three answers: a Busy failure for the silent target, the bytes for a known one,
  // and an empty optional for a name that is not in the table. Bytes beyond `limit` are cut off
  // without a sign, so a reader that wants to notice an oversized target has to ask for one byte
  // more than it accepts.
  CaptureResult<std::optional<std::string>> fetch(const std::string& target,
                                                  std::size_t limit) override {
    fetched.push_back(target);
    if (target == silent_) return std::unexpected(CaptureFailure{CaptureFault::Busy, {}});
    for (auto& [name, bytes] : data_)
      if (name == target) return std::optional<std::string>(bytes.substr(0, limit));
    return std::optional<std::string>();
  }
  std::vector<std::string> fetched;

 private:
  std::vector<platform::ClipboardTarget> data_;
  std::vector<std::string> names_;
  std::string silent_;
  platform::DesktopWindow owner_;
};

// Writes the low byte of each unit first and no byte order mark: 'h' becomes 68 00 and 页 (U+9875)
// becomes 75 98.
std::string utf16(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// What came out: "text:…", "png:W×H" with the picture's size, or the
// failure's text; then the page address.
std::string outcome(const Result<ClipboardContent>& r) {
  if (!r) return r.error().text();
  std::string what;
  if (r->image) {
    // The format is detected from the bytes themselves, so a JPEG or BMP passed on without
    // conversion comes out as "not a PNG" and fails its row.
    auto format = detect_image_format(r->bytes);
    if (format != ImageFormat::Png) return "not a PNG";
    auto size = read_image_size(*format, r->bytes);
    what = "png:" + std::to_string(size->width) + "x" + std::to_string(size->height);
  } else {
    what = "text:" + r->bytes;
  }
  return r->url.empty() ? what : what + " @" + r->url;
}

TEST(ClipboardTargetReader, ChoosesTextThenPngThenOtherPictures) {
  const std::string png = images::png(3, 2);
  struct Case {
    const char* what;
    std::vector<platform::ClipboardTarget> targets;
    std::string silent;
    std::string expected;
  };
  // Several rows list the losing target first, a picture before text or a GIF before the PNG, so
  // the choice has to follow the kind and not the order. The zero byte row gives its length, 3 + 1
  // + 3 = 7, because the literal would otherwise end at the zero. "a\xff" and "b" are separate
  // literals because the b would be read as another hex digit of the escape.
  const Case cases[] = {
      {"UTF-8 text", {{"UTF8_STRING", "一句话\n"}}, "", "text:一句话\n"},
      {"text of a MIME name", {{"text/plain;charset=utf-8", " 留白 "}}, "", "text: 留白 "},
      {"cut at a zero byte", {{"UTF8_STRING", std::string("前\0后", 7)}}, "", "text:前"},
      {"bad bytes replaced",
       {{"UTF8_STRING",
         "a\xff"
         "b"}},
       "",
       "text:a\uFFFDb"},
      {"text wins over a picture", {{"image/png", png}, {"UTF8_STRING", "文字"}}, "", "text:文字"},
      {"blank text gives way to a picture",
       {{"UTF8_STRING", " \n\t"}, {"image/png", png}},
       "",
       "png:3x2"},
      {"a JPEG becomes a PNG", {{"image/jpeg", images::jpeg(5, 4)}}, "", "png:5x4"},
      {"a BMP becomes a PNG", {{"image/bmp", images::bmp(2, 7)}}, "", "png:2x7"},
      {"PNG before another picture",
       {{"image/gif", images::gif(8, 8)}, {"image/png", png}},
       "",
       "png:3x2"},
      {"a picture no codec reads", {{"image/x-icon", "not a picture"}}, "", "无法读取剪贴板图片。"},
      {"nothing to file", {{"TIMESTAMP", "1234"}}, "", "剪贴板里没有可以收录的文字或图片。"},
      {"empty clipboard", {}, "", "剪贴板里没有可以收录的文字或图片。"},
      {"the browser's page address",
       {{"UTF8_STRING", "摘录"}, {"chromium/x-source-url", "https://example.org/a\n"}},
       "",
       "text:摘录 @https://example.org/a"},
      {"Firefox's address in UTF-16",
       {{"text/x-moz-url-priv", utf16(u"https://例子.中国/页")}, {"UTF8_STRING", "摘录"}},
       "",
       "text:摘录 @https://例子.中国/页"},
      {"an address with a space is none",
       {{"UTF8_STRING", "摘录"}, {"chromium/x-source-url", "https://example.org/a b"}},
       "",
       "text:摘录"},
      {"an address of another scheme is none",
       {{"UTF8_STRING", "摘录"}, {"chromium/x-source-url", "file:///etc/passwd"}},
       "",
       "text:摘录"},
      {"a password manager's secret",
       {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}},
       "",
       "来源程序已限制这份剪贴板内容。"},
      {"another hint lets it through",
       {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "accepted"}},
       "",
       "text:hunter2"},
      {"an owner that falls silent", {}, "UTF8_STRING", "剪贴板正被占用，请再试一次。"},
  };
  for (const Case& c : cases) {
    TableReading reading(c.targets, c.silent);
    EXPECT_EQ(outcome(read_clipboard_content(reading)), c.expected) << c.what;
  }
}

TEST(ClipboardTargetReader, ReadsNoMoreThanItsLimits) {
  // A PNG beyond the intake's limit arrives one byte over it, for the
  // intake to refuse; a text is read up to its own limit.
  std::string big_png = images::png(2, 2) + std::string(kMaxFileBytes + 100, 'x');
  TableReading png_reading({{"image/png", big_png}}, "");
  auto png = read_clipboard_content(png_reading);
  ASSERT_TRUE(png) << png.error().text();
  // The one extra byte is what tells a file that is too large from one that just fits.
  EXPECT_EQ(png->bytes.size(), kMaxFileBytes + 1);

  // Unlike the picture, a long text is shortened and accepted. One-byte letters make the cut fall
  // exactly on the limit.
  TableReading text_reading({{"UTF8_STRING", std::string(kMaxClipboardTextBytes + 5, 'a')}}, "");
  auto text = read_clipboard_content(text_reading);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->bytes.size(), kMaxClipboardTextBytes);
}

TEST(CaptureSources, NameTheProgramByItsExecutable) {
  struct Case {
    std::string path, app, exe;
  };
  // The program is recognised by its file name in either case, while `exe` keeps the spelling it
  // came with. Linux adds " (deleted)" to the path of a running program whose file was removed or
  // replaced, and that ending must go first. A name that is not known stands for itself, and an
  // empty path gives two empty names.
  const Case cases[] = {
      {"/usr/lib/chromium/chromium", "Chrome", "chromium"},
      {"/opt/google/chrome/CHROME", "Chrome", "CHROME"},
      {"/usr/lib/firefox-esr/firefox-esr", "Firefox", "firefox-esr"},
      {"/usr/bin/gedit", "记事本", "gedit"},
      {"/usr/bin/nautilus (deleted)", "文件资源管理器", "nautilus"},
      {"/usr/bin/Writer-Tool", "Writer-Tool", "Writer-Tool"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    auto got = detect_capture_source(platform::DesktopWindow{42, c.path, "标题"});
    EXPECT_EQ(got.source.app, c.app) << c.path;
    EXPECT_EQ(got.exe, c.exe) << c.path;
    EXPECT_EQ(got.source.title, "标题");
    // A window carries no page address, so this stays empty here.
    EXPECT_EQ(got.source.url, "");
  }
}

TEST(CaptureSources, KeepTheFirst511Utf16UnitsOfATitle) {
  // "𠀀" takes two units: one that would end half inside the limit is left out.
  struct Case {
    std::string title, kept;
  };
  // 510 letters and the two units of "𠀀" make 512, one too many, so the whole character goes.
  // After 509 letters it ends exactly at 511 and stays, and the b behind it is dropped.
  const Case cases[] = {
      {std::string(511, 'a'), std::string(511, 'a')},
      {std::string(600, 'a'), std::string(511, 'a')},
      {std::string(510, 'a') + "𠀀", std::string(510, 'a')},
      {std::string(509, 'a') + "𠀀b", std::string(509, 'a') + "𠀀"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detect_capture_source({1, "/usr/bin/x", c.title}).source.title, c.kept)
        << c.title.size();
}

TEST(CaptureSources, BlockedProgramsMatchTheirFileNameOnly) {
  // Spaces around an entry, its case and an ".exe" ending do not matter, and the program's own
  // ".exe" does not either. An entry with a directory does not match the bare name "pwsafe",
  // "keepass" does not match a longer entry, and the empty entry must not block a program whose
  // name is unknown.
  const std::vector<std::string> blocked = {"  KeePassXC.exe ", "", "/usr/bin/pwsafe", "Bitwarden"};
  struct Case {
    std::string exe;
    bool blocked;
  };
  const Case cases[] = {
      {"keepassxc", true}, {"KEEPASSXC.EXE", true}, {"bitwarden", true}, {"bitwarden.exe", true},
      {"pwsafe", false},   {"keepass", false},      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_blocked_app(blocked, c.exe), c.blocked) << c.exe;
}

TEST(ClipboardWriters, PutTextAndPicturesOnTheClipboard) {
  platform::headless::FakeCapture desktop;
  using Targets = std::map<std::string, std::string>;
  // As a map the targets compare without regard to order, and as a complete set, so a target left
  // over from an earlier copy fails the comparison.
  auto held = [&] {
    auto t = desktop.clipboard_targets();
    return Targets(t.begin(), t.end());
  };

  ASSERT_TRUE(copy_text_to_clipboard(desktop, "第一行\r\n第二行"));
  EXPECT_EQ(held(), (Targets{{"UTF8_STRING", "第一行\r\n第二行"},
                             {"text/plain;charset=utf-8", "第一行\r\n第二行"}}));
  // The writer gives its own process as the owner, here the test itself.
  EXPECT_EQ(desktop.clipboard_owner().pid, static_cast<std::int64_t>(getpid()));

  // A PNG goes on as it is; another format is encoded anew.
  std::string png = images::png(4, 3);
  ASSERT_TRUE(copy_image_to_clipboard(desktop, png));
  // The same bytes, not just the same pixels; the text targets of the copy before are gone.
  EXPECT_EQ(held(), (Targets{{"image/png", png}}));
  ASSERT_TRUE(copy_image_to_clipboard(desktop, images::webp(6, 5)));
  // Kept for the last check, which needs these bytes to show that a refused copy leaves the
  // clipboard alone.
  auto written = held()["image/png"];
  auto decoded = decode_image(ImageFormat::Png, written);
  ASSERT_TRUE(decoded) << decoded.error();
  // Compares pixels, since the bytes of a new encoding are not fixed in advance.
  EXPECT_EQ(decoded->rgba, images::gradient(6, 5).rgba);

  auto refused = copy_image_to_clipboard(desktop, "no picture");
  ASSERT_FALSE(refused);
  // Only the beginning is pinned; what follows the colon is left open.
  EXPECT_TRUE(refused.error().text().starts_with("无法读取图片：")) << refused.error().text();
  EXPECT_EQ(held(), (Targets{{"image/png", written}}));
}

}  // namespace capture_test
}  // namespace quillstead::inspiration
