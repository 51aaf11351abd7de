// The catalogue of one draft in columns, for a page that reads a long book's
// catalogue before its first frame: the same volumes and chapters, in the
// same order, as catalogue_json writes them, at a fraction of the bytes and
// of the page's parsing. The answer is one object:
//
//   volumes      [{id, title, count}]: each volume (id null for "未分卷")
//                and how many of the chapters after the last volume's are its
//   ids          each chapter id less the one before (the first as it is),
//                packed as json::pack_numbers packs them
//   titles       every chapter title joined, as one string
//   titleLengths each title's length in UTF-16 units, packed
//   wordCounts   packed
//   statuses     0 new, 1 modified, 2 clean; packed as json::pack_bounded
//   arcIds       the arc id plus one, 0 for none; packed
//   strays       [[index, volume id]]: chapters of "未分卷" whose row still
//                names a volume that is gone (their volumeId is that id)
//   adapted      the indexes of the chapters with adaptations, each less the
//                one before; packed
//   scenes       null, or each chapter's scene list in a screenplay draft
#pragma once

#include <vector>

#include "chapters/catalogue.h"
#include "json/writer.h"

namespace quillstead::chapters {

void write_catalogue_columns(const std::vector<CatalogueVolume>& volumes, json::TextWriter& out);

}  // namespace quillstead::chapters
