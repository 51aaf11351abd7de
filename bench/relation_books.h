// A book of relation evidence for the benchmarks: person cards, scanned
// chapters and evidence between random pairs, a third of it offered for
// adoption, a relation link for every tenth pair and some keyframes still
// waiting for a card.
#pragma once

#include <filesystem>

#include "db/sqlite.h"

namespace quillstead::bench {

// Made through the real creation code; the connection is the book's.
db::Connection make_relation_book(const std::filesystem::path& path, int people, int chapters,
                                  int evidence);

}  // namespace quillstead::bench
