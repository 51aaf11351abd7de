// A stored scene result read straight from the bytes scene_result_json
// writes. Anything else (another key order, white space, an escape the
// writer does not write, a number with a fraction, a byte that is not
// UTF-8) is declined, and the full reader decides instead.
#include <array>
#include <charconv>
#include <limits>
#include <type_traits>
#include <utility>

#include "json/writer.h"
#include "screenplay/storyboard/records.h"

namespace quillstead::screenplay::storyboard {

namespace {

// 1: ends or escapes a plain run; 2: the lead byte of a longer sequence.
constexpr auto kStop = [] {
  // Entries left at zero are bytes that text() copies as they stand, so a plain byte costs one
  // table lookup.
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = 1;
  t['"'] = t['\\'] = 1;
  for (int b = 0x80; b < 0x100; ++b) t[b] = 2;
  return t;
}();

// Walks the text once from front to back over memory it does not own, so the text must outlive the
// cursor. After a failed read the position and the output may be half changed. The readers below
// pass such a failure straight up, and the whole result is dropped.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool done() const { return p_ == end_; }

  // Moves past s only if all of it comes next. On a mismatch the position stays, which lets hook()
  // and line() try one literal after another.
  bool lit(std::string_view s) {
    if (static_cast<std::size_t>(end_ - p_) < s.size() || std::string_view(p_, s.size()) != s)
      return false;
    p_ += s.size();
    return true;
  }
  bool peek(char c) const { return p_ != end_ && *p_ == c; }

  // Appends to out without clearing it. Plain bytes and whole UTF-8 sequences are only stepped
  // over, then copied in one piece when a quote or backslash ends the run. For a\tb the run "a" is
  // appended, escape() adds the tab, and a new run starts at b.
  bool text(std::string& out) {
    if (!lit("\"")) return false;
    const char* run = p_;
    while (p_ != end_) {
      const auto b = static_cast<unsigned char>(*p_);
      const unsigned char kind = kStop[b];
      if (kind == 0) {
        ++p_;
        continue;
      }
      if (kind == 2) {
        const std::size_t n = utf8_length();
        if (n == 0) return false;
        p_ += n;
        continue;
      }
      out.append(run, p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      // A raw control byte also has kind 1 and ends up here; JSON wants it escaped, so the string
      // is declined.
      if (b != '\\' || !escape(out)) return false;
      run = p_;
    }
    return false;
  }

  // The value of an integer of T's range written without fraction or
  // exponent.
  template <class T>
  bool integer(T& out) {
    const bool negative = lit("-");
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    // JSON allows no leading zeros: 0 passes, 07 does not.
    if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return false;
    std::uint64_t magnitude = 0;
    auto [next, ec] = std::from_chars(p_, end_, magnitude);
    // Also set when the digits do not fit 64 bits, so magnitude is exact from here on.
    if (ec != std::errc()) return false;
    p_ = next;
    // from_chars stops at the first character that is no digit, so the 1 of 1.5 or 1e3 parses by
    // itself. The character after it shows that the number goes on.
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    if (negative) {
      if constexpr (std::is_signed_v<T>) {
        // The size of T's minimum, reached through minimum + 1 because negating the minimum itself
        // would overflow. For a 64-bit T this is 9223372036854775807 + 1. That one value cannot be
        // cast and negated either, so the minimum is assigned directly.
        const auto least = static_cast<std::uint64_t>(-(std::numeric_limits<T>::min() + 1)) + 1;
        if (magnitude > least) return false;
        out = magnitude == least ? std::numeric_limits<T>::min()
                                 : static_cast<T>(-static_cast<std::int64_t>(magnitude));
        return true;
      }
      // An unsigned T takes -0 as 0 and no other negative number.
      if (magnitude != 0) return false;
      out = 0;
      return true;
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(magnitude);
    return true;
  }

  bool boolean(bool& out) {
    if (lit("true")) return out = true, true;
    if (lit("false")) return out = false, true;
    return false;
  }

  // [item, …] with `one` reading each item.
  template <class T, class F>
  bool list(std::vector<T>& out, F one) {
    // Appends to out. Each round builds a new item, so nothing carries over from the one before. A
    // comma must be followed by another item, so [1,] is declined.
    if (!lit("[")) return false;
    if (lit("]")) return true;
    do {
      T item{};
      if (!one(item)) return false;
      out.push_back(std::move(item));
    } while (lit(","));
    return lit("]");
  }

 private:
  std::size_t utf8_length() const {
    return json::utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
  }

  // After the backslash: the short escapes and \u of an ASCII character.
  bool escape(std::string& out) {
    // text() stops on the backslash itself, so it is skipped here first.
    ++p_;
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (end_ - p_ < 4) return false;
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = *p_++;
      unsigned digit = 0;
      if (h >= '0' && h <= '9')
        digit = static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        digit = static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        digit = static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
      // Each digit shifts the earlier ones up by four bits: 0041 gives 0, 0, 4 and then 4 * 16 + 1
      // = 65, the letter A.
      code = code * 16 + digit;
    }
    // From 0x80 on, a character takes several UTF-8 bytes or is half of a surrogate pair; neither
    // is handled here.
    if (code >= 0x80) return false;
    out += static_cast<char>(code);
    return true;
  }

  const char* p_;
  const char* end_;
};

bool texts(Cursor& in, std::vector<std::string>& out) {
  return in.list(out, [&](std::string& s) { return in.text(s); });
}

// The literals fix the key order. Each holds the comma, key and colon, so a missing, extra or
// moved key stops the chain at once. The writer and this chain must change together.
bool subshot(Cursor& in, Subshot& s) {
  return in.lit("{\"seconds\":") && in.integer(s.seconds) && in.lit(",\"shot\":") &&
         in.text(s.shot) && in.lit(",\"camera\":") && in.text(s.camera) &&
         in.lit(",\"picture\":") && in.text(s.picture) && in.lit("}");
}

// cue and voice may each be missing, but not swapped: with voice first, the cue after it meets the
// check for the closing brace and the line is declined.
bool line(Cursor& in, Line& l) {
  if (!(in.lit("{\"speaker\":") && in.text(l.speaker) && in.lit(",\"text\":") && in.text(l.text)))
    return false;
  if (in.lit(",\"cue\":") && !in.text(l.cue)) return false;
  // emplace runs only once the key has matched, so a missing voice stays apart from an empty one.
  if (in.lit(",\"voice\":") && !in.text(l.voice.emplace())) return false;
  return in.lit("}");
}

bool cue(Cursor& in, CaptionCue& c) {
  return in.lit("{\"block\":") && in.integer(c.block) && in.lit(",\"picture\":") &&
         in.text(c.picture) && in.lit("}");
}

// null leaves h as it was. The quotes belong to each word, so a longer word that starts with
// "hold" does not match, and an unknown word declines the whole result.
bool hook(Cursor& in, std::optional<ClipHook>& h) {
  if (in.lit("null")) return true;
  static constexpr std::pair<std::string_view, ClipHook> kWords[] = {
      {"\"freeze\"", ClipHook::Freeze},
      {"\"hold\"", ClipHook::Hold},
      {"\"flash\"", ClipHook::Flash}};
  for (const auto& [word, value] : kWords)
    if (in.lit(word)) {
      h = value;
      return true;
    }
  return false;
}

bool clip(Cursor& in, Clip& c) {
  return in.lit("{\"shot\":") && in.text(c.shot) && in.lit(",\"seconds\":") &&
         in.integer(c.seconds) && in.lit(",\"start\":") && in.text(c.start) &&
         in.lit(",\"picture\":") && in.text(c.picture) && in.lit(",\"action\":") &&
         in.text(c.action) && in.lit(",\"camera\":") && in.text(c.camera) && in.lit(",\"end\":") &&
         in.text(c.end) && in.lit(",\"link\":") && in.text(c.link) && in.lit(",\"sound\":") &&
         in.text(c.sound) && in.lit(",\"shots\":") &&
         in.list(c.shots, [&](Subshot& s) { return subshot(in, s); }) && in.lit(",\"people\":") &&
         texts(in, c.people) && in.lit(",\"blocks\":") &&
         in.list(c.blocks, [&](std::uint64_t& b) { return in.integer(b); }) &&
         in.lit(",\"lines\":") && in.list(c.lines, [&](Line& l) { return line(in, l); }) &&
         in.lit(",\"captionCues\":") &&
         in.list(c.caption_cues, [&](CaptionCue& q) { return cue(in, q); }) &&
         in.lit(",\"hook\":") && hook(in, c.hook) && in.lit(",\"memory\":") &&
         in.boolean(c.memory) && in.lit(",\"warnings\":") && texts(in, c.warnings) && in.lit("}");
}

bool person(Cursor& in, Person& p) {
  if (!(in.lit("{\"name\":") && in.text(p.name) && in.lit(",\"entityId\":"))) return false;
  // emplace runs only if null did not match; otherwise integer() would have no value to write
  // into.
  if (!in.lit("null") && !in.integer(p.entity_id.emplace())) return false;
  return in.lit(",\"appearance\":") && in.text(p.appearance) && in.lit(",\"identity\":") &&
         in.text(p.identity) && in.lit(",\"age\":") && in.text(p.age) && in.lit("}");
}

}  // namespace

// Fills a local result and returns it only if the whole chain held, so a half-read scene does not
// get out. done() makes leftover bytes, even a single line break, a refusal.
std::optional<SceneResult> read_written_scene_result(std::string_view text) {
  Cursor in(text);
  SceneResult r;
  const bool read = in.lit("{\"heading\":") && in.text(r.heading) && in.lit(",\"people\":") &&
                    in.list(r.people, [&](Person& p) { return person(in, p); }) &&
                    in.lit(",\"locationHint\":") && in.text(r.location_hint) &&
                    in.lit(",\"clips\":") &&
                    in.list(r.clips, [&](Clip& c) { return clip(in, c); }) &&
                    in.lit(",\"omittedLines\":") && in.integer(r.omitted_lines) &&
                    in.lit(",\"omittedActions\":") && in.integer(r.omitted_actions) &&
                    in.lit(",\"warnings\":") && texts(in, r.warnings) && in.lit("}") && in.done();
  if (!read) return std::nullopt;
  return r;
}

}  // namespace quillstead::screenplay::storyboard
