// The catalogue of one draft in columns, for a page that reads a long book's
// catalogue before its first frame: the same volumes and chapters, in the
// same order, as catalogue_json writes them, in a fifth of the bytes and
// without an object per chapter to parse. Each column is a plain JSON array
// or string, which the page's own JSON reader takes at native speed. The
// answer is one object:
//
//   volumes    [{id, title, count}]: each volume (id null for "未分卷") and
//              how many of the chapters after the last volume's are its
//   ids        each chapter id less the one before (the first as it is)
//   titles     each chapter's title
//   wordCounts each chapter's word count
//   statuses   a string of one digit a chapter: 0 new, 1 modified, 2 clean
//   arcIds     the arc id, 0 for none
//   strays     [[index, volume id]]: chapters of "未分卷" whose row still
//              names a volume that is gone (their volumeId is that id)
//   adapted    the indexes of the chapters with adaptations, ascending
//   scenes     null, or each chapter's scene list in a screenplay draft
#pragma once

#include <vector>

#include "chapters/catalogue.h"
#include "json/writer.h"

namespace quillstead::chapters {

void write_catalogue_columns(const std::vector<CatalogueVolume>& volumes, json::TextWriter& out);

}  // namespace quillstead::chapters
