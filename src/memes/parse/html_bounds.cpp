#include "memes/parse/html_bounds.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace quillstead::memes {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// What the tree builder does with an element of a name, as far as the
// bounds need it.
enum : std::uint32_t {
  kVoid = 1u << 0,        // never left open
  kNoElement = 1u << 1,   // html, head, body, frameset: no element of its own
  kSpecial = 1u << 2,     // "special" elements: other end tags stop at them
  kBoundary = 1u << 3,    // ends an element scope
  kButton = 1u << 4,      // ends button scope as well
  kList = 1u << 5,        // ends list item scope as well
  kTableScope = 1u << 6,  // ends table scope
  kClosesP = 1u << 7,     // its start tag closes a p in button scope
  kHeading = 1u << 8,
  kBlockEnd = 1u << 9,     // its end tag closes through to it when in scope
  kItemKeep = 1u << 10,    // address, div, p: an li or dd start tag looks past them
  kImplied = 1u << 11,     // its end tag is implied by the end tag of its parent
  kUncounted = 1u << 12,   // closed by its own kind's start tag, so unmatched ones do not pile up
  kBreaks = 1u << 13,      // breaks a paragraph of the detail text
  kRawEnd = 1u << 14,      // a raw-text element: its end tag stays in the flat stream
  kTablePart = 1u << 15,   // tbody, thead, tfoot, tr, td, th, caption
  kFormatting = 1u << 16,  // kept in the list of active formatting elements
  kMarker = 1u << 17,      // puts a marker into that list
  kRebuilds = 1u << 18,    // its start tag reopens the formatting elements closed around it
};

std::uint32_t flags_of(std::string_view name) {
  static const std::unordered_map<std::string_view, std::uint32_t> table = [] {
    std::unordered_map<std::string_view, std::uint32_t> t;
    auto add = [&t](std::initializer_list<std::string_view> names, std::uint32_t f) {
      for (auto n : names) t[n] |= f;
    };
    add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
         "keygen", "link", "meta", "param", "source", "track", "wbr", "frame"},
        kVoid | kUncounted);
    add({"html", "head", "body", "frameset"}, kNoElement | kUncounted);
    add({"address", "applet",     "area",     "article",    "aside",     "base",     "basefont",
         "bgsound", "blockquote", "body",     "br",         "button",    "caption",  "center",
         "col",     "colgroup",   "dd",       "details",    "dir",       "div",      "dl",
         "dt",      "embed",      "fieldset", "figcaption", "figure",    "footer",   "form",
         "frame",   "frameset",   "h1",       "h2",         "h3",        "h4",       "h5",
         "h6",      "head",       "header",   "hgroup",     "hr",        "html",     "iframe",
         "img",     "input",      "keygen",   "li",         "link",      "listing",  "main",
         "marquee", "menu",       "meta",     "nav",        "noembed",   "noframes", "noscript",
         "object",  "ol",         "p",        "param",      "plaintext", "pre",      "script",
         "section", "select",     "source",   "style",      "summary",   "table",    "tbody",
         "td",      "template",   "textarea", "tfoot",      "th",        "thead",    "title",
         "tr",      "track",      "ul",       "wbr",        "xmp"},
        kSpecial);
    add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"},
        kBoundary);
    add({"button"}, kButton);
    add({"ol", "ul"}, kList);
    add({"html", "table", "template"}, kTableScope);
    add({"address", "article",   "aside", "blockquote", "center",     "details", "dialog",
         "dir",     "div",       "dl",    "fieldset",   "figcaption", "figure",  "footer",
         "header",  "hgroup",    "main",  "menu",       "nav",        "ol",      "p",
         "section", "summary",   "ul",    "h1",         "h2",         "h3",      "h4",
         "h5",      "h6",        "pre",   "listing",    "form",       "table",   "hr",
         "xmp",     "plaintext", "li",    "dd",         "dt"},
        kClosesP);
    add({"h1", "h2", "h3", "h4", "h5", "h6"}, kHeading);
    add({"address", "article", "aside", "blockquote", "button",     "center", "details", "dialog",
         "dir",     "div",     "dl",    "fieldset",   "figcaption", "figure", "footer",  "header",
         "hgroup",  "listing", "main",  "menu",       "nav",        "ol",     "pre",     "section",
         "summary", "ul",      "h1",    "h2",         "h3",         "h4",     "h5",      "h6"},
        kBlockEnd);
    add({"address", "div", "p"}, kItemKeep);
    add({"p", "li", "dd", "dt", "option"}, kImplied);
    add({"p", "li", "dd", "dt", "option", "tr", "td", "th", "tbody", "thead", "tfoot", "caption",
         "colgroup"},
        kUncounted);
    add({"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"}, kTablePart);
    add({"p", "div", "br", "li", "hr", "blockquote"}, kBreaks);
    add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
         "u"},
        kFormatting);
    add({"applet", "caption", "marquee", "object", "template", "td", "th"}, kMarker);
    add({"applet", "marquee", "object", "area", "br", "embed", "img", "image", "keygen", "wbr",
         "input", "select", "optgroup", "option"},
        kRebuilds);
    add({"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
         "plaintext"},
        kRawEnd);
    return t;
  }();
  const auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

// The elements a page leaves open, followed with the tree builder's rules for
// closing them where those need no tree. Every step is constant time, or pops
// what it looks at.
class OpenElements {
 public:
  // `page_bytes`: the size of the page, which bounds the bytes of the
  // formatting tags the tree builder may copy.
  explicit OpenElements(std::size_t page_bytes)
      : reopen_budget_(page_bytes + kMinReopenBudget),
        p_(id_of("p")),
        li_(id_of("li")),
        dd_(id_of("dd")),
        dt_(id_of("dt")),
        td_(id_of("td")),
        th_(id_of("th")) {}

  // False when the start tag would pass a bound. `bytes`: the tag's length.
  bool start(std::string_view name, std::size_t bytes) {
    const std::uint32_t f = flags_of(name);
    if (f & kNoElement) return true;
    if (closed_.size() > kMaxUnclosedTags) return false;
    // Outside a table the tree builder ignores these; closing by them here
    // would close what it keeps open.
    if ((f & kTablePart) && top().table < 0) return true;
    const int id = id_of(name);
    if (id == li_) {
      close_item(topmost(li_));
    } else if (id == dd_ || id == dt_) {
      close_item(std::max(topmost(dd_), topmost(dt_)));
    } else if (id == td_ || id == th_ || name == "tr") {
      const int cell = std::max(topmost(td_), topmost(th_));
      if (cell >= 0 && top().boundary == cell) pop_through(cell);
      if (name == "tr" && !stack_.empty() && stack_.back().name == id) pop_through(size() - 1);
    } else if (name == "option") {
      if (!stack_.empty() && stack_.back().name == id) pop_through(size() - 1);
    }
    if (f & kClosesP) {
      const int p = topmost(p_);
      if (p >= 0 && p > top().button) pop_through(p);
    }
    if ((f & kHeading) && !stack_.empty() && (stack_.back().flags & kHeading))
      pop_through(size() - 1);
    if ((!(f & kSpecial) || (f & kRebuilds)) && !reopen()) return false;
    // Outside foreign content a self-closing tag opens its element all the
    // same.
    if (f & kVoid) return true;
    if (!(f & kUncounted)) {
      if (unclosed_ + 1 > kMaxUnclosedTags) return false;
      ++unmatched_[static_cast<std::size_t>(id)];
      ++unclosed_;
    }
    if (stack_.size() + 1 > kMaxDetailNesting) return false;
    push(id, f, bytes);
    return true;
  }

  // Text, and start tags other than block ones: the tree builder first opens
  // again, as copies, the formatting elements that other end tags closed
  // since the last marker. False when that would pass a bound: the copies
  // of one unclosed "<b>" that every "</div><div>x" repeats grow with the
  // page times its tags.
  bool reopen() {
    const int marker = top().marker;
    std::size_t from = closed_.size();
    while (from > 0 && closed_[from - 1].marker == marker) --from;
    for (std::size_t i = from; i < closed_.size(); ++i) {
      const Closed& c = closed_[i];
      if (stack_.size() + 1 > kMaxDetailNesting || c.bytes > reopen_budget_) return false;
      reopen_budget_ -= c.bytes;
      push(c.name, c.flags, c.bytes);
    }
    closed_.resize(from);
    return true;
  }

  // End tags that take every formatting element the tree builder may still
  // hold out of its list, so that nothing after them is copied again.
  std::string closers() const {
    std::string out;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
      if (it->flags & kFormatting) out += "</" + names_[static_cast<std::size_t>(it->name)] + ">";
    for (auto it = closed_.rbegin(); it != closed_.rend(); ++it)
      out += "</" + names_[static_cast<std::size_t>(it->name)] + ">";
    return out;
  }

  void end(std::string_view name) {
    const std::uint32_t f = flags_of(name);
    if (f & kNoElement) return;
    const int id = id_of(name);
    auto& unmatched = unmatched_[static_cast<std::size_t>(id)];
    if (unmatched > 0) {
      --unmatched;
      --unclosed_;
    }
    const int at = topmost(id);
    if (at < 0) {
      // A formatting element closed before leaves the list with its own end tag.
      if (f & kFormatting) {
        for (std::size_t i = closed_.size(); i > 0 && closed_[i - 1].marker == top().marker; --i)
          if (closed_[i - 1].name == id) {
            closed_.erase(closed_.begin() + static_cast<std::ptrdiff_t>(i - 1));
            break;
          }
      }
      return;
    }
    const Entry& t = top();
    bool closes = false;
    if (id == p_)
      closes = at > t.button;
    else if (id == li_)
      closes = at > t.list;
    else if (id == dd_ || id == dt_ || (f & kBlockEnd))
      closes = at > t.boundary;
    else if (name == "table")
      closes = t.table == at;
    else if (f & kTablePart)
      closes = at > t.table;
    else if (f & kSpecial)
      closes = t.non_implied == at;
    else
      closes = at > t.special;  // any other end tag: stops at a special element
    if (closes) pop_through(at, (f & kFormatting) != 0);
  }

 private:
  struct Entry {
    int name;
    std::uint32_t flags;
    // Index of the nearest element at or below this one that ends each kind
    // of scope (-1: none), and of the nearest marker.
    int boundary, button, list, table, special, item_stop, non_implied, marker;
    std::size_t bytes;
  };

  // A formatting element that an end tag of another element closed: the
  // tree builder keeps it in its list until its own end tag, or until the
  // marker below it closes.
  struct Closed {
    int name;
    std::uint32_t flags;
    int marker;
    std::size_t bytes;
  };

  static constexpr std::size_t kMinReopenBudget = 64 * 1024;

  int size() const { return static_cast<int>(stack_.size()); }

  const Entry& top() const {
    static const Entry kEmpty{-1, 0, -1, -1, -1, -1, -1, -1, -1, -1, 0};
    return stack_.empty() ? kEmpty : stack_.back();
  }

  int id_of(std::string_view name) {
    auto [it, added] = ids_.try_emplace(std::string(name), static_cast<int>(ids_.size()));
    if (added) {
      names_.emplace_back(name);
      open_at_.emplace_back();
      unmatched_.push_back(0);
    }
    return it->second;
  }

  int topmost(int id) const {
    const auto& at = open_at_[static_cast<std::size_t>(id)];
    return at.empty() ? -1 : at.back();
  }

  // An li, dd or dt start tag closes the nearest one when only address, div
  // and p stand above it.
  void close_item(int at) {
    if (at >= 0 && top().item_stop == at) pop_through(at);
  }

  void push(int id, std::uint32_t f, std::size_t bytes) {
    const Entry& below = top();
    const int i = size();
    auto mark = [&](bool own, int inherited) { return own ? i : inherited; };
    Entry e{id,
            f,
            mark(f & kBoundary, below.boundary),
            mark(f & (kBoundary | kButton), below.button),
            mark(f & (kBoundary | kList), below.list),
            mark(f & kTableScope, below.table),
            mark(f & kSpecial, below.special),
            mark((f & kSpecial) && !(f & kItemKeep), below.item_stop),
            mark(!(f & kImplied), below.non_implied),
            mark(f & kMarker, below.marker),
            bytes};
    stack_.push_back(e);
    open_at_[static_cast<std::size_t>(id)].push_back(i);
  }

  // `own`: the element at `at` closes by its own end tag, which takes it
  // out of the formatting list too.
  void pop_through(int at, bool own = false) {
    std::vector<Closed> popped;  // top first
    while (size() > at) {
      const int index = size() - 1;
      const Entry e = stack_.back();
      open_at_[static_cast<std::size_t>(e.name)].pop_back();
      stack_.pop_back();
      if (e.flags & kMarker) {
        // The list loses what it holds past this marker.
        std::erase_if(popped, [index](const Closed& c) { return c.marker == index; });
        while (!closed_.empty() && closed_.back().marker == index) closed_.pop_back();
      } else if ((e.flags & kFormatting) && !(own && index == at)) {
        popped.push_back({e.name, e.flags, e.marker, e.bytes});
      }
    }
    closed_.insert(closed_.end(), popped.rbegin(), popped.rend());
  }

  std::vector<Entry> stack_;
  std::unordered_map<std::string, int> ids_;
  std::vector<std::vector<int>> open_at_;  // per name: the stack indices it is open at
  std::vector<std::size_t> unmatched_;     // per name: start tags not yet matched
  std::vector<std::string> names_;         // per id
  std::vector<Closed> closed_;             // in list order; those past the last marker at the end
  std::size_t unclosed_ = 0;
  std::size_t reopen_budget_;
  const int p_, li_, dd_, dt_, td_, th_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct Tag {
  std::string name;         // lower case
  std::size_t end = kNone;  // one past its '>'; kNone: the input ends inside it
  std::size_t cut = kNone;  // where the first attribute past the limit starts
  bool self_closing = false;
};

// A tag from its name on, by the tokenizer's tag and attribute states.
Tag read_tag(std::string_view s, std::size_t i) {
  Tag t;
  for (; i < s.size() && !is_space(s[i]) && s[i] != '/' && s[i] != '>'; ++i)
    t.name.push_back(lower(s[i]));
  enum class St { Before, Name, AfterName, BeforeValue, Unquoted, AfterQuoted, Solidus };
  St st = St::Before;
  std::size_t attributes = 0;
  auto new_attribute = [&](std::size_t at) {
    if (++attributes == kMaxTagAttributes + 1) t.cut = at;
    st = St::Name;
  };
  for (; i < s.size(); ++i) {
    const char c = s[i];
    switch (st) {
      case St::Before:
        if (c == '/')
          st = St::Solidus;
        else if (c == '>')
          return t.end = i + 1, t;
        else if (!is_space(c))
          new_attribute(i);
        break;
      case St::Name:
      case St::AfterName:
        if (c == '/')
          st = St::Solidus;
        else if (c == '=')
          st = St::BeforeValue;
        else if (c == '>')
          return t.end = i + 1, t;
        else if (is_space(c))
          st = St::AfterName;
        else if (st == St::AfterName)
          new_attribute(i);
        break;
      case St::BeforeValue:
        if (c == '"' || c == '\'') {
          const std::size_t close = s.find(c, i + 1);
          if (close == kNone) return t;
          i = close;
          st = St::AfterQuoted;
        } else if (c == '>') {
          return t.end = i + 1, t;
        } else if (!is_space(c)) {
          st = St::Unquoted;
        }
        break;
      case St::Unquoted:
        if (c == '>') return t.end = i + 1, t;
        if (is_space(c)) st = St::Before;
        break;
      case St::AfterQuoted:
      case St::Solidus:
        if (c == '>') {
          t.self_closing = st == St::Solidus;
          return t.end = i + 1, t;
        }
        if (c == '/') {
          st = St::Solidus;
        } else if (is_space(c)) {
          st = St::Before;
        } else {
          new_attribute(i);
        }
        break;
    }
  }
  return t;
}

std::size_t past_gt(std::string_view s, std::size_t from) {
  const std::size_t gt = s.find('>', from);
  return gt == kNone ? s.size() : gt + 1;
}

// From just after "<!--" to just after the comment, by the comment states.
std::size_t comment_end(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] == '>') return i + 1;                         // "<!-->"
  if (i + 1 < s.size() && s[i] == '-' && s[i + 1] == '>') return i + 2;  // "<!--->"
  for (;;) {
    const std::size_t dash = s.find("--", i);
    if (dash == kNone) return s.size();
    std::size_t j = dash + 2;
    while (j < s.size() && s[j] == '-') ++j;
    if (j >= s.size()) return s.size();
    if (s[j] == '>') return j + 1;
    if (s[j] == '!' && j + 1 < s.size() && s[j + 1] == '>') return j + 2;
    i = j;
  }
}

bool starts_with_ignoring_case(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

// Where the content of a script or style element ends: at "</name" followed
// by white space, '/' or '>', or at the end of the input.
std::size_t raw_text_end(std::string_view s, std::size_t from, std::string_view name) {
  for (std::size_t at = s.find("</", from); at != kNone; at = s.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    if (starts_with_ignoring_case(s, at + 2, name) &&
        (after == s.size() || is_space(s[after]) || s[after] == '/' || s[after] == '>'))
      return at;
  }
  return s.size();
}

// In foreign content the tree builder nests even void and table elements
// and leaves it by rules that depend on the whole tree; without svg and math
// tags it never enters it. Their text stays, and their tags never reach the
// text.
bool foreign(std::string_view name) { return name == "svg" || name == "math"; }

class Bounder {
 public:
  explicit Bounder(std::string_view html) : s_(html), open_(html.size()) {}

  std::optional<std::string> run() {
    std::size_t pos = 0;
    while (pos < s_.size()) {
      const std::size_t lt = s_.find('<', pos);
      if (lt != pos) text(pos);
      if (lt == kNone || lt + 1 >= s_.size()) break;
      const char c = s_[lt + 1];
      if (is_alpha(c)) {
        pos = start_tag(lt);
      } else if (c == '/') {
        if (lt + 2 >= s_.size()) break;
        const char d = s_[lt + 2];
        pos = is_alpha(d) ? end_tag(lt) : d == '>' ? lt + 3 : past_gt(s_, lt + 2);
      } else if (c == '!') {
        pos = s_.substr(lt + 2).starts_with("--") ? comment_end(s_, lt + 4) : past_gt(s_, lt + 2);
      } else if (c == '?') {
        pos = past_gt(s_, lt + 2);
      } else {
        text(lt);  // a '<' of the text
        pos = lt + 1;
      }
    }
    if (!changed_) return std::nullopt;
    out_.append(s_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::size_t start_tag(std::size_t lt) {
    const Tag t = read_tag(s_, lt + 1);
    if (t.end == kNone) return unfinished(lt, t);
    if (foreign(t.name)) return remove(lt, t.end), t.end;
    if (!flat_ && !open_.start(t.name, t.end - lt)) go_flat(lt);
    if (flat_) return flat_start(lt, t);
    if (t.cut != kNone) replace(t.cut, t.end, ">");
    if (t.name == "script" || t.name == "style") return raw_text_end(s_, t.end, t.name);
    if (t.name == "plaintext") return s_.size();  // the rest is its text
    return t.end;
  }

  void text(std::size_t at) {
    if (!flat_ && !open_.reopen()) go_flat(at);
  }

  // From `at` on the rest reads as its tokens, after end tags that leave the
  // tree builder no formatting element to copy again.
  void go_flat(std::size_t at) {
    flat_ = true;
    replace(at, at, open_.closers());
  }

  std::size_t end_tag(std::size_t lt) {
    const Tag t = read_tag(s_, lt + 2);
    if (t.end == kNone) return unfinished(lt, t);
    if (foreign(t.name)) return remove(lt, t.end), t.end;
    if (flat_) {
      const std::uint32_t f = flags_of(t.name);
      if (f & kBreaks)
        replace(lt, t.end, "<br>");
      else if (t.name == "h2" || (f & kRawEnd))
        replace(lt, t.end, "</" + t.name + ">");
      else
        remove(lt, t.end);
    } else {
      open_.end(t.name);
      if (t.cut != kNone) replace(t.cut, t.end, ">");
    }
    return t.end;
  }

  // The tokenizer drops a tag the input ends inside; past the attribute
  // limit it is dropped here already.
  std::size_t unfinished(std::size_t lt, const Tag& t) {
    if (t.cut != kNone) remove(lt, s_.size());
    return s_.size();
  }

  std::size_t flat_start(std::size_t lt, const Tag& t) {
    if (t.name == "script" || t.name == "style") {
      // The text sink drops their content: leave the element out whole.
      const std::size_t close = raw_text_end(s_, t.end, t.name);
      std::size_t stop = s_.size();
      if (close < s_.size()) {
        const Tag e = read_tag(s_, close + 2);
        if (e.end != kNone) stop = e.end;
      }
      remove(lt, stop);
      return stop;
    }
    if (flags_of(t.name) & kBreaks)
      replace(lt, t.end, "<br>");
    else if (t.name == "h2")
      replace(lt, t.end, "<h2>");
    else
      remove(lt, t.end);
    return t.end;
  }

  void replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.append(s_.substr(copied_, from - copied_));
    out_.append(with);
    copied_ = to;
    changed_ = true;
  }

  // Leaves [from, to) out. Where the text before could join with the text
  // after into a tag or a character reference ("<" or "&am" before, "p;"
  // after), an empty comment keeps them apart as the tag did.
  void remove(std::size_t from, std::size_t to) {
    replace(from, to, "");
    std::size_t k = out_.size();
    const std::size_t stop = k > 64 ? k - 64 : 0;
    while (k > stop && (is_alnum(out_[k - 1]) || out_[k - 1] == '#')) --k;
    if (k > 0 && (out_[k - 1] == '&' || (k == out_.size() && out_[k - 1] == '<')))
      out_.append("<!---->");
  }

  std::string_view s_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
  bool flat_ = false;
  OpenElements open_;
};

}  // namespace

std::optional<std::string> bound_detail_html(std::string_view html) { return Bounder(html).run(); }

}  // namespace quillstead::memes
