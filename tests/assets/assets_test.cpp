#include "assets/assets.h"

#include <gtest/gtest.h>

namespace quillstead::assets {
namespace {

TEST(Assets, EveryFileUnpacksToItsRecordedSize) {
  ASSERT_GT(all().size(), 5u);
  for (auto& r : all()) {
    auto a = find(r.path);
    ASSERT_TRUE(a) << r.path;
    auto bytes = read(*a);
    ASSERT_TRUE(bytes) << r.path;
    EXPECT_EQ(bytes->size(), r.size) << r.path;
  }
}

TEST(Assets, HoldsTheBootFilesAndTheEditorFonts) {
  for (auto path :
       {"/index.html", "/context-menu.js", "/theme/studio.css", "/theme/scrollbars.css",
        "/fonts/editor-fonts.css", "/fonts/editor-sans.woff2", "/fonts/editor-serif.woff2",
        "/fonts/editor-sans-LICENSE.txt", "/fonts/editor-serif-LICENSE.txt"})
    EXPECT_TRUE(find(path)) << path;
  auto page = read(*find("/index.html"));
  EXPECT_NE(page->find("正在打开砚川…"), std::string::npos);
  EXPECT_NE(read(*find("/fonts/editor-sans-LICENSE.txt"))->find("SIL OPEN FONT LICENSE"),
            std::string::npos);
  EXPECT_FALSE(find("/missing.js"));
  EXPECT_FALSE(find("index.html"));  // paths are absolute
}

TEST(Assets, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/a/b.JS", "text/javascript; charset=utf-8"},
      {"/x.css", "text/css; charset=utf-8"},
      {"/f.woff2", "font/woff2"},
      {"/t.png", "image/png"},
      {"/l.txt", "text/plain; charset=utf-8"},
      {"/d.ts", "text/plain; charset=utf-8"},
      {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace quillstead::assets
