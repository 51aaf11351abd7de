/*
 * Parses the page with gumbo and feeds its tags and text to a sink that sorts paragraphs into
 * sections. parse_detail_html first bounds the page, then walk reports start tags, text and end
 * tags in document order, and finish assembles the result. The sink depends on that order: text
 * gathers in one buffer until a break or heading tag decides where it goes. Text before the first
 * h2 counts as summary.
 */
#include "memes/parse/detail_html.h"

#include <gumbo.h>

#include <vector>

#include "memes/parse/html_bounds.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace {

enum class Section { Summary, Origin, Usage, Other };

Section section_of(std::string_view heading) {
  if (heading.empty() || heading == "释义" || heading == "介绍" || heading == "简介")
    return Section::Summary;
  if (heading == "来源" || heading == "出处") return Section::Origin;
  if (heading == "用法" || heading == "使用方法") return Section::Usage;
  return Section::Other;
}

// A known heading is dropped because its section stands for it. end_tag writes an unknown one into
// the other section as a line of its own, so the text below it keeps its title.
bool known_heading(std::string_view heading) {
  return heading.empty() || section_of(heading) != Section::Other;
}

bool breaks_paragraph(std::string_view tag) {
  return tag == "p" || tag == "div" || tag == "br" || tag == "li" || tag == "hr" ||
         tag == "blockquote";
}

// text_ serves headings and paragraphs alike, so it must be emptied at each change between them.
// For "<p>x</p><h2>来源</h2>y" the p end tag files x under summary, the h2 end tag turns the buffer
// into the heading, and finish files y under origin.
class DetailTextSink {
 public:
  void start_tag(std::string_view tag) {
    if (skip_until_) return;
    if (tag == "style" || tag == "script") {
      skip_until_ = std::string(tag);
    } else if (tag == "h2") {
      // Files the text so far while heading_ still names the section it belongs to.
      flush_paragraph();
      // From here to the h2 end tag paragraph breaks are ignored, so "<h2>来<br>源</h2>" still reads
      // as the one heading "来源".
      in_heading_ = true;
    } else if (breaks_paragraph(tag) && !in_heading_) {
      flush_paragraph();
    }
  }

  void end_tag(std::string_view tag) {
    if (skip_until_) {
      if (tag == *skip_until_) skip_until_.reset();
      return;
    }
    if (tag == "h2") {
      // Without an open heading the buffer holds paragraph text, which a stray end tag must not
      // turn into a heading.
      if (!in_heading_) return;
      heading_ = std::string(text::trim_white(text_));
      text_.clear();
      if (!known_heading(heading_)) other_.push_back(heading_);
      in_heading_ = false;
    } else if (breaks_paragraph(tag) && !in_heading_) {
      flush_paragraph();
    }
  }

  void characters(std::string_view chars) {
    if (!skip_until_) text_.append(chars);
  }

  void flush_paragraph() {
    std::string paragraph;
    paragraph.reserve(text_.size());
    bool pending_space = false;
    for (std::size_t pos = 0; pos < text_.size();) {
      const std::size_t at = pos;
      const char32_t cp = text::decode_utf8_fast(text_, pos);
      if (text::is_white_space(cp)) {
        // A run of white space becomes one space, written when a further character follows.
        // Leading and trailing white space therefore vanish: "  a   b " gives "a b".
        pending_space = !paragraph.empty();
        continue;
      }
      if (pending_space) paragraph.push_back(' ');
      pending_space = false;
      paragraph.append(text_, at, pos - at);
    }
    text_.clear();
    // Two breaks in a row, as in "</p><p>", leave nothing to file.
    if (paragraph.empty()) return;
    switch (section_of(heading_)) {
      case Section::Summary:
        summary_.push_back(std::move(paragraph));
        break;
      case Section::Origin:
        origin_.push_back(std::move(paragraph));
        break;
      case Section::Usage:
        usage_.push_back(std::move(paragraph));
        break;
      case Section::Other:
        other_.push_back(std::move(paragraph));
        break;
    }
  }

  CachedDetail finish(std::string revision, std::optional<std::string> etag) {
    // The last paragraph may have no break tag after it.
    flush_paragraph();
    CachedDetail out;
    out.revision = std::move(revision);
    out.etag = std::move(etag);
    // Without a summary the first paragraph of origin stands in, then that of usage; the other
    // section is not used for this. The borrowed paragraph also stays in its own section.
    if (!summary_.empty())
      out.summary = join(summary_);
    else if (!origin_.empty())
      out.summary = origin_.front();
    else if (!usage_.empty())
      out.summary = usage_.front();
    out.origin = join(origin_);
    out.usage = join(usage_);
    out.other = join(other_);
    return out;
  }

 private:
  static std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out.push_back('\n');
      out.append(item);
    }
    return out;
  }

  std::string heading_;
  std::string text_;
  std::vector<std::string> summary_, origin_, usage_, other_;
  std::optional<std::string> skip_until_;
  bool in_heading_ = false;
};

// The tag name as the source wrote it ("</H2 >" gives "h2").
std::string source_tag_name(GumboStringPiece piece) {
  std::string_view v(piece.data, piece.length);
  std::size_t i = v.starts_with("</") ? 2 : v.starts_with('<') ? 1 : 0;
  std::string name;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>') break;
    name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return name;
}

std::string element_name(const GumboElement& e) {
  // gumbo has no name for a tag it does not know, so the source text supplies it.
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  return source_tag_name(e.original_tag);
}

// Document order without recursion: a deeply nested page cannot exhaust
// the stack.
void walk(const GumboNode* root, DetailTextSink& sink) {
  struct Frame {
    const GumboNode* node;
    unsigned next_child;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboNode* node = top.node;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
      sink.characters(node->v.text.text);
      stack.pop_back();
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
        node->type != GUMBO_NODE_DOCUMENT) {
      stack.pop_back();  // comments
      continue;
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    // An element is met again after each child, but next_child is 0 on the first visit alone, so
    // its start tag is reported once.
    if (top.next_child == 0 && node->type != GUMBO_NODE_DOCUMENT) {
      const GumboElement& e = node->v.element;
      // Length 0 marks an element the parser added itself, such as an implied tbody.
      if (e.original_tag.length > 0) sink.start_tag(element_name(e));
    }
    if (top.next_child < children.length) {
      // The index advances before push_back, which can move the frames and leave `top` dangling.
      const auto* child = static_cast<const GumboNode*>(children.data[top.next_child++]);
      stack.push_back({child, 0});
      continue;
    }
    if (node->type != GUMBO_NODE_DOCUMENT) {
      const GumboElement& e = node->v.element;
      // Comes after all children. An element closed without an end tag in the source reports none,
      // so its closing breaks no paragraph.
      if (e.original_end_tag.length > 0) sink.end_tag(source_tag_name(e.original_end_tag));
    }
    stack.pop_back();
  }
}

}  // namespace

CachedDetail parse_detail_html(std::string_view html, std::string revision,
                               std::optional<std::string> etag) {
  if (html.starts_with("\xEF\xBB\xBF")) html.remove_prefix(3);
  const std::optional<std::string> bounded = bound_detail_html(html);
  // html now views `bounded`, and gumbo's tree points into that buffer for the source tags, so the
  // buffer must live until walk is done.
  if (bounded) html = *bounded;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the error list is never read
  options.fragment_context = GUMBO_TAG_BODY;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  DetailTextSink sink;
  walk(output->document, sink);
  // The sink holds its own copies of the text, so the tree can go before finish runs.
  gumbo_destroy_output(&options, output);
  return sink.finish(std::move(revision), std::move(etag));
}

}  // namespace quillstead::memes
