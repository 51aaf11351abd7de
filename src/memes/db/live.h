// What the sync, the search, the finder and the statistics share over the
// rows of `memes`: every live entry, the folded key names and texts are
// compared under, the site and fields documents as a sync writes them, and
// the meta values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "memes/db/records.h"

namespace quillstead::memes {

// Every row with deleted=0, decoded, in the order the database gives them.
db::Result<std::vector<MemeEntry>> load_live_memes(db::Connection& conn);
// The live rows among `ids`, decoded, in the order the database gives them.
db::Result<std::vector<MemeEntry>> load_live_memes_among(db::Connection& conn,
                                                         const std::vector<std::int64_t>& ids);

// Full-width ASCII and U+3000 folded to ASCII, the full lower-case mapping,
// runs of white space made one space and the ends trimmed.
std::string meme_match_key(std::string_view text);

// The site document: compact, members in SiteEntry order.
std::string write_site_json(const SiteEntry& site);
// The fields document: compact, members in Fields order.
std::string fields_to_json(const Fields& fields);
// A site entry's own fields: no keywords; the era is the first four digits
// (1990 to 2100) that open the video's publication text, else a tag.
Fields fields_from_site(const SiteEntry& site);

db::Result<void> write_meme_meta(db::Connection& conn, std::string_view key,
                                 std::string_view value);
db::Result<std::optional<std::string>> read_meme_meta(db::Connection& conn, std::string_view key);
// An optional sign and decimal digits only, within 64 bits; none otherwise.
std::optional<std::int64_t> parse_meta_integer(std::string_view text);

}  // namespace quillstead::memes
