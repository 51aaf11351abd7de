/*
 * Turns the JSON documents stored with each meme into structs and back, and decodes whole table
 * rows. Each struct has a table of members, and one generic reader walks that table for both the
 * object and the array form, so the accepted keys and the failure wording come from a single
 * place. Text goes through a strict JSON parse first, except that site documents try a
 * hand-written scanner and fall back to the general path. Row decoding calls these readers column
 * by column, wraps a failure as a database error naming the column, and stops at the first one.
 */
#include "memes/db/records.h"

#include <initializer_list>
#include <utility>

#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::memes {

using json::Json;
using json::OrderedJson;

namespace {

using Problem = std::optional<std::string>;

// One row of a member table. `required` matters only for the object form; the array form relies on
// the `least` count given to read_record. `read` is a plain function pointer, so the lambdas in
// the tables must not capture anything.
template <class R>
struct Member {
  std::string_view key;
  bool required;
  Problem (*read)(const Json&, R&);
};

// Pieces appended one by one: GCC 12 misreads a literal joined to a
// temporary string at -O3.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// Names the type found before the one wanted, so a number where text belongs gives "invalid type:
// number, expected a string".
std::string type_problem(std::string_view expected, const Json& v) {
  return join({"invalid type: ", v.type_name(), ", expected ", expected});
}

// Nothing is converted: numbers, booleans and null are refused, and `out` is left untouched on
// failure.
Problem read_string(const Json& v, std::string& out) {
  if (!v.is_string()) return type_problem("a string", v);
  out = v.get<std::string>();
  return std::nullopt;
}

// Video's members read null as the empty text.
Problem read_string_or_null(const Json& v, std::string& out) {
  if (v.is_null()) {
    out.clear();
    return std::nullopt;
  }
  return read_string(v, out);
}

// An item of the wrong type ends the read with the earlier items already in `out`. That does no
// harm because read_record drops the whole record on a failure.
Problem read_strings(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return type_problem("a sequence of strings", v);
  out.clear();
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return type_problem("a string", item);
    out.push_back(item.get<std::string>());
  }
  return std::nullopt;
}

Problem read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return type_problem("a boolean", v);
  out = v.get<bool>();
  return std::nullopt;
}

// Two keys `a` and `b` become "`a`, `b`"; the separator is added only once `out` has something in
// it.
std::string key_list(std::span<const std::string_view> keys) {
  std::string out;
  for (auto k : keys) {
    if (!out.empty()) out += ", ";
    out.append("`").append(k).append("`");
  }
  return out;
}

// One record from an object (its keys) or an array (its values in member
// order, of which the first `least` are needed).
template <class R, std::size_t N>
std::expected<R, std::string> read_record(const Json& v, const Member<R> (&members)[N],
                                          bool refuse_unknown, std::size_t least) {
  // Value-initialised, so members that the document leaves out keep their empty or default values.
  R record{};
  if (v.is_array()) {
    // The wording follows `least`: a site array of one value gives "invalid length 1, expected 2
    // to 8 values", while a detail array of three gives "invalid length 3, expected 6 values".
    if (v.size() < least || v.size() > N) {
      std::string range =
          least == N ? std::to_string(N) : join({std::to_string(least), " to ", std::to_string(N)});
      return std::unexpected(
          join({"invalid length ", std::to_string(v.size()), ", expected ", range, " values"}));
    }
    // Position i is read by table row i, so reordering a member table or inserting into its middle
    // changes what stored arrays mean. Members past the end of a shorter array keep their
    // defaults.
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto p = members[i].read(v[i], record))
        return std::unexpected(join({"`", members[i].key, "`: ", *p}));
    return record;
  }
  if (!v.is_object()) return std::unexpected(type_problem("an object", v));
  // Records which table rows had a key, which is a separate question from whether the value read
  // was empty.
  bool seen[N] = {};
  for (const auto& [key, value] : v.items()) {
    std::size_t i = 0;
    while (i < N && members[i].key != key) ++i;
    // Reaching N means that no table row has this key. The tables hold at most eight rows, so the
    // linear search needs no index.
    if (i == N) {
      if (!refuse_unknown) continue;
      std::string_view keys[N];
      for (std::size_t k = 0; k < N; ++k) keys[k] = members[k].key;
      return std::unexpected(join({"unknown field `", key, "`, expected one of ", key_list(keys)}));
    }
    // Presence alone satisfies `required`. A null `title` in a site is therefore reported as a
    // wrong type, not as a missing field.
    seen[i] = true;
    if (auto p = members[i].read(value, record))
      return std::unexpected(join({"`", key, "`: ", *p}));
  }
  // Checked after all keys are read, since an object may hold them in any sequence. The first gap
  // in table order is the one reported: `{}` as a site gives "missing field `slug`".
  for (std::size_t i = 0; i < N; ++i)
    if (members[i].required && !seen[i])
      return std::unexpected(join({"missing field `", members[i].key, "`"}));
  return record;
}

// No member is required, so `{}` and `[]` both read as an empty Fields. Both callers refuse
// unknown keys, so a key that fields_json writes must also have a row here or the stored text
// can't be read back.
const Member<Fields> kFieldsMembers[] = {
    {"title", false, [](const Json& v, Fields& r) { return read_string(v, r.title); }},
    {"summary", false, [](const Json& v, Fields& r) { return read_string(v, r.summary); }},
    {"origin", false, [](const Json& v, Fields& r) { return read_string(v, r.origin); }},
    {"usage", false, [](const Json& v, Fields& r) { return read_string(v, r.usage); }},
    {"other", false, [](const Json& v, Fields& r) { return read_string(v, r.other); }},
    {"aliases", false, [](const Json& v, Fields& r) { return read_strings(v, r.aliases); }},
    {"tags", false, [](const Json& v, Fields& r) { return read_strings(v, r.tags); }},
    {"era", false, [](const Json& v, Fields& r) { return read_string(v, r.era); }},
};

// Values are kept as raw JSON, and neither they nor the key names are checked against Fields here.
// Only the object form is taken for this member, even when the author document itself is an array.
Problem read_edits(const Json& v, AuthorState& r) {
  if (!v.is_object()) return type_problem("a map", v);
  r.edits.clear();
  for (const auto& [key, value] : v.items()) r.edits.emplace(key, value);
  return std::nullopt;
}

// Null and an absent key both give no risk, whereas 0 is a real level and stays distinct from
// none. A value such as 256 doesn't fit the byte and is refused.
Problem read_risk(const Json& v, AuthorState& r) {
  if (v.is_null()) {
    r.risk.reset();
    return std::nullopt;
  }
  auto level = json::strict_integer<std::uint8_t>(v);
  if (!level) return type_problem("null or an integer from 0 to 255", v);
  r.risk = *level;
  return std::nullopt;
}

const Member<AuthorState> kAuthorMembers[] = {
    {"edits", false, read_edits},
    {"note", false, [](const Json& v, AuthorState& r) { return read_string(v, r.note); }},
    {"risk", false, read_risk},
    {"starred", false, [](const Json& v, AuthorState& r) { return read_bool(v, r.starred); }},
    {"hidden", false, [](const Json& v, AuthorState& r) { return read_bool(v, r.hidden); }},
};

// With no required member and null read as empty text, `{}` gives a Video with four empty texts.
const Member<Video> kVideoMembers[] = {
    {"bvid", false, [](const Json& v, Video& r) { return read_string_or_null(v, r.bvid); }},
    {"title", false, [](const Json& v, Video& r) { return read_string_or_null(v, r.title); }},
    {"creator_name", false,
     [](const Json& v, Video& r) { return read_string_or_null(v, r.creator_name); }},
    {"published_at", false,
     [](const Json& v, Video& r) { return read_string_or_null(v, r.published_at); }},
};

// Null clears the video, but an empty object or array still sets one with empty texts. A failure
// inside is prefixed at both levels, as in "`source_video`: `bvid`: invalid type: number, expected
// a string".
Problem read_video(const Json& v, SiteEntry& r) {
  if (v.is_null()) {
    r.source_video.reset();
    return std::nullopt;
  }
  auto video = read_record(v, kVideoMembers, false, 0);
  if (!video) return std::move(video.error());
  r.source_video = std::move(*video);
  return std::nullopt;
}

// The two required members stand first, which is why the array form can accept as few as two
// values. A new required member would have to follow them directly and raise the `least` that
// site_from_json and parse_site pass.
const Member<SiteEntry> kSiteMembers[] = {
    {"slug", true, [](const Json& v, SiteEntry& r) { return read_string(v, r.slug); }},
    {"title", true, [](const Json& v, SiteEntry& r) { return read_string(v, r.title); }},
    {"summary", false, [](const Json& v, SiteEntry& r) { return read_string(v, r.summary); }},
    {"aliases", false, [](const Json& v, SiteEntry& r) { return read_strings(v, r.aliases); }},
    {"keywords", false, [](const Json& v, SiteEntry& r) { return read_strings(v, r.keywords); }},
    {"tags", false, [](const Json& v, SiteEntry& r) { return read_strings(v, r.tags); }},
    {"source_video", false, read_video},
    {"updated_at", false, [](const Json& v, SiteEntry& r) { return read_string(v, r.updated_at); }},
};

// Reads through a local string because the target is an optional, which must become engaged only
// when the text was read.
Problem read_etag(const Json& v, CachedDetail& r) {
  if (v.is_null()) {
    r.etag.reset();
    return std::nullopt;
  }
  std::string tag;
  if (auto p = read_string(v, tag)) return p;
  r.etag = std::move(tag);
  return std::nullopt;
}

// An object may omit `etag`, but an array may not: it is second, so the values after it would
// shift. Arrays therefore need all six values, with null standing for no etag.
const Member<CachedDetail> kDetailMembers[] = {
    {"revision", true, [](const Json& v, CachedDetail& r) { return read_string(v, r.revision); }},
    {"etag", false, read_etag},
    {"summary", true, [](const Json& v, CachedDetail& r) { return read_string(v, r.summary); }},
    {"origin", true, [](const Json& v, CachedDetail& r) { return read_string(v, r.origin); }},
    {"usage", true, [](const Json& v, CachedDetail& r) { return read_string(v, r.usage); }},
    {"other", true, [](const Json& v, CachedDetail& r) { return read_string(v, r.other); }},
};

// The exact form write_site_json writes, read without building a value:
// every sync reads the whole catalogue's site documents. Anything else
// (white space, another key order, a null video member, an escaped code point, bytes
// that are not UTF-8) is left to the general reader, which also words the
// failures, so both readers give the same answer for every text.
class SiteTextReader {
 public:
  // Keeps a view only, so the text must outlive the reader. One reader serves one read, because
  // the position is never reset.
  explicit SiteTextReader(std::string_view text) : t_(text) {}

  // Each step that succeeds moves `p_` forward and the first that fails ends the chain. The partly
  // filled entry is then dropped and the caller starts again from the beginning of the text. The
  // literals must match what write_site_json writes byte for byte; a mismatch costs speed, not
  // correctness, since parse_site then uses the general reader.
  std::optional<SiteEntry> read() {
    SiteEntry e;
    if (!lit("{\"slug\":") || !str(e.slug) || !lit(",\"title\":") || !str(e.title) ||
        !lit(",\"summary\":") || !str(e.summary) || !lit(",\"aliases\":") || !strs(e.aliases) ||
        !lit(",\"keywords\":") || !strs(e.keywords) || !lit(",\"tags\":") || !strs(e.tags) ||
        !lit(",\"source_video\":"))
      return std::nullopt;
    // A failed lit leaves the position alone, so the object form can be tried at the same place.
    if (!lit("null")) {
      Video v;
      if (!lit("{\"bvid\":") || !str(v.bvid) || !lit(",\"title\":") || !str(v.title) ||
          !lit(",\"creator_name\":") || !str(v.creator_name) || !lit(",\"published_at\":") ||
          !str(v.published_at) || !lit("}"))
        return std::nullopt;
      e.source_video = std::move(v);
    }
    // The position must land exactly on the end, so even one trailing space sends the text to the
    // general reader.
    if (!lit(",\"updated_at\":") || !str(e.updated_at) || !lit("}") || p_ != t_.size())
      return std::nullopt;
    return e;
  }

 private:
  // `p_` never passes the end of the text, so substr can't throw. Near the end it yields a shorter
  // piece, which simply doesn't match.
  bool lit(std::string_view s) {
    if (t_.substr(p_, s.size()) != s) return false;
    p_ += s.size();
    return true;
  }

  // Copies whole runs between escapes instead of single bytes. For `"a\nb"` it appends `a`, then a
  // line feed, then `b`. It appends to `out` and validates all of it, so callers pass an empty
  // string.
  bool str(std::string& out) {
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    std::size_t start = ++p_;
    while (p_ < t_.size()) {
      // Unsigned, because bytes of multi-byte characters would be negative in a signed char and
      // fall under the 0x20 test below.
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        out.append(t_.substr(start, p_ - start));
        ++p_;
        // Escapes only add ASCII, so a whole valid text had valid pieces.
        return text::is_valid_utf8(out);
      }
      // JSON forbids raw control characters inside a string, so the general reader gets to word
      // the refusal.
      if (c < 0x20) return false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      // Flushes the run before the backslash, then steps onto the escape letter; a text that ends
      // there is refused.
      out.append(t_.substr(start, p_ - start));
      if (++p_ >= t_.size()) return false;
      switch (t_[p_]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return false;
      }
      // The next run starts after the escape letter, so an escaped quote isn't taken for the
      // closing one.
      start = ++p_;
    }
    return false;
  }

  // The empty list is tried first because the loop demands at least one string. A trailing comma
  // fails, since str then meets `]` where a quote must be.
  bool strs(std::vector<std::string>& out) {
    if (!lit("[")) return false;
    if (lit("]")) return true;
    do {
      if (!str(out.emplace_back())) return false;
    } while (lit(","));
    return lit("]");
  }

  std::string_view t_;
  std::size_t p_ = 0;
};

// Syntax failures return the parser's message unchanged; only a well-formed value reaches the
// member table.
template <class R, std::size_t N>
std::expected<R, std::string> parse_record(std::string_view text, const Member<R> (&members)[N],
                                           bool refuse_unknown, std::size_t least) {
  auto v = json::parse_strict(text);
  if (!v) return std::unexpected(std::move(v.error()));
  return read_record(*v, members, refuse_unknown, least);
}

// Starts as an array so that an empty list is written as `[]` and not as null, which read_strings
// would refuse.
OrderedJson strings_json(const std::vector<std::string>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// `column` counts from 0 in the select list. An unreadable `fields` document thus begins
// "conversion error in column 1 (Text): ", followed by the reader's message.
AppError column_error(int column, const std::string& message) {
  return AppError::database(
      join({"conversion error in column ", std::to_string(column), " (Text): ", message}),
      SQLITE_MISMATCH, SQLITE_MISMATCH);
}

// Non-null text of column `column`, for the documents that must be there.
db::Result<std::string_view> required_text(const db::Statement& row, int column) {
  // SQL NULL is refused before the text is touched, so it can't pass for an empty document. The
  // result is a view, which callers parse while the row is still current.
  if (row.is_null(column)) return std::unexpected(column_error(column, "unexpected NULL"));
  return row.text_view(column);
}

}  // namespace

std::expected<Fields, std::string> fields_from_json(const Json& value) {
  return read_record(value, kFieldsMembers, true, 0);
}

std::expected<Fields, std::string> parse_fields(std::string_view text) {
  return parse_record(text, kFieldsMembers, true, 0);
}

// Repeated keys within `edits` are settled by the parser, with the last one kept, before
// read_edits copies them into its map. Keys unknown to the author table are skipped.
std::expected<AuthorState, std::string> parse_author(std::string_view text) {
  auto v = json::parse_strict_last_wins_in(text, "edits");
  if (!v) return std::unexpected(std::move(v.error()));
  return read_record(*v, kAuthorMembers, false, 0);
}

std::expected<SiteEntry, std::string> site_from_json(const Json& value) {
  return read_record(value, kSiteMembers, false, 2);
}

// An empty result from the quick reader means only "not the usual form", never "invalid", so the
// general reader decides every such text.
std::expected<SiteEntry, std::string> parse_site(std::string_view text) {
  if (auto quick = SiteTextReader(text).read()) return std::move(*quick);
  return parse_record(text, kSiteMembers, false, 2);
}

std::expected<CachedDetail, std::string> parse_detail(std::string_view text) {
  return parse_record(text, kDetailMembers, false, 6);
}

// Keys come out in the order they are assigned here.
OrderedJson fields_json(const Fields& f) {
  OrderedJson out = OrderedJson::object();
  out["title"] = f.title;
  out["summary"] = f.summary;
  out["origin"] = f.origin;
  out["usage"] = f.usage;
  out["other"] = f.other;
  out["aliases"] = strings_json(f.aliases);
  out["tags"] = strings_json(f.tags);
  out["era"] = f.era;
  return out;
}

// The edits come from a sorted map, so equal states give equal text whatever order the edits were
// made in. A missing risk is written as null, which read_risk turns back into none.
OrderedJson author_json(const AuthorState& a) {
  OrderedJson edits = OrderedJson::object();
  for (const auto& [key, value] : a.edits) edits[key] = OrderedJson(value);
  OrderedJson out = OrderedJson::object();
  out["edits"] = std::move(edits);
  out["note"] = a.note;
  out["risk"] = a.risk ? OrderedJson(*a.risk) : OrderedJson(nullptr);
  out["starred"] = a.starred;
  out["hidden"] = a.hidden;
  return out;
}

OrderedJson video_json(const Video& v) {
  OrderedJson out = OrderedJson::object();
  out["bvid"] = v.bvid;
  out["title"] = v.title;
  out["creator_name"] = v.creator_name;
  out["published_at"] = v.published_at;
  return out;
}

std::string fields_text(const Fields& fields) { return json::compact_text(fields_json(fields)); }
std::string author_text(const AuthorState& author) {
  return json::compact_text(author_json(author));
}

// `column` serves the error message alone; the caller has already taken the text out of the row.
db::Result<SiteEntry> parse_site_entry(std::string_view text, int column) {
  auto site = parse_site(text);
  if (!site) return std::unexpected(column_error(column, site.error()));
  return std::move(*site);
}

db::Result<AuthorState> parse_author_state(const db::Statement& row, int column) {
  auto text = required_text(row, column);
  if (!text) return std::unexpected(std::move(text.error()));
  auto author = parse_author(*text);
  if (!author) return std::unexpected(column_error(column, author.error()));
  return std::move(*author);
}

// Columns are read by number, so kMemeColumns, the SELECT in load_meme_row and the indexes here
// must change together. NULL in `site` or `detail` leaves that member empty, while NULL in
// `fields` or `author` is an error.
db::Result<MemeEntry> decode_meme_entry(const db::Statement& row) {
  MemeEntry e;
  e.id = row.int64(0);
  auto fields_text = required_text(row, 1);
  if (!fields_text) return std::unexpected(std::move(fields_text.error()));
  auto fields = parse_fields(*fields_text);
  if (!fields) return std::unexpected(column_error(1, fields.error()));
  e.fields = std::move(*fields);
  if (!row.is_null(2)) {
    auto site = parse_site_entry(row.text_view(2), 2);
    if (!site) return std::unexpected(std::move(site.error()));
    e.site = std::move(*site);
  }
  if (!row.is_null(3)) {
    auto detail = parse_detail(row.text_view(3));
    if (!detail) return std::unexpected(column_error(3, detail.error()));
    e.detail = std::move(*detail);
  }
  e.detail_error = row.optional_text(4);
  // Any nonzero integer counts as gone.
  e.gone = row.int64(5) != 0;
  auto author = parse_author_state(row, 6);
  if (!author) return std::unexpected(std::move(author.error()));
  e.author = std::move(*author);
  e.edited_revision = row.optional_text(7);
  return e;
}

db::Result<MemeEntry> load_meme_row(db::Connection& conn, std::int64_t id) {
  auto st =
      db::bound(conn,
                "SELECT id, fields, site, detail, detail_error, gone, author, edited_revision "
                "FROM memes WHERE id=?1 AND deleted=0",
                id);
  if (!st) return std::unexpected(std::move(st.error()));
  // The result has two layers: the outer one fails on a database or decoding error, the inner one
  // is empty when no row matched. A row marked deleted is answered exactly like an id that doesn't
  // exist.
  auto found = db::query_one(*st, decode_meme_entry);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(AppError::meme(std::string(kEntryNotFound)));
  return std::move(**found);
}

}  // namespace quillstead::memes
