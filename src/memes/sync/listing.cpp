/*
 * Turns the body of a catalogue page into a Listing and judges whether the page can be used.
 * read_listing handles both the object and the positional form through one table of member
 * readers, each of which fills its part of the Listing or returns a problem text.
 * check_listing_page is a separate step for the caller to run afterwards, since parsing alone
 * accepts any version, offset or item count.
 */
#include "memes/sync/listing.h"

#include "json/parse.h"
#include "memes/sync/wiki_http.h"
#include "memes/sync/wiki_time.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace {

using json::Json;
using Problem = std::optional<std::string>;

Problem read_version(const Json& v, Listing& out) {
  auto n = json::strict_integer<std::uint32_t>(v);
  if (!n) return "`schema_version`: expected an unsigned 32-bit integer";
  out.schema_version = *n;
  return std::nullopt;
}

Problem read_items(const Json& v, Listing& out) {
  auto items = read_site_entries(v);
  if (!items) return std::move(items.error());
  out.items = std::move(*items);
  return std::nullopt;
}

Problem read_offset(const Json& v, Listing& out) {
  auto n = json::strict_integer<std::uint64_t>(v);
  if (!n) return "`offset`: expected an unsigned 64-bit integer";
  out.offset = *n;
  return std::nullopt;
}

Problem read_has_more(const Json& v, Listing& out) {
  if (!v.is_boolean()) return "`has_more`: expected a boolean";
  out.has_more = v.get<bool>();
  return std::nullopt;
}

// Pairs a key with the function that reads its value, so both body forms share the same type
// checks.
struct Member {
  std::string_view key;
  Problem (*read)(const Json&, Listing&);
};

// The order of the rows is the order of values in the array form; moving a row changes how such a
// body is read. It also decides which missing field is reported first.
constexpr Member kMembers[] = {{"schema_version", read_version},
                               {"items", read_items},
                               {"offset", read_offset},
                               {"has_more", read_has_more}};
constexpr std::size_t kCount = std::size(kMembers);

}  // namespace

// One unreadable entry refuses the whole list, so a page is never taken in part.
std::expected<std::vector<SiteEntry>, std::string> read_site_entries(const Json& items) {
  if (!items.is_array()) return std::unexpected("`items`: expected an array");
  std::vector<SiteEntry> out;
  out.reserve(items.size());
  for (const Json& item : items) {
    auto entry = site_from_json(item);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.push_back(std::move(*entry));
  }
  return out;
}

std::expected<Listing, std::string> read_listing(std::string_view body) {
  auto v = json::parse_strict(body);
  if (!v) return std::unexpected(std::move(v.error()));
  Listing out;
  if (v->is_array()) {
    if (v->size() != kCount) return std::unexpected("expected 4 values");
    for (std::size_t i = 0; i < kCount; ++i)
      if (auto p = kMembers[i].read((*v)[i], out)) return std::unexpected(std::move(*p));
    return out;
  }
  if (!v->is_object()) return std::unexpected("expected an object");
  // Keys outside the table are ignored. `seen` is needed because a field left at its default in
  // `out` looks the same as one that was sent with that value.
  bool seen[kCount] = {};
  for (const auto& [key, value] : v->items()) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (kMembers[i].key != key) continue;
      seen[i] = true;
      if (auto p = kMembers[i].read(value, out)) return std::unexpected(std::move(*p));
    }
  }
  for (std::size_t i = 0; i < kCount; ++i)
    if (!seen[i]) return std::unexpected("missing field `" + std::string(kMembers[i].key) + "`");
  return out;
}

std::expected<void, std::string> check_listing_page(const Listing& page,
                                                    std::uint64_t requested_offset) {
  if (page.schema_version != 1) return std::unexpected(std::string(kWikiNewVersion));
  // Only an empty first page that promises nothing more counts as an empty catalogue. An empty
  // page at a later offset falls through to the format error.
  if (requested_offset == 0 && page.offset == 0 && page.items.empty() && !page.has_more)
    return std::unexpected(std::string(kEmptyCatalogue));
  const auto bad = [] { return std::unexpected(std::string(kBadCatalogue)); };
  if (page.offset != requested_offset) return bad();
  if (page.items.empty() || page.items.size() > kPageSize) return bad();
  // The sync moves on by kPageSize whatever the page held. A page of 29 with more to come would
  // make it skip from offset 0 to 30 and miss an entry.
  if (page.has_more && page.items.size() != kPageSize) return bad();
  for (const SiteEntry& e : page.items) {
    // A slug becomes a path segment in the detail request, where "." and ".." would mean a folder
    // step instead of an entry.
    if (text::trim_white(e.slug).empty() || e.slug == "." || e.slug == "..") return bad();
    if (text::trim_white(e.title).empty()) return bad();
    // Zero is taken as an unreadable time. The sync compares these times to choose between
    // duplicates and to decide when to stop.
    if (parse_wiki_time(e.updated_at) == 0) return bad();
  }
  return {};
}

}  // namespace quillstead::memes
