/*
 * Turns catalogue rows into entries and site entries into the documents stored for them, and holds
 * the folding that name matching rests on. The loaders pass live rows to decode_meme_entry. In the
 * other direction a sync stores write_site_json of an entry beside fields_to_json of what
 * fields_from_site picks from it. The meta functions read and write single values as text, and
 * parse_meta_integer reads a number back from such text.
 */
#include "memes/db/live.h"

#include <charconv>
#include <chrono>

#include "json/value.h"
#include "json/writer.h"
#include "text/utf8.h"

namespace quillstead::memes {

// One row that cannot be decoded fails the whole load; the entries read before it are dropped.
db::Result<std::vector<MemeEntry>> load_live_memes(db::Connection& conn) {
  // The same columns in the same order as in load_live_memes_among and at the head of the
  // stale-row query in index.cpp: all three hand their rows to decode_meme_entry, so change them
  // together.
  auto st = conn.cached(
      "SELECT id, fields, site, detail, detail_error, gone, author, edited_revision FROM memes "
      "WHERE deleted=0");
  if (!st) return std::unexpected(std::move(st.error()));
  std::vector<MemeEntry> out;
  auto walked = db::for_each_row(*st, [&](const db::Statement& row) -> db::Result<void> {
    auto entry = decode_meme_entry(row);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.push_back(std::move(*entry));
    return {};
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// The ids travel as one JSON text, such as "[4,9]", so the statement stays the same for any number
// of them. Unknown and deleted ids are left out without an error, an empty list finds nothing, and
// the rows need not come in the order of `ids`.
db::Result<std::vector<MemeEntry>> load_live_memes_among(db::Connection& conn,
                                                         const std::vector<std::int64_t>& ids) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) list.push_back(',');
    json::append_json_integer(list, ids[i]);
  }
  list.push_back(']');
  std::vector<MemeEntry> out;
  out.reserve(ids.size());
  auto walked = db::for_each_row(
      conn,
      "SELECT id, fields, site, detail, detail_error, gone, author, edited_revision FROM memes "
      "WHERE deleted=0 AND id IN (SELECT value FROM json_each(?1))",
      [&](const db::Statement& row) -> db::Result<void> {
        auto entry = decode_meme_entry(row);
        if (!entry) return std::unexpected(std::move(entry.error()));
        out.push_back(std::move(*entry));
        return {};
      },
      list);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

namespace {

// Characters that have no other lower-case form and are not white space:
// the CJK blocks, kana, CJK punctuation and the full-width forms left after
// folding. Text made only of these and ASCII needs no case tables.
bool caseless(char32_t cp) {
  // A wrong false costs only a pass through the case tables, but a wrong true would leave a
  // capital unfolded, so a range belongs here only if nothing in it changes case.
  return (cp >= 0x3001 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF5F && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF) ||
         (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205E);
}

// Turns "  a   b " into "a b". `out` must start empty, since its being empty is how leading space
// is recognised.
void append_collapsed(std::string& out, std::string_view lowered) {
  bool pending_space = false;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t at = pos;
    const char32_t cp = text::decode_utf8_fast(lowered, pos);
    if (text::is_white_space(cp)) {
      // The space is written only when another character follows, so trailing space never reaches
      // the output.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(lowered.substr(at, pos - at));
  }
}

}  // namespace

std::string meme_match_key(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  bool needs_tables = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = text::decode_utf8_fast(text, pos);
    if (cp >= 0xFF01 && cp <= 0xFF5E)
      cp -= 0xFEE0;
    else if (cp == 0x3000)
      cp = U' ';
    if (cp < 0x80) {
      if (cp >= U'A' && cp <= U'Z') cp += 0x20;
      folded.push_back(static_cast<char>(cp));
    } else {
      // One character outside the known ranges, such as "É", sends the whole text through
      // text::to_lower.
      if (!caseless(cp)) needs_tables = true;
      text::append_utf8(folded, cp);
    }
  }
  std::string out;
  out.reserve(folded.size());
  if (needs_tables)
    append_collapsed(out, text::to_lower(folded));
  else
    append_collapsed(out, folded);
  return out;
}

namespace {

// Written straight into the text: a sync writes two documents for every
// entry it lands, and the same bytes as the value writer's compact form.
void append_member(std::string& out, std::string_view key, std::string_view value) {
  json::append_json_string(out, key);
  out.push_back(':');
  json::append_json_string(out, value);
}

// An empty list is written as [], not left out.
void append_strings(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  json::append_json_string(out, key);
  out.append(":[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    json::append_json_string(out, items[i]);
  }
  out.push_back(']');
}

}  // namespace

// Members are written one by one in a fixed order, so a new member of SiteEntry is lost on storing
// until it is added here.
std::string write_site_json(const SiteEntry& site) {
  std::string out;
  out.reserve(256 + site.summary.size());
  out.push_back('{');
  append_member(out, "slug", site.slug);
  out.push_back(',');
  append_member(out, "title", site.title);
  out.push_back(',');
  append_member(out, "summary", site.summary);
  out.push_back(',');
  append_strings(out, "aliases", site.aliases);
  out.push_back(',');
  append_strings(out, "keywords", site.keywords);
  out.push_back(',');
  append_strings(out, "tags", site.tags);
  out.append(",\"source_video\":");
  if (const auto& v = site.source_video) {
    out.push_back('{');
    append_member(out, "bvid", v->bvid);
    out.push_back(',');
    append_member(out, "title", v->title);
    out.push_back(',');
    append_member(out, "creator_name", v->creator_name);
    out.push_back(',');
    append_member(out, "published_at", v->published_at);
    out.push_back('}');
  } else {
    out.append("null");
  }
  out.push_back(',');
  append_member(out, "updated_at", site.updated_at);
  out.push_back('}');
  return out;
}

std::string fields_to_json(const Fields& f) {
  std::string out;
  out.reserve(128 + f.summary.size() + f.origin.size() + f.usage.size() + f.other.size());
  out.push_back('{');
  append_member(out, "title", f.title);
  out.push_back(',');
  append_member(out, "summary", f.summary);
  out.push_back(',');
  append_member(out, "origin", f.origin);
  out.push_back(',');
  append_member(out, "usage", f.usage);
  out.push_back(',');
  append_member(out, "other", f.other);
  out.push_back(',');
  append_strings(out, "aliases", f.aliases);
  out.push_back(',');
  append_strings(out, "tags", f.tags);
  out.push_back(',');
  append_member(out, "era", f.era);
  out.push_back('}');
  return out;
}

namespace {

// Four ASCII digits from 1990 to 2100 at the start of `text`.
std::optional<std::string> era_prefix(std::string_view text) {
  // Only the first four bytes count: "2016年" and "20165" both give "2016", while "1989" and "2101"
  // give nothing.
  if (text.size() < 4) return std::nullopt;
  int year = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    year = year * 10 + (text[i] - '0');
  }
  if (year < 1990 || year > 2100) return std::nullopt;
  return std::string(text.substr(0, 4));
}

}  // namespace

// Keywords are not carried over; the index takes them from the site document.
Fields fields_from_site(const SiteEntry& site) {
  Fields f;
  f.title = site.title;
  f.summary = site.summary;
  f.aliases = site.aliases;
  f.tags = site.tags;
  std::optional<std::string> era;
  if (site.source_video) era = era_prefix(site.source_video->published_at);
  // The video's year wins; without one, the first tag that starts with a year decides, and `era`
  // is left alone if none does.
  for (std::size_t i = 0; !era && i < site.tags.size(); ++i) era = era_prefix(site.tags[i]);
  if (era) f.era = std::move(*era);
  return f;
}

// Opens no transaction of its own, so the values a sync writes are rolled back with its rows.
db::Result<void> write_meme_meta(db::Connection& conn, std::string_view key,
                                 std::string_view value) {
  return db::execute(conn, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)", key, value);
}

// An absent key gives an empty optional, not an error.
db::Result<std::optional<std::string>> read_meme_meta(db::Connection& conn, std::string_view key) {
  auto st = db::bound(conn, "SELECT value FROM meta WHERE key=?1", key);
  if (!st) return std::unexpected(std::move(st.error()));
  auto row = st->step();
  std::optional<std::string> out;
  if (!row) {
    st->reset();
    return std::unexpected(std::move(row.error()));
  }
  // Copied into `out` before the reset, which ends the life of the row's text.
  if (*row) out = st->text(0);
  st->reset();
  return out;
}

// Takes an optional sign and then digits alone; white space, a bare sign or a value outside 64
// bits gives nothing.
std::optional<std::int64_t> parse_meta_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Read as the negative magnitude so that the smallest value fits too.
  std::int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Checked before multiplying, as signed overflow is undefined. The division rounds toward
    // zero: at -922337203685477580 a next digit 8 still fits and gives the smallest value, while 9
    // is refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  // The smallest value has no positive counterpart, so "9223372036854775808" without a minus is
  // out of range.
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace quillstead::memes
