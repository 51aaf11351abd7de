// The captures through the real host over HTTP on 127.0.0.1: the fake
// desktop set by the test routes, the capture run as a tray item would start
// it, its notice, and what it filed.
#include <gtest/gtest.h>

#include <filesystem>

#include "inspiration/image.h"
#include "inspiration/images.h"
#include "support/host_process.h"
#include "support/temp_dir.h"
#include "text/base64.h"

namespace quillstead::inspiration {
namespace capture_host_test {

namespace images = testing::images;
using Json = nlohmann::json;
using text::decode_base64;
using text::encode_base64;

// One host process on its own temporary directory, so each test starts with an empty library.
// `dir` must stay declared before `host`: members are built in order and destroyed in reverse, so
// the directory exists before the process starts and outlives it.
struct Host {
  testing::TempDir dir;
  testing::HostProcess host{dir.path()};

  Json post(const std::string& path, const Json& body) {
    auto [status, text] = host.request("POST", path, body.dump());
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. The
    // test runs on after a bad status, with the body in its message.
    EXPECT_EQ(status, 200) << path << ": " << text;
    // Parsing without exceptions turns a broken body into a discarded value, which the caller's
    // own checks then reject.
    return Json::parse(text, nullptr, false);
  }
  Json capture(const std::string& kind) { return post("/ipc/test/capture", {{"kind", kind}}); }
  void clipboard(const std::map<std::string, std::string>& targets, const Json& owner) {
    // Starting from an object keeps an empty map as {} in the request; a default Json would be
    // sent as null.
    Json t = Json::object();
    // Base64 because a JSON string must be valid UTF-8, which the bytes of a picture are not.
    for (auto& [name, bytes] : targets) t[name] = encode_base64(bytes);
    post("/ipc/test/clipboard", {{"targets", t}, {"owner", owner}});
  }
  // Reads back what the fake clipboard holds now, with the targets in base64 and the owner,
  // whether a test or the host put it there.
  Json written() {
    auto [status, text] = host.request("GET", "/ipc/test/clipboard");
    EXPECT_EQ(status, 200);
    return Json::parse(text, nullptr, false);
  }
  // Looks up the stored item behind a notice. It needs a notice of success, since a refusal
  // carries a null id.
  Json item(const Json& notice) {
    auto got = host.call("inspiration_get", {{"id", notice["id"]}});
    EXPECT_TRUE(got.ok) << got.value;
    return got.value;
  }
  std::size_t count() {
    auto listed = host.call("inspiration_list", {{"query", Json::object()}});
    EXPECT_TRUE(listed.ok) << listed.value;
    return listed.value.size();
  }
  void prefs(const Json& patch) {
    auto saved = host.call("update_prefs", {{"patch", patch}});
    // A failure here ends only this helper, not the test that called it.
    ASSERT_TRUE(saved.ok) << saved.value;
  }
};

// The canonical path has its symbolic links resolved, so it can be compared with the path the host
// reports for itself. It is worked out before main, and a missing binary makes `canonical` throw
// there.
const std::string kOwnExe = std::filesystem::canonical(QS_HOST_BINARY).string();

Json window(const std::string& exe, const std::string& title) {
  return {{"exe", exe}, {"title", title}};
}

TEST(CaptureThroughHost, FilesTheClipboardWithItsSource) {
  Host h;
  ASSERT_TRUE(h.host.started());
  h.post("/ipc/test/foreground", window("/opt/google/chrome/chrome", "文章 - Chrome"));
  // Text, picture and page address are offered together: the text becomes the item, the address
  // goes into its source, and the picture is not filed. The owner's title is empty, so the title
  // expected below can only come from the window in front.
  h.clipboard({{"UTF8_STRING", "月光如水"},
               {"image/png", images::png(3, 3)},
               {"chromium/x-source-url", "https://example.org/story"}},
              window("/opt/google/chrome/chrome", ""));
  Json notice = h.capture("clipboard");
  ASSERT_TRUE(notice["id"].is_number_integer()) << notice;
  EXPECT_EQ(notice["text"], "已收录");
  EXPECT_EQ(notice["failure"], false);
  Json item = h.item(notice);
  EXPECT_EQ(item["kind"], "text");
  EXPECT_EQ(item["body"], "月光如水");
  EXPECT_EQ(
      item["source"],
      (Json{{"app", "Chrome"}, {"title", "文章 - Chrome"}, {"url", "https://example.org/story"}}));
  EXPECT_TRUE(item["bookUid"].is_null());

  // What the author types into the orb remembers the program in front; a
  // note does not.
  for (bool note : {false, true}) {
    // The window in front is still the Chrome one set above, which is why only the typed text that
    // is not a note reports it.
    auto typed = h.host.call("inspiration_add_text", {{"body", "随手记"}, {"note", note}}, "orb");
    ASSERT_TRUE(typed.ok) << typed.value;
    EXPECT_EQ(h.host.call("inspiration_get", {{"id", typed.value}}).value["source"]["app"],
              note ? "" : "Chrome");
  }

  // Started from the program itself, the clipboard's owner names it.
  h.post("/ipc/test/foreground", window(kOwnExe, "砚川"));
  // Blank text gives way to the picture. Its sides differ, so a swap of width and height would
  // show.
  h.clipboard({{"UTF8_STRING", " \n"}, {"image/png", images::png(7, 5)}},
              window("/usr/bin/gedit", "草稿.txt"));
  notice = h.capture("clipboard");
  ASSERT_EQ(notice["failure"], false) << notice;
  item = h.item(notice);
  EXPECT_EQ(item["kind"], "image");
  EXPECT_EQ(item["width"], 7);
  EXPECT_EQ(item["height"], 5);
  EXPECT_EQ(item["source"], (Json{{"app", "记事本"}, {"title", "草稿.txt"}, {"url", ""}}));
}

TEST(CaptureThroughHost, RefusalsStoreNothing) {
  Host h;
  ASSERT_TRUE(h.host.started());
  // The entry has spaces around it, capitals and an extension, and must still match
  // /usr/bin/keepassxc below.
  h.prefs({{"inspiration", {{"blockedApps", {" KeePassXC.EXE "}}}}});
  struct Case {
    std::string what;
    std::map<std::string, std::string> targets;
    Json owner;
    std::string text;
  };
  // No window in front has been set yet, so the first row is refused on account of the clipboard's
  // owner alone. The last row keeps a valid PNG at its start and adds 21 MiB behind it, so its
  // size is what gets refused.
  const Case cases[] = {
      {"a blocked owner",
       {{"UTF8_STRING", "口令"}},
       window("/usr/bin/keepassxc", "KeePassXC"),
       "该程序在剪贴板不收录名单中。"},
      {"a secret",
       {{"UTF8_STRING", "口令"}, {"x-kde-passwordManagerHint", "secret"}},
       window("/usr/bin/other-vault", ""),
       "来源程序已限制这份剪贴板内容。"},
      {"nothing to file", {}, window("", ""), "剪贴板里没有可以收录的文字或图片。"},
      {"a picture too large",
       {{"image/png", images::png(2, 2) + std::string(21 << 20, 'x')}},
       window("", ""),
       "文件为空或超过 20 MB，无法收录。"},
  };
  for (const Case& c : cases) {
    h.clipboard(c.targets, c.owner);
    Json notice = h.capture("clipboard");
    // The whole notice is compared: a refusal has a null id, its own text and the failure flag.
    EXPECT_EQ(notice, (Json{{"id", nullptr}, {"text", c.text}, {"failure", true}})) << c.what;
  }
  // A blocked program in front refuses too.
  h.post("/ipc/test/foreground", window("/usr/bin/KeePassXC", "KeePassXC"));
  h.clipboard({{"UTF8_STRING", "口令"}}, window("", ""));
  EXPECT_EQ(h.capture("clipboard")["text"], "该程序在剪贴板不收录名单中。");
  // Covers all five refusals above at once.
  EXPECT_EQ(h.count(), 0u);

  h.prefs({{"modules", {{"inspiration", false}}}});
  EXPECT_EQ(h.capture("screen")["text"], "灵感模块已关闭。");
}

TEST(CaptureThroughHost, FilesTheSelectedRegionOfTheScreen) {
  Host h;
  ASSERT_TRUE(h.host.started());
  h.post("/ipc/test/foreground", window("/usr/bin/firefox", "地图"));
  auto screen = images::gradient(40, 30);
  std::string png = *encode_png(screen);
  // The selection is x, y, width, height: 10 by 8 pixels with the corner at (5, 6).
  h.post("/ipc/test/screen", {{"png", encode_base64(png)}, {"select", {5, 6, 10, 8}}});
  Json notice = h.capture("screen");
  ASSERT_EQ(notice["failure"], false) << notice;
  Json item = h.item(notice);
  EXPECT_EQ(item["kind"], "image");
  EXPECT_EQ(item["body"], "");
  EXPECT_EQ(item["width"], 10);
  EXPECT_EQ(item["height"], 8);
  EXPECT_EQ(item["source"]["app"], "Firefox");

  // Copying the item puts the very pixels of the rectangle on the clipboard.
  ASSERT_TRUE(h.host.call("inspiration_copy", {{"id", notice["id"]}}).ok);
  Json held = h.written();
  // The host must own the clipboard after a copy, not the Firefox window the picture was taken
  // from.
  EXPECT_EQ(held["owner"]["exe"], kOwnExe);
  auto copied = decode_base64(held["targets"]["image/png"].get<std::string>());
  ASSERT_TRUE(copied);
  auto pixels = decode_image(ImageFormat::Png, *copied);
  ASSERT_TRUE(pixels) << pixels.error();
  std::string expected;
  // Rows 6 to 13, ten pixels from column 5, four bytes a pixel. The first row starts at (6 * 40 +
  // 5) * 4 = byte 980, and the eight rows give 320 bytes.
  for (std::uint32_t y = 6; y < 14; ++y) expected += screen.rgba.substr((y * 40 + 5) * 4, 10 * 4);
  EXPECT_EQ(pixels->rgba, expected);

  // A selection beyond the edge stops at it; with the copy switched on the
  // clipboard holds the new picture.
  h.prefs({{"inspiration", {{"copyScreenshot", true}}}});
  // On the 40 by 30 screen, 40 - 30 and 30 - 20 leave 10 by 10 of the 50 by 50 asked for.
  h.post("/ipc/test/screen", {{"png", encode_base64(png)}, {"select", {30, 20, 50, 50}}});
  notice = h.capture("screen");
  ASSERT_EQ(notice["failure"], false) << notice;
  EXPECT_EQ(h.item(notice)["width"], 10);
  EXPECT_EQ(h.item(notice)["height"], 10);
  auto second = decode_base64(h.written()["targets"]["image/png"].get<std::string>());
  ASSERT_TRUE(second);
  EXPECT_EQ(read_image_size(ImageFormat::Png, *second)->width, 10u);

  // Cancelled: no notice, nothing stored. Unreadable pixels: a failure.
  h.post("/ipc/test/screen", {{"png", encode_base64(png)}, {"select", nullptr}});
  EXPECT_TRUE(h.capture("screen").is_null());
  h.post("/ipc/test/screen", {{"png", nullptr}, {"select", {0, 0, 4, 4}}});
  EXPECT_EQ(h.capture("screen")["text"], "无法读取当前桌面的像素。");
  // Only the two successful captures were stored; copying an item adds none.
  EXPECT_EQ(h.count(), 2u);
}

TEST(CaptureThroughHost, CopiesTextItemsUnchanged) {
  Host h;
  ASSERT_TRUE(h.host.started());
  auto added = h.host.call("inspiration_add_text", {{"body", "第一行\n第二行"}, {"note", false}});
  ASSERT_TRUE(added.ok) << added.value;
  ASSERT_TRUE(h.host.call("inspiration_copy", {{"id", added.value}}).ok);
  // The decoder gives an optional, so a target that is not valid base64 fails the comparison too.
  EXPECT_EQ(decode_base64(h.written()["targets"]["UTF8_STRING"].get<std::string>()),
            "第一行\n第二行");
  // The fresh library holds a single item, so this id names none.
  auto missing = h.host.call("inspiration_copy", {{"id", 999}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "找不到这条灵感。");
  // The orb may not copy.
  EXPECT_FALSE(h.host.call("inspiration_copy", {{"id", added.value}}, "orb").ok);
}

TEST(CaptureThroughHost, CopiesAGivenTextWithinItsBound) {
  Host h;
  ASSERT_TRUE(h.host.started());
  ASSERT_TRUE(h.host.call("copy_text", {{"text", "片段 1\n\n远景，江面起雾"}}).ok);
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8"})
    EXPECT_EQ(decode_base64(h.written()["targets"][target].get<std::string>()),
              "片段 1\n\n远景，江面起雾");
  // Too long or not a text: refused, the clipboard as it was.
  auto tooLong = h.host.call("copy_text", {{"text", std::string((4u << 20) + 1, 'x')}});
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(tooLong.value, "要复制的文字太长");
  EXPECT_FALSE(h.host.call("copy_text", {{"text", 5}}).ok);
  EXPECT_FALSE(h.host.call("copy_text", {{"text", "x"}}, "orb").ok);
  // Neither the refused texts nor the orb's "x" may have replaced the first copy.
  EXPECT_EQ(decode_base64(h.written()["targets"]["UTF8_STRING"].get<std::string>()),
            "片段 1\n\n远景，江面起雾");
}

TEST(CaptureThroughHost, RefusesMalformedRouteBodies) {
  Host h;
  ASSERT_TRUE(h.host.started());
  // Raw strings, so that each body reaches its route exactly as written: wrong types, text that is
  // not base64, and a selection of three numbers where four are used.
  const std::pair<std::string, std::string> cases[] = {
      {"/ipc/test/clipboard", R"({"targets": {"UTF8_STRING": "not base64!"}})"},
      {"/ipc/test/clipboard", R"({"targets": [], "owner": null})"},
      {"/ipc/test/foreground", R"({"exe": 5})"},
      {"/ipc/test/screen", R"({"png": "aGVsbG8=", "select": null})"},
      {"/ipc/test/screen", R"({"png": null, "select": [1, 2, 3]})"},
      {"/ipc/test/capture", R"({"kind": 1})"},
  };
  // Goes past `Host::post`, which would report any status but 200 as a failure.
  for (auto& [path, body] : cases)
    EXPECT_EQ(h.host.request("POST", path, body).first, 400) << path << " " << body;
}

}  // namespace capture_host_test
}  // namespace quillstead::inspiration
