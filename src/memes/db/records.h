// The JSON documents kept in a row of `memes` and the decoded row. Every
// document is written compactly as an object with its keys in the order of
// the structs below; a reader also takes the positional array form, refuses a
// repeated key (but `edits` keeps the last), text after the value and a value
// of the wrong type, and skips keys it does not know (Fields refuses them).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::memes {

inline constexpr std::string_view kEntryNotFound = "找不到这个词条";

struct Fields {
  std::string title;
  std::string summary;
  std::string origin;
  std::string usage;
  std::string other;
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
  std::string era;
  friend bool operator==(const Fields&, const Fields&) = default;
};

struct AuthorState {
  std::map<std::string, json::Json> edits;  // field key → the author's value, by byte order
  std::string note;
  std::optional<std::uint8_t> risk;  // none: derived from the tags
  bool starred = false;
  bool hidden = false;
  friend bool operator==(const AuthorState&, const AuthorState&) = default;
};

struct Video {
  std::string bvid;
  std::string title;
  std::string creator_name;
  std::string published_at;
  friend bool operator==(const Video&, const Video&) = default;
};

struct SiteEntry {
  std::string slug;
  std::string title;
  std::string summary;
  std::vector<std::string> aliases;
  std::vector<std::string> keywords;
  std::vector<std::string> tags;
  std::optional<Video> source_video;
  std::string updated_at;  // the wiki's revision stamp, compared for equality only
  friend bool operator==(const SiteEntry&, const SiteEntry&) = default;
};

struct CachedDetail {
  std::string revision;  // the SiteEntry's updated_at it was fetched for
  std::optional<std::string> etag;
  std::string summary;
  std::string origin;
  std::string usage;
  std::string other;
  friend bool operator==(const CachedDetail&, const CachedDetail&) = default;
};

// One live row of `memes`, decoded.
struct MemeEntry {
  std::int64_t id = 0;
  Fields fields;
  AuthorState author;
  std::optional<SiteEntry> site;  // none: made by the author
  std::optional<CachedDetail> detail;
  std::optional<std::string> detail_error;
  std::optional<std::string> edited_revision;
  bool gone = false;
};

// Readers of one document's text; the reader's message on failure.
std::expected<Fields, std::string> parse_fields(std::string_view text);
std::expected<AuthorState, std::string> parse_author(std::string_view text);
std::expected<SiteEntry, std::string> parse_site(std::string_view text);
std::expected<CachedDetail, std::string> parse_detail(std::string_view text);
// The same, from a value already parsed (apply_meme_edits reads its object).
std::expected<Fields, std::string> fields_from_json(const json::Json& value);
// A catalogue entry from a value already parsed (the items of a list page).
std::expected<SiteEntry, std::string> site_from_json(const json::Json& value);

// Writers: the compact object form, keys in record order.
json::OrderedJson fields_json(const Fields& fields);
json::OrderedJson author_json(const AuthorState& author);
json::OrderedJson video_json(const Video& video);
std::string fields_text(const Fields& fields);
std::string author_text(const AuthorState& author);

// The select list decode_meme_entry reads, by position.
inline constexpr std::string_view kMemeColumns =
    "id, fields, site, detail, detail_error, gone, author, edited_revision";

// A SiteEntry from column `column`'s text; an unreadable document is the
// Database error naming the column, its type and the reader's message.
db::Result<SiteEntry> parse_site_entry(std::string_view text, int column);
// The AuthorState of column `column` of the row (NULL is refused).
db::Result<AuthorState> parse_author_state(const db::Statement& row, int column);
// A row selected with kMemeColumns; the first unreadable column ends it.
db::Result<MemeEntry> decode_meme_entry(const db::Statement& row);
// The live row `id`; the Meme error kEntryNotFound when there is none.
db::Result<MemeEntry> load_meme_row(db::Connection& conn, std::int64_t id);

}  // namespace quillstead::memes
