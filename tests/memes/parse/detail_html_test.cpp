#include "memes/parse/detail_html.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memes/parse/html_bounds.h"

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

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out.append(unit);
  return out;
}

std::string lines(std::string_view line, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\n');
    out.append(line);
  }
  return out;
}

// Pages the tree builder would otherwise nest without end, each read in full.
TEST(DetailHtml, DeeplyNestedPagesParseWithAllTheirText) {
  constexpr std::size_t kBytes = 200'000;
  const struct {
    const char* unit;
    bool one_paragraph;  // no tag of the unit breaks a paragraph
  } cases[] = {
      {"<ul><li>x", false},       {"<div>x", false},
      {"<blockquote>x", false},   {"<b>x", true},
      {"<span><i>x", true},       {"<th><li><dd>x", false},
      {"<svg><td>x", true},       {"<math><mi><p>x", false},
      {"<table><tr><td>x", true}, {"<option><dd><li>x", false},
  };
  for (const auto& c : cases) {
    const std::string unit = c.unit;
    const std::size_t count = (kBytes + unit.size() - 1) / unit.size();
    const std::string want = c.one_paragraph ? std::string(count, 'x') : lines("x", count);
    EXPECT_EQ(sections(repeated(unit, kBytes)), (Sections{want, "", "", ""})) << c.unit;
  }
}

// Up to the nesting cap a page reads as the tree builder places its text;
// past it, the rest reads as its tokens come, nothing dropped.
TEST(DetailHtml, PastTheNestingCapTheRestReadsAsItsTokens) {
  // Text after a table cell inside the table: the tree builder moves it in
  // front of the table, the tokens keep it after the cell.
  const std::string table = "<table><tr><td>乙</td>甲</tr></table>";
  std::string shallow, deep;
  for (std::size_t i = 0; i + 10 < kMaxDetailNesting; ++i) shallow += "<div>";
  for (std::size_t i = 0; i < kMaxDetailNesting + 10; ++i) deep += "<div>";
  const std::string sections_after = "<h2>来源</h2><p>源</p><script><p>不算</p></script><p>尾";
  EXPECT_EQ(sections("<p>浅</p>" + shallow + table + sections_after),
            (Sections{"浅\n甲乙", "源\n尾", "", ""}));
  EXPECT_EQ(sections("<p>浅</p>" + deep + table + sections_after),
            (Sections{"浅\n乙甲", "源\n尾", "", ""}));
  // Start tags never matched by an end tag count too, also where an end tag
  // of another element closed them.
  std::string unmatched;
  for (std::size_t i = 0; i < kMaxUnclosedTags + 10; ++i) unmatched += "<div><span></div>";
  EXPECT_EQ(sections("<p>浅</p>" + unmatched + table + sections_after),
            (Sections{"浅\n乙甲", "源\n尾", "", ""}));
}

// The nodes the tree builder makes of a page as the parse hands it on.
std::size_t nodes_built(std::string_view html) {
  const std::optional<std::string> bounded = bound_detail_html(html);
  if (bounded) html = *bounded;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  options.fragment_context = GUMBO_TAG_BODY;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::size_t count = 0;
  std::vector<const GumboNode*> todo{output->document};
  while (!todo.empty()) {
    const GumboNode* node = todo.back();
    todo.pop_back();
    ++count;
    const GumboVector* children = node->type == GUMBO_NODE_DOCUMENT  ? &node->v.document.children
                                  : node->type == GUMBO_NODE_ELEMENT ? &node->v.element.children
                                                                     : nullptr;
    for (unsigned i = 0; children && i < children->length; ++i)
      todo.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  gumbo_destroy_output(&options, output);
  return count;
}

// Formatting elements that end tags of other elements close are opened
// again, as copies, before the next text: a page that closes the same open
// "<b>" tags over and over would have the tree builder copy them each time.
TEST(DetailHtml, FormattingCopiesStayWithinThePage) {
  constexpr std::size_t kBytes = 200'000;
  std::string open = "<div>";
  for (int i = 0; i < 200; ++i) open += "<b id=" + std::to_string(i) + ">";
  std::string deep;
  for (std::size_t i = 0; i < kMaxDetailNesting; ++i) deep += "<div>";
  const struct {
    std::string head, unit;
  } cases[] = {
      {open, "</div><div>x"},
      {open, "</div><div><"},  // a '<' of the text
      // Past the nesting cap, where only a heading's end tag closes them.
      {open + "</div>" + deep, "<h2>x</h2>"},
  };
  for (const auto& c : cases) {
    std::string page = c.head;
    std::size_t count = 0;
    for (; page.size() < kBytes; ++count) page += c.unit;
    const std::size_t tags = static_cast<std::size_t>(std::ranges::count(page, '<'));
    EXPECT_LT(nodes_built(page), 3 * tags) << c.unit;
    const Sections read = sections(page);
    const std::string all = read.summary + read.origin + read.usage + read.other;
    EXPECT_EQ(std::ranges::count(all, 'x'), std::ranges::count(c.unit, 'x') * std::ptrdiff_t(count))
        << c.unit;
  }
}

TEST(DetailHtml, TagsWithManyAttributesKeepTheirText) {
  std::string tag = "<p";
  for (std::size_t i = 0; i < kMaxTagAttributes + 8; ++i)
    tag += " a" + std::to_string(i) + "=\"v\"";
  EXPECT_EQ(sections(tag + ">甲</p>" + tag + ">乙&amp;丙</p>").summary, "甲\n乙&丙");
  EXPECT_EQ(sections("<p>甲</p>" + tag).summary, "甲");  // cut off inside its tag
}

}  // namespace
}  // namespace quillstead::memes
