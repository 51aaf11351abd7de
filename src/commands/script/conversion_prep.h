// What a conversion target asks for, turned into the jobs a conversion would
// run and checked against the book as it is now. The estimate, the architect
// and the start all prepare through here, so that what was priced and what
// is run are the same jobs with the same signatures.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_job.h"
#include "convert/source_extract.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "screenplay/plan_record.h"
#include "script/chapter_info.h"
#include "script/episode_plan.h"
#include "script/source.h"

namespace quillstead::commands {

using convert::ConversionJob;
using convert::JobKind;
using convert::JobSource;
using convert::PassageParagraph;

// Where the draft's earlier conversions of the novel end: the last novel
// chapter counted converted (0 for none) and how far the chapter after it is
// covered. Conversion targets only.
using ResumeRange = std::pair<std::int64_t, std::int64_t>;

struct PreparedConversion {
  std::vector<ConversionJob> jobs;
  std::optional<ResumeRange> resume;
};

// `draft` is the open book's connection to the active draft, `novel` a
// read-only connection to the book file. Reads only.
std::expected<PreparedConversion, AppError> prepare_conversion(db::Connection& draft,
                                                               db::Connection& novel,
                                                               std::int64_t draft_id,
                                                               const screenplay::Target& target);

// The paragraph's text in `source` (the job's source text), without a
// closing carriage return.
std::string_view paragraph_text(std::string_view source, const PassageParagraph& paragraph);

struct SourceSignature {
  std::vector<std::int64_t> chapter_ids;
  std::string text_hash;
  std::optional<std::string> episode_hash;
  std::int64_t source_chapter = 0;
  friend bool operator==(const SourceSignature&, const SourceSignature&) = default;
};

std::vector<SourceSignature> source_signatures(const std::vector<ConversionJob>& jobs);

// The paragraphs of a chapter text: every line between line feeds, blank
// ones too (the model numbers them the same way), their offsets counted from
// `base` (a byte and a character offset) when the text is a part of a
// longer one.
std::vector<PassageParagraph> split_paragraphs(std::string_view text,
                                               std::pair<std::size_t, std::uint64_t> base = {});

// The novel chapters the draft can convert next, in catalogue order (the
// progress's remaining chapters), each with the paragraph its conversion
// starts at, and where earlier conversions end.
struct ChapterToConvert {
  std::int64_t id = 0;
  std::uint64_t covered_chars = 0;  // the prefix earlier episodes converted
};
struct ConversionRange {
  std::vector<ChapterToConvert> chapters;
  std::optional<ResumeRange> resume;
  std::int64_t converted = 0;           // the last chapter counted converted, 0 for none
  std::optional<std::int64_t> blocked;  // the first chapter after it without text
  std::size_t after_converted = 0;      // every chapter after it, the blocked one and on
};
std::expected<ConversionRange, AppError> chapters_to_convert(db::Connection& draft,
                                                             db::Connection& novel,
                                                             std::int64_t draft_id);

}  // namespace quillstead::commands
