#include "weave/format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>

#include "json/parse.h"

namespace quillstead::weave {

namespace {

using json::Json;

// Where a value sits, kept on the stack and spelled out only on failure.
struct Where {
  const Where* up = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;
};

// One step of the way from the document to a value: a key or an index.
struct Step {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;
  bool operator==(const Step&) const = default;
};

std::vector<Step> steps_of(const Where* w) {
  std::vector<Step> out;
  for (; w; w = w->up) {
    if (w->is_index) {
      out.push_back({{}, w->index, true});
    } else if (!w->key.empty()) {
      out.push_back({std::string(w->key), 0, false});
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string path_text(const std::vector<Step>& steps) {
  std::string out = "document";
  for (const auto& step : steps) {
    if (step.is_index) {
      out += '[';
      out += std::to_string(step.index);
      out += ']';
    } else {
      out += '.';
      out += step.key;
    }
  }
  return out;
}

// An input iterator that remembers the furthest byte the parser looked at.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  const char* p = nullptr;
  const char** seen = nullptr;
  reference operator*() const {
    if (p > *seen) *seen = p;
    return *p;
  }
  CountingIterator& operator++() {
    ++p;
    return *this;
  }
  CountingIterator operator++(int) {
    auto before = *this;
    ++p;
    return before;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
};

// Walks the text again (only after a failure) until the value or key at
// `target` comes up, and gives the byte where the parser stood then.
class Locator : public nlohmann::json_sax<Json> {
 public:
  Locator(std::vector<Step> target, const char** seen) : target_(std::move(target)), seen_(seen) {}
  std::optional<const char*> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (!value()) return false;
    frames_.push_back({false, {}, 0, 0});
    return true;
  }
  bool key(string_t& k) override {
    frames_.back().key = k;
    if (matches(true)) return hit();
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value()) return false;
    frames_.push_back({true, {}, 0, 0});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool array;
    std::string key;
    std::size_t count;    // elements begun so far
    std::size_t current;  // the element being read
  };

  bool hit() {
    found = *seen_;
    return false;
  }
  // Whether the value about to start (or, after a key, that key) is the target.
  bool matches(bool at_key) const {
    if (frames_.size() != target_.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      const Step& s = target_[i];
      if (f.array != s.is_index) return false;
      if (f.array ? f.current != s.index : f.key != s.key) return false;
      if (at_key && i + 1 == frames_.size() && f.array) return false;
    }
    return true;
  }
  bool value() {
    if (!frames_.empty() && frames_.back().array) frames_.back().current = frames_.back().count++;
    if (matches(false)) return hit();
    return true;
  }

  std::vector<Step> target_;
  const char** seen_;
  std::vector<Frame> frames_;
};

std::string line_and_column(std::string_view text, const std::vector<Step>& target) {
  const char* seen = text.data();
  Locator locator(target, &seen);
  CountingIterator first{text.data(), &seen};
  CountingIterator last{text.data() + text.size(), &seen};
  try {
    Json::sax_parse(first, last, &locator);
  } catch (const Json::exception&) {
  }
  if (!locator.found) return {};
  std::string_view before = text.substr(0, static_cast<std::size_t>(*locator.found - text.data()));
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  std::size_t column =
      before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

class Reader {
 public:
  std::string error;
  std::vector<Step> where;

  bool fail(const Where& w, std::string_view what) {
    where = steps_of(&w);
    error = std::string(what) + " at " + path_text(where);
    return false;
  }

  bool text(const Json& v, std::string& out, const Where& w) {
    if (!v.is_string()) return fail(w, "expected a string");
    out = v.get_ref<const std::string&>();
    return true;
  }
  bool text(const Json& v, std::optional<std::string>& out, const Where& w) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_string()) return fail(w, "expected a string or null");
    out = v.get_ref<const std::string&>();
    return true;
  }
  template <class T>
  bool integer(const Json& v, T& out, const Where& w) {
    auto x = json::strict_integer<T>(v);
    if (!x) return fail(w, "expected an integer in range, without fraction or exponent");
    out = *x;
    return true;
  }
  template <class T>
  bool integer(const Json& v, std::optional<T>& out, const Where& w) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T x{};
    if (!integer(v, x, w)) return false;
    out = x;
    return true;
  }
  bool boolean(const Json& v, bool& out, const Where& w) {
    if (!v.is_boolean()) return fail(w, "expected true or false");
    out = v.get<bool>();
    return true;
  }
  template <class T, class F>
  bool list(const Json& v, std::vector<T>& out, const Where& w, F&& read_one) {
    if (!v.is_array()) return fail(w, "expected an array");
    out.clear();
    out.resize(v.size());
    std::size_t i = 0;
    for (const auto& element : v) {
      Where at{&w, {}, i, true};
      if (!read_one(element, out[i], at)) return false;
      ++i;
    }
    return true;
  }

  // Walks an object's members against its declared keys; `on_key` reads the
  // member of key number i. Keys in `required` (a bit per declared key) must
  // occur; the first missing one, in declared order, is named.
  template <std::size_t N, class F>
  bool record(const Json& v, const Where& w, const std::array<std::string_view, N>& keys,
              std::uint32_t required, F&& on_key) {
    if (!v.is_object()) return fail(w, "expected an object");
    std::uint32_t seen = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      std::size_t i = 0;
      while (i < N && keys[i] != key) ++i;
      if (i == N) return fail(Where{&w, key, 0, false}, "unknown key `" + key + "`");
      if (seen & (1u << i)) return fail(Where{&w, key, 0, false}, "repeated key `" + key + "`");
      seen |= 1u << i;
      Where at{&w, keys[i], 0, false};
      if (!on_key(i, it.value(), at)) return false;
    }
    std::uint32_t missing = required & ~seen;
    if (missing) {
      std::size_t i = 0;
      while (!(missing & (1u << i))) ++i;
      return fail(w, "missing key `" + std::string(keys[i]) + "`");
    }
    return true;
  }

  bool axis_range(const Json& v, AxisRange& r, const Where& w) {
    static constexpr std::array<std::string_view, 2> keys{"start", "end"};
    return record(v, w, keys, 0b11, [&](std::size_t i, const Json& m, const Where& at) {
      return integer(m, i == 0 ? r.start : r.end, at);
    });
  }
  bool axis_range(const Json& v, std::optional<AxisRange>& r, const Where& w) {
    if (v.is_null()) {
      r.reset();
      return true;
    }
    AxisRange value;
    if (!axis_range(v, value, w)) return false;
    r = value;
    return true;
  }
  bool time_fold(const Json& v, TimeFold& r, const Where& w) {
    static constexpr std::array<std::string_view, 3> keys{"start", "end", "collapsed"};
    return record(v, w, keys, 0b111, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return integer(m, r.start, at);
        case 1:
          return integer(m, r.end, at);
        default:
          return boolean(m, r.collapsed, at);
      }
    });
  }
  bool track(const Json& v, Track& r, const Where& w) {
    static constexpr std::array<std::string_view, 4> keys{"id", "title", "color", "hidden"};
    return record(v, w, keys, 0b1111, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return text(m, r.title, at);
        case 2:
          return integer(m, r.color, at);
        default:
          return boolean(m, r.hidden, at);
      }
    });
  }
  bool beat(const Json& v, Beat& r, const Where& w) {
    static constexpr std::array<std::string_view, 2> keys{"id", "text"};
    return record(v, w, keys, 0b11, [&](std::size_t i, const Json& m, const Where& at) {
      return text(m, i == 0 ? r.id : r.text, at);
    });
  }
  bool beats(const Json& v, std::vector<Beat>& out, const Where& w) {
    return list(v, out, w, [&](const Json& e, Beat& b, const Where& at) { return beat(e, b, at); });
  }
  bool plot_slot(const Json& v, PlotSlot& r, const Where& w) {
    static constexpr std::array<std::string_view, 3> keys{"id", "title", "summary"};
    return record(v, w, keys, 0b011, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return text(m, r.title, at);
        default:
          return text(m, r.summary, at);
      }
    });
  }
  bool fact(const Json& v, Fact& r, const Where& w) {
    static constexpr std::array<std::string_view, 18> keys{
        "id",       "parentId",    "title",     "track",        "color",       "start",
        "end",      "startSecond", "endSecond", "sceneOpening", "sceneEnding", "startClock",
        "endClock", "note",        "beats",     "plotSlots",    "opening",     "ending"};
    // id title track start end startClock endClock note beats
    constexpr std::uint32_t required = (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6) |
                                       (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14);
    return record(v, w, keys, required, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return text(m, r.parent_id, at);
        case 2:
          return text(m, r.title, at);
        case 3:
          return text(m, r.track, at);
        case 4:
          return text(m, r.color, at);
        case 5:
          return integer(m, r.start, at);
        case 6:
          return integer(m, r.end, at);
        case 7:
          return integer(m, r.start_second, at);
        case 8:
          return integer(m, r.end_second, at);
        case 9:
          return text(m, r.scene_opening, at);
        case 10:
          return text(m, r.scene_ending, at);
        case 11:
          return boolean(m, r.start_clock, at);
        case 12:
          return boolean(m, r.end_clock, at);
        case 13:
          return text(m, r.note, at);
        case 14:
          return beats(m, r.beats, at);
        case 15:
          if (m.is_null()) {
            r.plot_slots.reset();
            return true;
          }
          r.plot_slots.emplace();
          return list(m, *r.plot_slots, at, [&](const Json& e, PlotSlot& s, const Where& a) {
            return plot_slot(e, s, a);
          });
        case 16:
          return text(m, r.opening, at);
        default:
          return text(m, r.ending, at);
      }
    });
  }
  bool endpoint(const Json& v, BeatEndpoint& r, const Where& w) {
    static constexpr std::array<std::string_view, 3> keys{"event", "scene", "beat"};
    return record(v, w, keys, 0b101, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.event, at);
        case 1:
          return text(m, r.scene, at);
        default:
          return text(m, r.beat, at);
      }
    });
  }
  bool beat_link(const Json& v, BeatLink& r, const Where& w) {
    static constexpr std::array<std::string_view, 3> keys{"id", "from", "to"};
    return record(v, w, keys, 0b111, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return endpoint(m, r.from, at);
        default:
          return endpoint(m, r.to, at);
      }
    });
  }
  bool unit(const Json& v, Unit& r, const Where& w) {
    static constexpr std::array<std::string_view, 2> keys{"id", "title"};
    return record(v, w, keys, 0b11, [&](std::size_t i, const Json& m, const Where& at) {
      return text(m, i == 0 ? r.id : r.title, at);
    });
  }
  bool occurrence(const Json& v, Occurrence& r, const Where& w) {
    static constexpr std::array<std::string_view, 7> keys{"id",   "factId", "unitId", "from",
                                                          "span", "note",   "beats"};
    return record(v, w, keys, 0b1111011, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return text(m, r.fact_id, at);
        case 2:
          return text(m, r.unit_id, at);
        case 3:
          return integer(m, r.from, at);
        case 4:
          return integer(m, r.span, at);
        case 5:
          return text(m, r.note, at);
        default:
          return beats(m, r.beats, at);
      }
    });
  }
  bool part(const Json& v, Part& r, const Where& w) {
    static constexpr std::array<std::string_view, 6> keys{"id",       "title", "summary",
                                                          "chapters", "units", "occurrences"};
    return record(v, w, keys, 0b110011, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return text(m, r.id, at);
        case 1:
          return text(m, r.title, at);
        case 2:
          return text(m, r.summary, at);
        case 3:
          return integer(m, r.chapters, at);
        case 4:
          return list(m, r.units, at,
                      [&](const Json& e, Unit& u, const Where& a) { return unit(e, u, a); });
        default:
          return list(m, r.occurrences, at, [&](const Json& e, Occurrence& o, const Where& a) {
            return occurrence(e, o, a);
          });
      }
    });
  }
  bool document(const Json& v, Document& r) {
    static constexpr std::array<std::string_view, 7> keys{
        "version", "axisRange", "timeFolds", "tracks", "facts", "beatLinks", "parts"};
    Where top;
    return record(v, top, keys, 0b1011001, [&](std::size_t i, const Json& m, const Where& at) {
      switch (i) {
        case 0:
          return integer(m, r.version, at);
        case 1:
          return axis_range(m, r.axis_range, at);
        case 2:
          return list(m, r.time_folds, at, [&](const Json& e, TimeFold& f, const Where& a) {
            return time_fold(e, f, a);
          });
        case 3:
          return list(m, r.tracks, at,
                      [&](const Json& e, Track& t, const Where& a) { return track(e, t, a); });
        case 4:
          return list(m, r.facts, at,
                      [&](const Json& e, Fact& f, const Where& a) { return fact(e, f, a); });
        case 5:
          return list(m, r.beat_links, at, [&](const Json& e, BeatLink& l, const Where& a) {
            return beat_link(e, l, a);
          });
        default:
          return list(m, r.parts, at,
                      [&](const Json& e, Part& p, const Where& a) { return part(e, p, a); });
      }
    });
  }
};

// ---------------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void key(std::string_view k) {
    if (comma_) out_ += ',';
    out_ += '"';
    out_ += k;  // declared keys need no escaping
    out_ += "\":";
    comma_ = false;
  }
  void open(char c) {
    out_ += c;
    comma_ = false;
  }
  void close(char c) {
    out_ += c;
    comma_ = true;
  }
  void element() {
    if (comma_) out_ += ',';
    comma_ = false;
  }
  void text(std::string_view k, std::string_view v) {
    key(k);
    json::append_json_string(out_, v);
    comma_ = true;
  }
  void text_if(std::string_view k, const std::optional<std::string>& v) {
    if (v) text(k, *v);
  }
  void text_or_null(std::string_view k, const std::optional<std::string>& v) {
    if (v) return text(k, *v);
    key(k);
    out_ += "null";
    comma_ = true;
  }
  void integer(std::string_view k, std::int64_t v) {
    key(k);
    json::append_json_integer(out_, v);
    comma_ = true;
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
    comma_ = true;
  }

  template <class T, class F>
  void list(std::string_view k, const std::vector<T>& items, F&& write_one) {
    key(k);
    open('[');
    for (const auto& item : items) {
      element();
      write_one(item);
    }
    close(']');
  }

  void beats(const std::vector<Beat>& bs) {
    list("beats", bs, [&](const Beat& b) {
      open('{');
      text("id", b.id);
      text("text", b.text);
      close('}');
    });
  }
  void endpoint(std::string_view k, const BeatEndpoint& e) {
    key(k);
    open('{');
    text("event", e.event);
    text_or_null("scene", e.scene);
    text("beat", e.beat);
    close('}');
  }
  void fact(const Fact& f) {
    open('{');
    text("id", f.id);
    text_if("parentId", f.parent_id);
    text("title", f.title);
    text("track", f.track);
    text_if("color", f.color);
    integer("start", f.start);
    integer("end", f.end);
    if (f.start_second) integer("startSecond", f.start_second);
    if (f.end_second) integer("endSecond", f.end_second);
    text_if("sceneOpening", f.scene_opening);
    text_if("sceneEnding", f.scene_ending);
    boolean("startClock", f.start_clock);
    boolean("endClock", f.end_clock);
    text("note", f.note);
    beats(f.beats);
    if (f.plot_slots) {
      list("plotSlots", *f.plot_slots, [&](const PlotSlot& s) {
        open('{');
        text("id", s.id);
        text("title", s.title);
        text_if("summary", s.summary);
        close('}');
      });
    }
    text_if("opening", f.opening);
    text_if("ending", f.ending);
    close('}');
  }
  void part(const Part& p) {
    open('{');
    text("id", p.id);
    text("title", p.title);
    text_if("summary", p.summary);
    key("chapters");
    if (p.chapters) {
      json::append_json_integer(out_, *p.chapters);
    } else {
      out_ += "null";
    }
    comma_ = true;
    list("units", p.units, [&](const Unit& u) {
      open('{');
      text("id", u.id);
      text("title", u.title);
      close('}');
    });
    list("occurrences", p.occurrences, [&](const Occurrence& o) {
      open('{');
      text("id", o.id);
      text("factId", o.fact_id);
      text_or_null("unitId", o.unit_id);
      integer("from", o.from);
      integer("span", o.span);
      text("note", o.note);
      beats(o.beats);
      close('}');
    });
    close('}');
  }
  void document(const Document& d) {
    open('{');
    integer("version", d.version);
    if (d.axis_range) {
      key("axisRange");
      open('{');
      integer("start", d.axis_range->start);
      integer("end", d.axis_range->end);
      close('}');
    }
    if (!d.time_folds.empty()) {
      list("timeFolds", d.time_folds, [&](const TimeFold& f) {
        open('{');
        integer("start", f.start);
        integer("end", f.end);
        boolean("collapsed", f.collapsed);
        close('}');
      });
    }
    list("tracks", d.tracks, [&](const Track& t) {
      open('{');
      text("id", t.id);
      text("title", t.title);
      integer("color", t.color);
      boolean("hidden", t.hidden);
      close('}');
    });
    list("facts", d.facts, [&](const Fact& f) { fact(f); });
    if (!d.beat_links.empty()) {
      list("beatLinks", d.beat_links, [&](const BeatLink& l) {
        open('{');
        text("id", l.id);
        endpoint("from", l.from);
        endpoint("to", l.to);
        close('}');
      });
    }
    list("parts", d.parts, [&](const Part& p) { part(p); });
    close('}');
  }

 private:
  std::string& out_;
  bool comma_ = false;
};

}  // namespace

std::expected<Document, std::string> read_weave_document(const json::Json& value) {
  Reader reader;
  Document doc;
  if (!reader.document(value, doc)) return std::unexpected(std::move(reader.error));
  return doc;
}

std::expected<Document, std::string> parse_weave_document(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(std::move(value.error()));
  Reader reader;
  Document doc;
  if (!reader.document(*value, doc))
    return std::unexpected(reader.error + line_and_column(text, reader.where));
  return doc;
}

void write_weave_document(const Document& doc, std::string& out) { Writer(out).document(doc); }

std::string weave_document_text(const Document& doc) {
  std::string out;
  // Roughly what a document costs per record, to spare the regrowth.
  out.reserve(256 + doc.facts.size() * 256 + doc.parts.size() * 128);
  write_weave_document(doc, out);
  return out;
}

void write_weave_document(const Document& doc, json::TextWriter& out) {
  out.raw(weave_document_text(doc));
}

}  // namespace quillstead::weave
