/*
 * Checks the embedded files by looking records up by path, unpacking them and comparing the result
 * with what the table records. The font tests read the style sheet as plain text and hold its
 * url() and unicode-range entries against the embedded .woff2 names, so style sheet and slices
 * must change together. slice_rules turns that text into code point ranges for the overlap test.
 * The last test needs no embedded file and maps paths to content types.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillstead::assets {
namespace {

TEST(Assets, EveryFileUnpacksToItsRecordedSize) {
  // Stops an empty or nearly empty table from passing, since the loop below would then check
  // little or nothing.
  ASSERT_GT(all().size(), 5u);
  for (auto& r : all()) {
    // Goes back through find instead of using r, so a record that is listed but cannot be looked
    // up fails too.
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
        "/fonts/editor-fonts.css", "/fonts/editor-sans-000.woff2", "/fonts/editor-serif-000.woff2",
        "/fonts/editor-sans-LICENSE.txt", "/fonts/editor-serif-LICENSE.txt"})
    EXPECT_TRUE(find(path)) << path;
  auto page = read(*find("/index.html"));
  EXPECT_NE(page->find("正在打开砚川…"), std::string::npos);
  EXPECT_NE(read(*find("/fonts/editor-sans-LICENSE.txt"))->find("SIL OPEN FONT LICENSE"),
            std::string::npos);
  EXPECT_FALSE(find("/missing.js"));
  EXPECT_FALSE(find("index.html"));  // paths are absolute
}

// The editor fonts come as slices by Unicode range: every slice the style sheet
// names is embedded, none is left out of it, and no slice is a whole face.
TEST(Assets, EveryFontSliceIsNamedByTheStyleSheetAndEmbedded) {
  auto css = read(*find("/fonts/editor-fonts.css"));
  ASSERT_TRUE(css);
  std::set<std::string> named;
  std::size_t ranges = 0;
  for (std::size_t at = css->find("url("); at != std::string::npos; at = css->find("url(", at)) {
    at += 4;
    // The text between the brackets is taken as it stands, so the style sheet has to write
    // absolute paths without quotes to match the embedded names.
    named.insert(css->substr(at, css->find(')', at) - at));
  }
  for (std::size_t at = css->find("unicode-range:"); at != std::string::npos;
       at = css->find("unicode-range:", at + 1))
    ++ranges;
  std::set<std::string> embedded;
  std::map<std::string, std::size_t> per_face;
  for (auto& r : all()) {
    std::string_view path = r.path;
    if (!path.starts_with("/fonts/") || !path.ends_with(".woff2")) continue;
    embedded.insert(std::string(path));
    // Dropping the slice number gives the face: "/fonts/editor-sans-000.woff2" counts towards
    // "/fonts/editor-sans".
    per_face[std::string(path.substr(0, path.rfind('-')))]++;
    // Each slice must stay below 1048576 bytes.
    EXPECT_LT(r.size, 1u << 20) << path;
  }
  EXPECT_EQ(named, embedded);
  // ranges counts each occurrence while named holds distinct files, so a file named by two rules,
  // each with a range, makes the numbers differ.
  EXPECT_EQ(ranges, named.size());
  ASSERT_EQ(per_face.size(), 2u);
  for (auto& [face, count] : per_face) EXPECT_GT(count, 50u) << face;
}

// Each slice's rule: its file, and the code points its unicode-range names.
struct SliceRule {
  std::string file;
  // Both ends are inclusive; a single code point is stored as a pair of equal numbers.
  std::vector<std::pair<unsigned long, unsigned long>> ranges;
};

// A small text scan, not a CSS parser: it expects each rule to name its file before its
// unicode-range, and the range list to end with a semicolon.
std::vector<SliceRule> slice_rules(const std::string& css) {
  std::vector<SliceRule> rules;
  for (std::size_t at = css.find("url("); at != std::string::npos; at = css.find("url(", at)) {
    at += 4;
    SliceRule rule{css.substr(at, css.find(')', at) - at), {}};
    std::size_t range = css.find("unicode-range:", at) + 14;
    std::size_t end = css.find(';', range);
    for (std::size_t u = css.find("U+", range); u < end; u = css.find("U+", u)) {
      u += 2;
      char* rest = nullptr;
      unsigned long lo = std::strtoul(css.c_str() + u, &rest, 16);
      // strtoul stops at the first character that is no hex digit. "U+4E00-4E05" leaves rest on
      // the dash and gives 0x4E00 to 0x4E05; "U+3000," leaves it on the comma, so hi equals lo.
      unsigned long hi = *rest == '-' ? std::strtoul(rest + 1, &rest, 16) : lo;
      rule.ranges.emplace_back(lo, hi);
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Every code point is in one slice of its face, and the text every page shows
// (Latin, the ideographic space, the commonest characters) in the first ones.
TEST(Assets, FontSlicesSplitEachFaceWithoutOverlapCommonCharactersFirst) {
  auto rules = slice_rules(*read(*find("/fonts/editor-fonts.css")));
  std::map<std::string, std::map<unsigned long, std::string>> owner;  // face → code point → file
  for (auto& rule : rules) {
    std::string face = rule.file.substr(0, rule.file.rfind('-'));
    ASSERT_FALSE(rule.ranges.empty()) << rule.file;
    for (auto [lo, hi] : rule.ranges) {
      // A reversed range would make the loop below run zero times and hide the mistake.
      ASSERT_LE(lo, hi) << rule.file;
      for (unsigned long cp = lo; cp <= hi; ++cp) {
        // emplace keeps the first owner and reports fresh as false, so the message can name both
        // files. The map is per face, because the two faces may cover the same code points.
        auto [it, fresh] = owner[face].emplace(cp, rule.file);
        ASSERT_TRUE(fresh) << "U+" << std::hex << cp << " in " << it->second << " and "
                           << rule.file;
      }
    }
  }
  ASSERT_EQ(owner.size(), 2u);
  for (auto& [face, cps] : owner) {
    EXPECT_GT(cps.size(), 40000u) << face;
    EXPECT_EQ(cps.at('A'), face + "-000.woff2");
    EXPECT_EQ(cps.at(0x3000), face + "-000.woff2");  // the ideographic space
    EXPECT_EQ(cps.at(0xFF0C), face + "-000.woff2");  // the full-width comma
    for (unsigned long common : {U'的', U'一', U'是', U'了', U'我', U'他', U'说'}) {
      auto& file = cps.at(common);
      // Reads the three digits after the last dash: "-004.woff2" gives 4.
      int slice = std::stoi(file.substr(file.rfind('-') + 1, 3));
      EXPECT_TRUE(slice >= 1 && slice <= 9)
          << face << " U+" << std::hex << common << " in " << file;
    }
  }
}

// Case is ignored, an unknown or missing extension falls back to a byte stream, and a dot in a
// folder name, as in "/dir.v2/file", is not an extension.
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
