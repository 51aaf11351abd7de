#include "memes/parse/detail_html.h"

#include <gtest/gtest.h>

namespace quillstead::memes {
namespace {

struct Sections {
  std::string summary, origin, usage, other;
  friend bool operator==(const Sections&, const Sections&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Sections& s) {
    return o << "{" << s.summary << " | " << s.origin << " | " << s.usage << " | " << s.other
             << "}";
  }
};

Sections sections(std::string_view html) {
  auto d = parse_detail_html(html, "r", std::nullopt);
  return {d.summary, d.origin, d.usage, d.other};
}

TEST(DetailHtml, ParagraphsGoToTheSectionOfTheHeadingBeforeThem) {
  const struct {
    const char* html;
    Sections want;
  } cases[] = {
      {"<p>甲</p><p>乙</p>", {"甲\n乙", "", "", ""}},
      {"<p>开头</p><h2>来源</h2><p>源</p><h2>用法</h2><p>用</p><h2>趣闻</h2><p>闻</p>",
       {"开头", "源", "用", "趣闻\n闻"}},
      {"<h2>来源</h2><p>只有来源</p>", {"只有来源", "只有来源", "", ""}},
      {"<h2>使用方法</h2><p>用</p>", {"用", "", "用", ""}},
      {"<h2> 释义 </h2><p>义</p>", {"义", "", "", ""}},
      {"<h2>释义：</h2><p>义</p>", {"", "", "", "释义：\n义"}},
      {"甲<br>乙", {"甲\n乙", "", "", ""}},
      {"<b>甲</b>乙", {"甲乙", "", "", ""}},
      {"<h3>小标题</h3>正文", {"小标题正文", "", "", ""}},
      {"<p>a&nbsp;&nbsp; b &amp; c</p>", {"a b & c", "", "", ""}},
      {"<p> \u3000 </p>", {"", "", "", ""}},
      {"<script>var s = '<p>x</p>';</script><style>p{}</style><!-- 注 --><p>留</p>",
       {"留", "", "", ""}},
      {"<h2>用<br>法</h2><p>用</p>", {"用", "", "用", ""}},
      {"<h2>来源</h2><p>源</p><h2>没关<p>后面", {"源", "源\n没关后面", "", ""}},
      {"<H2>来源</H2><P>源</P>", {"源", "源", "", ""}},
      {"<h2>来源</h2><p>源</p><h2></h2><p>回到释义</p>", {"回到释义", "源", "", ""}},
      {"\xEF\xBB\xBF<p>甲\r\n乙</p>", {"甲 乙", "", "", ""}},
      {"<ul><li>一</li><li>二</li></ul><blockquote>引</blockquote><hr>尾",
       {"一\n二\n引\n尾", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(sections(c.html), c.want) << c.html;
}

TEST(DetailHtml, KeepsTheGivenRevisionAndTag) {
  auto d = parse_detail_html("<p>x</p>", "2024-05-01T00:00:00Z", "\"e\"");
  EXPECT_EQ(d.revision, "2024-05-01T00:00:00Z");
  EXPECT_EQ(d.etag, "\"e\"");
}

TEST(DetailHtml, DeepNestingAndBrokenMarkupDoNotStopIt) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<span>";
  deep += "深";
  EXPECT_EQ(sections(deep).summary, "深");
  EXPECT_EQ(sections("<p>甲<</p><p>乙</").summary, "甲<\n乙</");
}

}  // namespace
}  // namespace quillstead::memes
