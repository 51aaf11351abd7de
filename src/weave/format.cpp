/*
 * Converts the weave document between JSON and Document. Reading is driven by one table of
 * declared keys per record type: Reader checks an object's members against the table, picks a
 * reader by each member's C++ type and stops at the first failure, keeping a message and the path
 * to the value. When the source text is at hand, Locator parses it a second time to turn that path
 * into a line and column. Writing is laid out by hand in Writer, whose key names must agree with
 * the tables. A separate bounds check estimates the size of a parsed value without building a
 * Document.
 */
#include "weave/format.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "json/parse.h"

namespace quillstead::weave {

namespace {

using json::Json;

// Where a value sits, kept on the stack and spelled out only on failure.
struct Where {
  // Points at the enclosing value's Where in a caller's stack frame, so a chain is valid only
  // while those calls are running; null at the document itself.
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

// Copies the chain from the inside out and then reverses it. The result owns its keys, so it
// outlasts the stack frames the chain lived in. An entry with an empty key, as the root has, adds
// no step.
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

// The index 2 under `facts`, then the key `id`, reads "document.facts[2].id"; no steps at all read
// "document".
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
  // Points at one mark shared by all copies of the iterator, so bytes read through a copy the
  // parser makes for itself are counted too.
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
  // Stays empty if the parse ends without reaching the target.
  std::optional<const char*> found;

  // Each callback's result tells the parser whether to go on; false ends the parse, which is how a
  // hit stops it.
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // The object is itself a value of its parent, so it is counted and compared before its own
    // frame goes on the stack; pushed first, the frame would make the depth one too large.
    if (!value()) return false;
    frames_.push_back({false, {}, 0, 0});
    return true;
  }
  bool key(string_t& k) override {
    frames_.back().key = k;
    // A target that ends in a key is met here, before its value is read, so the position reported
    // for a member is that of its key.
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
  // One open object or array. `key` is used for objects, `count` and `current` for arrays.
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
    // An empty target is the document itself and matches the first value, while no frame is open
    // yet. Otherwise there must be one open frame per step, so a deeper or shallower value with a
    // similar path does not match.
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
    // Must come before the comparison, which reads `current`. When the third element begins,
    // `count` is 2, so `current` becomes 2 and `count` 3.
    if (!frames_.empty() && frames_.back().array) frames_.back().current = frames_.back().count++;
    if (matches(false)) return hit();
    return true;
  }

  std::vector<Step> target_;
  const char** seen_;
  std::vector<Frame> frames_;
};

// Gives the place of `target` as a suffix for an error message, or an empty string if it is not
// found. `seen` is shared by the iterators and the locator and has to live through the parse.
std::string line_and_column(std::string_view text, const std::vector<Step>& target) {
  const char* seen = text.data();
  Locator locator(target, &seen);
  CountingIterator first{text.data(), &seen};
  CountingIterator last{text.data() + text.size(), &seen};
  try {
    // The error to report is already in hand, so an exception here only means that `found` stays
    // as it is.
    Json::sax_parse(first, last, &locator);
  } catch (const Json::exception&) {
  }
  if (!locator.found) return {};
  std::string_view before = text.substr(0, static_cast<std::size_t>(*locator.found - text.data()));
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  // Columns start at 1 and count bytes, not characters. With the found byte at offset 12 and the
  // last line break at offset 9, the line starts at 10 and the column is 3.
  std::size_t column =
      before.size() - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

// A read that returns false has filled `error` and `where`, and its callers pass the false
// straight up. The record being read may then be half filled, so the entry points return the error
// in place of the document.
class Reader {
 public:
  std::string error;
  std::vector<Step> where;

  // The path is copied now because `w` and the entries above it vanish as the calls return.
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
  // Null empties the member. A key that is left out never gets here, so the member then keeps its
  // default, which is empty as well.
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
    // The member's own type sets what is asked for: `startSecond` is read as a std::uint8_t,
    // `from` as a std::uint32_t.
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
    // Sized once before reading, so each element is filled in place and nothing moves while
    // references to elements are in use.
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
    // One bit per declared key, which limits a record to 32 keys; the largest table here, that of
    // Fact, has 18.
    std::uint32_t seen = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      std::size_t i = 0;
      while (i < N && keys[i] != key) ++i;
      // Unknown and repeated keys are refused in the order the object yields them, and before the
      // check for missing keys, so an object with both faults is reported by its stray key.
      if (i == N) return fail(Where{&w, key, 0, false}, "unknown key `" + key + "`");
      if (seen & (1u << i)) return fail(Where{&w, key, 0, false}, "repeated key `" + key + "`");
      seen |= 1u << i;
      Where at{&w, keys[i], 0, false};
      if (!on_key(i, it.value(), at)) return false;
    }
    // For an AxisRange with just `start`, required is 0b11 and seen 0b01; that leaves 0b10, and
    // the lowest set bit, 1, names `end`.
    std::uint32_t missing = required & ~seen;
    if (missing) {
      std::size_t i = 0;
      while (!(missing & (1u << i))) ++i;
      return fail(w, "missing key `" + std::string(keys[i]) + "`");
    }
    return true;
  }

  // The record reader of each member's type; a record type reads through its
  // field table (kFields, below).
  template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>) bool read(const Json& v, T& out,
                                                                 const Where& w) {
    return integer(v, out, w);
  }
  template <class T>
  requires(std::integral<T> &&
           !std::same_as<T, bool>) bool read(const Json& v, std::optional<T>& out, const Where& w) {
    // For an optional integer such as Part::chapters this overload wins over the general optional
    // one below, being the more constrained of the two.
    return integer(v, out, w);
  }
  bool read(const Json& v, bool& out, const Where& w) { return boolean(v, out, w); }
  bool read(const Json& v, std::string& out, const Where& w) { return text(v, out, w); }
  bool read(const Json& v, std::optional<std::string>& out, const Where& w) {
    return text(v, out, w);
  }
  template <class R>
  bool read(const Json& v, std::vector<R>& out, const Where& w) {
    // The inner read is chosen by the element type, so nested lists and records recurse through
    // the same set of overloads.
    return list(v, out, w,
                [this](const Json& e, R& item, const Where& at) { return read(e, item, at); });
  }
  template <class R>
  bool read(const Json& v, std::optional<R>& out, const Where& w) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    // Read into a local value first, so `out` is set only when the whole of it could be read. This
    // serves `axisRange` and `plotSlots`.
    R value{};
    if (!read(v, value, w)) return false;
    out = std::move(value);
    return true;
  }
  // The least specialised overload, which record types fall through to. Its body stands after the
  // field tables, since it needs the table of R.
  template <class R>
  bool read(const Json& v, R& r, const Where& w);

  // The empty Where is the root of every path, which path_text spells as "document".
  bool document(const Json& v, Document& r) { return read(v, r, Where{}); }
};

// One declared key of a record: whether it must occur, and how its value is
// read into the record.
template <class R>
struct Field {
  std::string_view key;
  bool required;
  // A plain function pointer, so that a table of fields can be a compile-time constant.
  bool (*read)(Reader&, const Json&, R&, const Where&);
};

// Takes the record type out of a pointer to member: for &Beat::id it gives Beat.
template <class>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using type = C;
};

template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::type> field(std::string_view key,
                                                                 bool required) {
  using R = typename MemberOf<decltype(Member)>::type;
  // The member is a template argument, so the lambda captures nothing and converts to the function
  // pointer in Field. The overload of Reader::read follows from the member's type, so a table
  // entry names no reader.
  return {key, required, [](Reader& reader, const Json& v, R& r, const Where& w) {
            return reader.read(v, r.*Member, w);
          }};
}

constexpr bool kRequired = true;
// The key may be left out, and the member then keeps its default. Whether null is accepted as well
// depends on the member's type: `summary` takes it, while `timeFolds`, a plain vector, must be an
// array.
constexpr bool kOptional = false;

// The declared keys of every record, in their declared order.
template <class R>
constexpr auto kFields = nullptr;
// The order of a table fixes each key's bit and thereby which missing key is named first: `{}` as
// an axis range gives "missing key `start`".
template <>
constexpr std::array kFields<AxisRange>{field<&AxisRange::start>("start", kRequired),
                                        field<&AxisRange::end>("end", kRequired)};
template <>
constexpr std::array kFields<TimeFold>{field<&TimeFold::start>("start", kRequired),
                                       field<&TimeFold::end>("end", kRequired),
                                       field<&TimeFold::collapsed>("collapsed", kRequired)};
template <>
constexpr std::array kFields<Track>{
    field<&Track::id>("id", kRequired), field<&Track::title>("title", kRequired),
    field<&Track::color>("color", kRequired), field<&Track::hidden>("hidden", kRequired)};
template <>
constexpr std::array kFields<Beat>{field<&Beat::id>("id", kRequired),
                                   field<&Beat::text>("text", kRequired)};
template <>
constexpr std::array kFields<PlotSlot>{field<&PlotSlot::id>("id", kRequired),
                                       field<&PlotSlot::title>("title", kRequired),
                                       field<&PlotSlot::summary>("summary", kOptional)};
// A field added to a record needs an entry in its table and a line in Writer. With just the first
// it is lost on writing; with just the second, the reader refuses the written text for an unknown
// key.
template <>
constexpr std::array kFields<Fact>{field<&Fact::id>("id", kRequired),
                                   field<&Fact::parent_id>("parentId", kOptional),
                                   field<&Fact::title>("title", kRequired),
                                   field<&Fact::track>("track", kRequired),
                                   field<&Fact::color>("color", kOptional),
                                   field<&Fact::start>("start", kRequired),
                                   field<&Fact::end>("end", kRequired),
                                   field<&Fact::start_second>("startSecond", kOptional),
                                   field<&Fact::end_second>("endSecond", kOptional),
                                   field<&Fact::scene_opening>("sceneOpening", kOptional),
                                   field<&Fact::scene_ending>("sceneEnding", kOptional),
                                   field<&Fact::start_clock>("startClock", kRequired),
                                   field<&Fact::end_clock>("endClock", kRequired),
                                   field<&Fact::note>("note", kRequired),
                                   field<&Fact::beats>("beats", kRequired),
                                   field<&Fact::plot_slots>("plotSlots", kOptional),
                                   field<&Fact::opening>("opening", kOptional),
                                   field<&Fact::ending>("ending", kOptional)};
template <>
constexpr std::array kFields<BeatEndpoint>{field<&BeatEndpoint::event>("event", kRequired),
                                           field<&BeatEndpoint::scene>("scene", kOptional),
                                           field<&BeatEndpoint::beat>("beat", kRequired)};
template <>
constexpr std::array kFields<BeatLink>{field<&BeatLink::id>("id", kRequired),
                                       field<&BeatLink::from>("from", kRequired),
                                       field<&BeatLink::to>("to", kRequired)};
template <>
constexpr std::array kFields<Unit>{field<&Unit::id>("id", kRequired),
                                   field<&Unit::title>("title", kRequired)};
template <>
constexpr std::array kFields<Occurrence>{field<&Occurrence::id>("id", kRequired),
                                         field<&Occurrence::fact_id>("factId", kRequired),
                                         field<&Occurrence::unit_id>("unitId", kOptional),
                                         field<&Occurrence::from>("from", kRequired),
                                         field<&Occurrence::span>("span", kRequired),
                                         field<&Occurrence::note>("note", kRequired),
                                         field<&Occurrence::beats>("beats", kRequired)};
template <>
constexpr std::array kFields<Part>{field<&Part::id>("id", kRequired),
                                   field<&Part::title>("title", kRequired),
                                   field<&Part::summary>("summary", kOptional),
                                   field<&Part::chapters>("chapters", kOptional),
                                   field<&Part::units>("units", kRequired),
                                   field<&Part::occurrences>("occurrences", kRequired)};
// Without `version` the document keeps its default, kWeaveVersion.
template <>
constexpr std::array kFields<Document>{field<&Document::version>("version", kOptional),
                                       field<&Document::axis_range>("axisRange", kOptional),
                                       field<&Document::time_folds>("timeFolds", kOptional),
                                       field<&Document::tracks>("tracks", kRequired),
                                       field<&Document::facts>("facts", kRequired),
                                       field<&Document::beat_links>("beatLinks", kOptional),
                                       field<&Document::parts>("parts", kRequired)};

// Derives the key list and the mask of required keys from the table at compile time, then lets
// record do the walk. The index record hands back is the position in the table, so it selects the
// matching field.
template <class R>
bool Reader::read(const Json& v, R& r, const Where& w) {
  static constexpr auto& fields = kFields<R>;
  static constexpr std::size_t N = fields.size();
  // PlotSlot requires `id` and `title` but not `summary`, so its mask is 0b011.
  static constexpr std::uint32_t required = [] {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].required) bits |= 1u << i;
    return bits;
  }();
  static constexpr std::array<std::string_view, N> keys = [] {
    std::array<std::string_view, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = fields[i].key;
    return out;
  }();
  return record(v, w, keys, required, [&](std::size_t i, const Json& m, const Where& at) {
    return fields[i].read(*this, m, r, at);
  });
}

// ---------------------------------------------------------------------------

class Writer {
 public:
  // Appends to the caller's string and never clears it; the string must outlive the writer.
  explicit Writer(std::string& out) : out_(out) {}

  // Clears the comma state because the value comes next. Whoever calls this directly must write
  // one value and then leave comma_ true, as text, integer and close do.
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
    // A closed object or array is itself a finished value of the level around it, so a single flag
    // is enough and no stack of levels is needed.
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
  // Leaves the key out when there is no value, where text_or_null writes the key with null; the
  // reader takes both as empty.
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

  // `write_one` must write exactly one value. After the opening bracket the first element gets no
  // comma; each finished element sets the flag, so the next one does. An empty vector gives `[]`.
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
    // Zero is left out, and reading restores it, as the member's default is 0.
    if (f.start_second) integer("startSecond", f.start_second);
    if (f.end_second) integer("endSecond", f.end_second);
    text_if("sceneOpening", f.scene_opening);
    text_if("sceneEnding", f.scene_ending);
    boolean("startClock", f.start_clock);
    boolean("endClock", f.end_clock);
    text("note", f.note);
    beats(f.beats);
    // A list that is present but empty is written as `[]`, so it stays distinct from no list when
    // read back.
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
    // Written even without a count, then as null. The number goes to the output directly, so the
    // comma flag is set by hand below.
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
    // Empty folds and, below, empty beat links are left out because their keys are optional.
    // `tracks`, `facts` and `parts` are required by the reader, so they are written even when
    // empty.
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
  // True when a value has just ended at the current level, so that the next key or element must
  // start with a comma.
  bool comma_ = false;
};

}  // namespace

// Adds up an estimate of the size and gives up at the first limit passed. For {"a":[1,2]} the key
// counts 1 + 3 bytes and each number 1, so `bytes` ends at 6 and `items` at 2; brackets and
// escapes are not counted.
bool weave_value_within_bounds(const json::Json& value) {
  // The track limit applies to a `tracks` array directly in the outermost object.
  if (value.is_object())
    if (auto tracks = value.find("tracks");
        tracks != value.end() && tracks->is_array() && tracks->size() > kMaxWeaveTracks)
      return false;
  std::size_t bytes = 0;
  std::size_t items = 0;
  const auto text = [&bytes](std::size_t size) {
    bytes += size + 3;  // quotes and a separator
    // Both limits hold at once: one for a single key or string, one for the running total.
    return size <= kMaxWeaveTextBytes && bytes <= kMaxWeaveBytes;
  };
  // A list of values still to visit stands in for recursion, so deep nesting uses no call stack.
  // It holds pointers into `value`.
  std::vector<const json::Json*> pending{&value};
  while (!pending.empty()) {
    const json::Json& v = *pending.back();
    pending.pop_back();
    if (v.is_string()) {
      if (!text(v.get_ref<const std::string&>().size())) return false;
    } else if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!text(it.key().size())) return false;
        pending.push_back(&it.value());
      }
    } else if (v.is_array()) {
      // `items` is a total over all arrays, checked before the elements are queued, so an
      // oversized array is refused without being walked.
      items += v.size();
      if (items > kMaxWeaveItems) return false;
      for (const auto& e : v) pending.push_back(&e);
    } else if (++bytes > kMaxWeaveBytes) {
      return false;
    }
  }
  return true;
}

// Works from a parsed value, so an error names the path but no line or column. Keys and types are
// checked here, not meaning such as `start` coming before `end`.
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
  // The reader's path is looked up in the same text that was parsed; the second parse happens on
  // failure alone.
  if (!reader.document(*value, doc))
    return std::unexpected(reader.error + line_and_column(text, reader.where));
  return doc;
}

// Appends to `out`, keeping what is already there.
void write_weave_document(const Document& doc, std::string& out) { Writer(out).document(doc); }

std::string weave_document_text(const Document& doc) {
  std::string out;
  // Roughly what a document costs per record, to spare the regrowth.
  out.reserve(256 + doc.facts.size() * 256 + doc.parts.size() * 128);
  write_weave_document(doc, out);
  return out;
}

// Builds the whole text first and hands it over in a single call.
void write_weave_document(const Document& doc, json::TextWriter& out) {
  out.raw(weave_document_text(doc));
}

}  // namespace quillstead::weave
