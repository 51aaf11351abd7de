/*
 * Turns a conversion target into jobs that hold the source text, its paragraphs and what the
 * prompts need, by reading the script draft and the novel and writing to neither.
 * prepare_conversion takes one snapshot of the novel, loads the cards once and follows one of
 * three paths: a range of chapters, a confirmed or failed outline, or a single scene. The range
 * path first asks chapters_to_convert what earlier episodes have left open. Three units are in use
 * and must not be mixed: bytes for cutting, characters for paragraphs and coverage, UTF-16 units
 * for stored episode ranges and passages. A job's paragraph offsets refer to the job's own source
 * text, also when that text joins several chapters.
 */
#include "commands/script/conversion_prep.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "chapters/catalogue.h"
#include "screenplay/episode_split.h"
#include "screenplay/plan_store.h"
#include "screenplay/scene_sources.h"
#include "script/conversion_undo.h"
#include "script/outline_check.h"
#include "script/text_helpers.h"
#include "script_weave/episode_scenes.h"
#include "structure/chapter_analysis.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using ai::structure::ChapterAnalysis;
using screenplay::Grouping;

AppError script_error(const char* text) { return AppError::script(text); }

// Blank characters are left out, so this sum, which the price is based on, can be smaller than the
// span from the first start to the last end.
std::uint64_t visible_chars(const std::vector<PassageParagraph>& paragraphs) {
  std::uint64_t n = 0;
  for (const auto& p : paragraphs) n += p.visible;
  return n;
}

// White space, decided at once for the letters of Chinese text: no white
// space lies above U+3000.
bool blank_char(char32_t cp) { return cp <= 0x3000 && text::is_white_space(cp); }

// Characters and visible (not blank) characters of a line.
struct LineCounts {
  // Counts blanks too, because paragraph offsets are built from it.
  std::uint64_t length = 0;
  std::uint64_t visible = 0;
};

// The three-byte blanks: U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000.
bool blank3(unsigned b0, unsigned b1, unsigned b2) {
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80;
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80;
  if (b0 != 0xE2) return false;
  // E2 80 80 to E2 80 8A are U+2000 to U+200A. The caller has already checked that b2 is a
  // continuation byte, so no lower bound is needed.
  if (b1 == 0x80) return b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
  return b1 == 0x81 && b2 == 0x9F;
}

// In one pass, without decoding the common forms: an ASCII byte is a
// character, blank by its value, and a three-byte form led by E1 to EF
// (bar ED, whose second byte is limited) is always well formed, blank only
// in the few forms led by E1 to E3. Everything else goes through the exact
// decoder, so a malformed byte counts as before.
LineCounts line_counts(std::string_view line) {
  // Read as unsigned so that bytes from 0x80 up compare as large values. An ideographic space
  // followed by two Chinese characters is 9 bytes and gives length 3, visible 2.
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  std::uint64_t length = 0;
  std::uint64_t blanks = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b0 = p[i];
    ++length;
    if (b0 < 0x80) {
      // The subtraction is unsigned: 0x09 to 0x0D give 0 to 4, while smaller bytes wrap to huge
      // values and fail the test.
      blanks += (b0 == 0x20) | (b0 - 0x09 < 5);
      ++i;
    } else if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      // Lead bytes from E4 up, where the common Chinese characters lie, skip the blank test
      // altogether.
      if (b0 <= 0xE3) blanks += blank3(b0, p[i + 1], p[i + 2]);
      i += 3;
    } else {
      // Through a copy, so that `i` stays in a register.
      std::size_t at = i;
      // The decoder moves `at` past what it read, and the loop relies on that to advance.
      blanks += blank_char(text::decode_utf8(line, at));
      i = at;
    }
  }
  return {length, length - blanks};
}

// The first `chars` characters of `text` as bytes, clamped to its end.
std::string_view char_prefix(std::string_view text, std::uint64_t chars) {
  auto at = text::byte_of_char(text, text::CharOffset{chars});
  return text.substr(0, at ? at->value : text.size());
}

// Whether a covered prefix holds every line of the text: it reaches at least
// the start of the last line. An empty prefix never counts.
bool covers_to_last_line(std::string_view text, std::uint64_t covered) {
  if (covered == 0) return false;
  const auto prefix = char_prefix(text, covered);
  // Comparing line feeds means the last line itself need not be covered. For a text of two
  // one-character lines, 2 covered characters include the line feed and count as complete, while 1
  // does not.
  return std::ranges::count(prefix, '\n') == std::ranges::count(text, '\n');
}

// What earlier episodes converted of one novel chapter.
struct Coverage {
  // Set by an episode stored without a usable range. It outranks the spans, which are then not
  // examined.
  bool whole = false;
  // (start, end, snapshot) of the episodes made from a range of it
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> spans;
};

// The prefix of `text` the spans cover, each joining when it starts no more
// than one character after the prefix. A span stored against another text
// of the chapter is left out.
std::uint64_t covered_prefix(std::string_view text, Coverage& coverage) {
  // The single pass below needs the spans by ascending start; the caller's list is reordered in
  // place.
  std::ranges::sort(coverage.spans);
  std::uint64_t end = 0;
  for (const auto& [start, stop, snapshot] : coverage.spans) {
    if (snapshot != text || stop < start) continue;
    // The extra character is the line feed between two paragraphs, which belongs to neither range:
    // 0 to 10 and 11 to 20 cover 20, whereas 0 to 10 and 12 to 20 cover only 10.
    if (static_cast<std::uint64_t>(start) <= end + 1)
      end = std::max(end, static_cast<std::uint64_t>(stop));
  }
  return end;
}

// Null, unreadable or non-array text gives an empty list, and a single item that is not an integer
// discards the whole list. load_coverage then falls back to the episode's own chapter id.
std::vector<std::int64_t> chapter_list(const std::optional<std::string>& json_text) {
  std::vector<std::int64_t> out;
  if (!json_text) return out;
  auto value = nlohmann::json::parse(*json_text, nullptr, false);
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    if (!item.is_number_integer()) return {};
    out.push_back(item.get<std::int64_t>());
  }
  return out;
}

// Collects, per novel chapter, what the live episodes of the draft were made from. The left join
// keeps episodes without an adaptation row, and these count as made from whole chapters.
std::expected<std::map<std::int64_t, Coverage>, AppError> load_coverage(db::Connection& draft,
                                                                        std::int64_t draft_id) {
  std::map<std::int64_t, Coverage> out;
  auto walked = db::for_each_row(
      draft,
      "SELECT s.source_chapter_id, s.source_chapters_json, a.source_chapter_id, "
      "a.source_start_offset, a.source_end_offset, a.source_snapshot FROM live_chapters c "
      "JOIN script_sources s ON s.chapter_id = c.id LEFT JOIN script_adaptations a ON "
      "a.chapter_id = c.id WHERE c.draft_id = ?1 AND s.source_draft_id = 1",
      [&](const db::Statement& row) {
        const auto own = row.optional_int64(0);
        auto chapters = chapter_list(row.optional_text(1));
        if (chapters.empty() && own) chapters.push_back(*own);
        const auto start = row.optional_int64(3);
        const auto end = row.optional_int64(4);
        // Both ends must be present and not negative; otherwise the episode is treated as covering
        // its chapters whole.
        if (start && end && *start >= 0 && *end >= 0) {
          const auto chapter = own ? own : row.optional_int64(2);
          if (chapter)
            out[*chapter].spans.emplace_back(*start, *end, row.optional_text(5).value_or(""));
          // A ranged episode stops here, so that its chapter is not marked whole as well.
          return;
        }
        for (auto id : chapters) out[id].whole = true;
      },
      draft_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

// A chapter that is not live yields an empty text, not an error.
std::expected<std::string, AppError> chapter_content(db::Connection& novel, std::int64_t id) {
  auto text = db::query_text(novel, "SELECT content FROM live_chapters WHERE id = ?1", id);
  if (!text) return std::unexpected(std::move(text.error()));
  return text->value_or("");
}

// The paragraph a partly converted chapter continues at: the first that
// ends beyond the covered prefix.
std::uint64_t first_open_paragraph(std::string_view text, std::uint64_t covered) {
  // With two lines of two characters the ends are 2 and 5: a prefix of 2 continues at paragraph 1,
  // and so does one of 4, because a paragraph covered in part is converted again whole. The
  // partial prefixes from chapters_to_convert stop before the last line, so a paragraph remains
  // open.
  const auto all = split_paragraphs(text);
  std::uint64_t n = 0;
  while (n < all.size() && all[n].end <= covered) ++n;
  return n;
}

// Where a chapter's text begins inside a joined source: a byte and a
// character offset.
using JoinedBase = std::pair<std::size_t, std::uint64_t>;

// Moves bytes and characters by their separate bases; the visible count does not depend on
// position.
PassageParagraph shifted(PassageParagraph p, JoinedBase base) {
  p.byte_start += base.first;
  p.byte_end += base.first;
  p.start += base.second;
  p.end += base.second;
  return p;
}

// The record keeps its own copy of the joined text, so a passage can still be cut from it after
// the source has been moved into a job.
struct JoinedSource {
  JobSource source;
  std::vector<JoinedBase> bases;  // one per chapter
  ChapterAnalysis record;         // the joined text as one source
  std::vector<ai::structure::JoinedChapterPart> parts;
};

// Several chapters as one source, and where each chapter's own text lies in
// it (each one is found after the one before it).
JoinedSource join_sources(const std::vector<ChapterAnalysis>& chapters) {
  auto [joined, parts] = ai::structure::join_chapters_text(chapters);
  JoinedSource out;
  out.record = joined;
  out.parts = std::move(parts);
  const std::string_view all = joined.content;
  std::size_t pos = 0;
  std::uint64_t chars = 0;
  // Searching onwards from the previous chapter's end gives two chapters with identical text
  // different places. If the joined text has 5 characters before a first chapter of 100 and 6
  // between the two, the character bases are 5 and 111.
  for (const auto& c : chapters) {
    auto at = all.find(c.content, pos);
    if (at == all.npos) at = pos;
    chars += text::char_count(all.substr(pos, at - pos));
    out.bases.emplace_back(at, chars);
    // A text that was not found is placed at the current position, where its length may run past
    // the end, hence the limit.
    const auto length = std::min(c.content.size(), all.size() - at);
    chars += text::char_count(all.substr(at, length));
    pos = at + length;
  }
  // Moves the title and text out last, because `all` is a view of that text and the loop above
  // reads it.
  out.source = {joined.id, std::move(joined.title), std::move(joined.content)};
  return out;
}

// A chapter of the requested range with its full paragraph list. start_para is the first paragraph
// not yet converted, 0 for an untouched chapter; the earlier ones stay in the list so that indexes
// and offsets keep referring to the whole chapter.
struct RangeChapter {
  ChapterAnalysis chapter;
  std::vector<PassageParagraph> paragraphs;  // all of the chapter's
  std::uint64_t start_para = 0;
};

// This is the state an architecture is tied to: an edit of the text, a new title or a moved
// starting paragraph makes the record differ from the one in the proposal.
script::ChapterInfo chapter_info_of(const RangeChapter& c) {
  return {c.chapter.id, c.chapter.title, text::text_fingerprint(c.chapter.content),
          c.paragraphs.size(), c.start_para};
}

std::optional<std::size_t> index_of(const std::vector<RangeChapter>& range, std::int64_t id) {
  for (std::size_t i = 0; i < range.size(); ++i)
    if (range[i].chapter.id == id) return i;
  return std::nullopt;
}

std::vector<convert::Utf16Span> part_spans(
    const std::vector<ai::structure::JoinedChapterPart>& parts) {
  std::vector<convert::Utf16Span> out;
  for (const auto& part : parts) out.emplace_back(part.start, part.end);
  return out;
}

std::vector<script::SourcePart> source_parts_of(
    const std::vector<ai::structure::JoinedChapterPart>& parts) {
  std::vector<script::SourcePart> out;
  for (const auto& part : parts)
    out.push_back({part.chapter_id, part.title, static_cast<std::int64_t>(part.start),
                   static_cast<std::int64_t>(part.end), part.fingerprint});
  return out;
}

// The UTF-16 range of a paragraph run of `text`, from the paragraphs' bytes.
convert::Utf16Span utf16_span(std::string_view text, const PassageParagraph& first,
                              const PassageParagraph& last) {
  // Character offsets would not do, since a character beyond U+FFFF takes two UTF-16 units. A byte
  // that can't be mapped becomes offset 0.
  const auto at = [&](std::size_t byte) {
    return text::utf16_of_byte(text, text::ByteOffset{byte}).value_or(text::Utf16Offset{0}).value;
  };
  return {at(first.byte_start), at(last.byte_end)};
}

// One job per planned episode of the proposal, in plan order, each with the
// passage its prompts show.
std::expected<std::vector<ConversionJob>, AppError> planned_jobs(
    const std::vector<RangeChapter>& range, const screenplay::ConversionRequest& request,
    bool range_ends_novel, const convert::CardContext& cards) {
  const auto& plan = request.proposal->plan;
  std::vector<ConversionJob> out;
  for (std::size_t e = 0; e < plan.episodes.size(); ++e) {
    const auto& ep = plan.episodes[e];
    // Both lookups are dereferenced unchecked: the caller must first have matched the proposal's
    // chapters with this range and checked the split.
    const auto first = *index_of(range, ep.from.chapter);
    const auto last = *index_of(range, ep.to.chapter);
    ConversionJob job;
    job.planned_episode = ep;
    job.fidelity = request.fidelity;
    // Paragraph indexes count from 0 and the end is included, so in a chapter of 12 paragraphs the
    // episode has to end at 11.
    job.ends_chapter = ep.to.para + 1 == range[last].paragraphs.size();
    // True for the last episode of a complete plan at most, and only if it ends the last chapter
    // of a range that runs to the end of the list of open chapters.
    job.completes_plan = plan.complete && e + 1 == plan.episodes.size() && job.ends_chapter &&
                         last + 1 == range.size() && range_ends_novel;
    std::optional<JoinedSource> joined;
    // Text is joined only across chapters; an episode within one chapter keeps that chapter's own
    // offsets.
    if (first != last) {
      std::vector<ChapterAnalysis> chapters;
      for (std::size_t i = first; i <= last; ++i) chapters.push_back(range[i].chapter);
      joined = join_sources(chapters);
    }
    for (std::size_t i = first; i <= last; ++i) {
      job.source_chapter_ids.push_back(range[i].chapter.id);
      const auto& paras = range[i].paragraphs;
      // An episode from paragraph 3 of one chapter to paragraph 1 of the next takes the first
      // chapter from 3 to its end and paragraphs 0 and 1 of the second; chapters in between are
      // taken whole. split_paragraphs returns at least one paragraph, so the subtraction can't
      // wrap.
      const std::size_t from = i == first ? ep.from.para : 0;
      const std::size_t to = i == last ? ep.to.para : paras.size() - 1;
      for (std::size_t p = from; p <= to && p < paras.size(); ++p)
        job.paragraphs.push_back(joined ? shifted(paras[p], joined->bases[i - first]) : paras[p]);
    }
    std::expected<convert::SceneSource, AppError> passage;
    if (!joined) {
      const auto& c = range[first];
      job.source = {c.chapter.id, c.chapter.title, c.chapter.content};
      if (ep.from.para == 0 && job.ends_chapter) {
        job.kind = JobKind::WholeChapters;
        passage = convert::extract_scene_source(cards, c.chapter);
      } else {
        job.kind = JobKind::ChapterPart;
        // The job keeps this range in characters, while the passage just below is cut by the same
        // paragraphs in UTF-16 units.
        job.part_range = {c.paragraphs[ep.from.para].start, c.paragraphs[ep.to.para].end};
        passage = convert::extract_scene_source(
            cards, c.chapter,
            utf16_span(c.chapter.content, c.paragraphs[ep.from.para], c.paragraphs[ep.to.para]));
      }
    } else {
      job.kind = JobKind::WholeChapters;
      passage = convert::extract_scene_source(cards, joined->record);
      // The joined record is read whole and then limited to the chapters' own parts, whose bounds
      // are UTF-16 offsets into it.
      if (passage) convert::keep_lines_in_parts(*passage, part_spans(joined->parts));
      job.source_parts = source_parts_of(joined->parts);
      job.source = std::move(joined->source);
    }
    if (!passage) return std::unexpected(std::move(passage.error()));
    job.passage = std::move(*passage);
    // Counts the episode's own paragraphs, not the whole source text the job carries.
    job.characters = visible_chars(job.paragraphs);
    out.push_back(std::move(job));
  }
  return out;
}

// Without an architecture: one group of all chapters for "merge", else one
// group per chapter.
std::vector<ConversionJob> group_jobs(std::vector<RangeChapter>& range,
                                      const screenplay::ConversionRequest& request) {
  // Consumes the chapter's paragraphs when they can be taken whole, so a range must not be used
  // again after group_jobs.
  const auto passage = [](ConversionJob& job, RangeChapter& c, std::optional<JoinedBase> base) {
    job.source_chapter_ids.push_back(c.chapter.id);
    // A chapter's own job takes its paragraphs whole rather than one by one.
    if (!base && c.start_para == 0 && job.paragraphs.empty()) {
      job.paragraphs = std::move(c.paragraphs);
      return;
    }
    job.paragraphs.reserve(job.paragraphs.size() + c.paragraphs.size());
    // Starts at the first open paragraph, so text that earlier episodes converted is neither sent
    // nor priced.
    for (std::size_t p = c.start_para; p < c.paragraphs.size(); ++p)
      job.paragraphs.push_back(base ? shifted(c.paragraphs[p], *base) : c.paragraphs[p]);
  };
  std::vector<ConversionJob> out;
  // A merge of a single chapter takes the other branch and keeps that chapter's text and offsets
  // without a join.
  if (request.grouping == Grouping::Merge && range.size() > 1) {
    ConversionJob job;
    std::vector<ChapterAnalysis> chapters;
    // The analyses are moved out in range order, and bases[i] therefore belongs to range[i] below.
    for (auto& c : range) chapters.push_back(std::move(c.chapter));
    auto joined = join_sources(chapters);
    for (std::size_t i = 0; i < range.size(); ++i) passage(job, range[i], joined.bases[i]);
    job.source = std::move(joined.source);
    out.push_back(std::move(job));
  } else {
    out.reserve(range.size());
    for (auto& c : range) {
      ConversionJob job;
      passage(job, c, std::nullopt);
      // The full chapter text is stored even when the paragraphs begin later, because their
      // offsets count from the start of the chapter.
      job.source = {c.chapter.id, std::move(c.chapter.title), std::move(c.chapter.content)};
      out.push_back(std::move(job));
    }
  }
  for (auto& job : out) {
    // These jobs have no planned episodes and no passages yet. Story grouping also arrives here as
    // one job per chapter.
    job.kind = JobKind::OutlineFirst;
    job.fidelity = request.fidelity;
    job.ends_chapter = true;
    job.characters = visible_chars(job.paragraphs);
  }
  return out;
}

std::expected<PreparedConversion, AppError> prepare_request(
    db::Connection& draft, db::Connection& novel, std::int64_t draft_id,
    const screenplay::ConversionRequest& request, const convert::CardContext& cards) {
  if (request.draft_id != draft_id) return std::unexpected(AppError::book_changed());
  auto open = chapters_to_convert(draft, novel, draft_id);
  if (!open) return std::unexpected(std::move(open.error()));
  // The range runs from the first open chapter to the chosen one, so the chosen chapter must still
  // be in the list; it may have been converted or moved since the page was shown.
  const auto through =
      std::ranges::find(open->chapters, request.through_chapter_id, &ChapterToConvert::id);
  if (through == open->chapters.end())
    return std::unexpected(script_error("转换范围已变化，请重新选择结束章并预估"));
  std::vector<RangeChapter> range;
  range.reserve(static_cast<std::size_t>(std::next(through) - open->chapters.begin()));
  for (auto it = open->chapters.begin(); it != std::next(through); ++it) {
    auto chapter = ai::structure::load_chapter_analysis(novel, it->id);
    if (!chapter) return std::unexpected(std::move(chapter.error()));
    RangeChapter c{std::move(*chapter), {}, 0};
    c.paragraphs = split_paragraphs(c.chapter.content);
    // Finding the paragraph splits the text a second time, so it is done only for a partly
    // converted chapter.
    if (it->covered_chars > 0)
      c.start_para = first_open_paragraph(c.chapter.content, it->covered_chars);
    range.push_back(std::move(c));
  }
  // Only the first chapter is tested; a single chapter may continue in the middle even under merge
  // grouping.
  if (request.grouping == Grouping::Merge && range.size() > 1 && range.front().start_para > 0)
    return std::unexpected(
        script_error("本章还有未转换的段落。可先只选这一章，或选择按剧情分集。"));
  PreparedConversion out;
  out.resume = open->resume;
  if (!request.proposal) {
    out.jobs = group_jobs(range, request);
    return out;
  }
  std::vector<script::ChapterInfo> infos;
  for (const auto& c : range) infos.push_back(chapter_info_of(c));
  // Compares ids, titles, text fingerprints, paragraph counts and starting paragraphs in order, so
  // converting part of the range also makes an older architecture unusable.
  if (infos != request.proposal->chapters)
    return std::unexpected(script_error("架构生成后原文已改，请重新生成剧集架构"));
  // Must pass before planned_jobs, which uses the plan's chapter ids and paragraph numbers as
  // indexes without testing them.
  if (auto fault = screenplay::check_episode_split(request.proposal->plan, infos, request.grouping))
    return std::unexpected(AppError::script(std::move(*fault)));
  auto jobs = planned_jobs(range, request, std::next(through) == open->chapters.end(), cards);
  if (!jobs) return std::unexpected(std::move(jobs.error()));
  out.jobs = std::move(*jobs);
  return out;
}

// The episode's passage in its current source: the stored range (UTF-16
// units), or the whole text.
std::string_view episode_passage(const script::ScriptEpisode& episode, std::string_view text) {
  if (!episode.source_range) return text;
  auto start = text::byte_of_utf16(text, text::Utf16Offset{episode.source_range->first});
  auto end = text::byte_of_utf16(text, text::Utf16Offset{episode.source_range->second});
  // An offset outside the text or a reversed range falls back to the whole text rather than to an
  // empty passage.
  if (!start || !end || end->value < start->value) return text;
  return text.substr(start->value, end->value - start->value);
}

// Where `part`, a view into `whole`, begins in it.
std::pair<std::size_t, std::uint64_t> base_of(std::string_view whole, std::string_view part) {
  // Subtracts pointers, so both views must lie in the same buffer; a copy of the passage would
  // give a meaningless offset.
  const auto at = static_cast<std::size_t>(part.data() - whole.data());
  return {at, text::char_count(whole.substr(0, at))};
}

// The episode's current source as a record the passage is cut from.
ChapterAnalysis source_record(const script::ScriptEpisode& episode,
                              const screenplay::FoundSource& found) {
  // 0 stands for an episode without a single source chapter.
  ChapterAnalysis record;
  record.id = episode.source_chapter_id.value_or(0);
  record.title = found.title;
  record.content = found.text;
  return record;
}

std::vector<convert::Utf16Span> part_spans(const std::vector<script::SourcePart>& parts) {
  std::vector<convert::Utf16Span> out;
  for (const auto& part : parts)
    out.emplace_back(static_cast<std::uint64_t>(part.start), static_cast<std::uint64_t>(part.end));
  return out;
}

bool scene_has_content(const script::Scene& scene) { return !scene.blocks.empty(); }

std::expected<PreparedConversion, AppError> prepare_outline(db::Connection& draft,
                                                            db::Connection& novel,
                                                            const screenplay::OutlineTarget& target,
                                                            const convert::CardContext& cards) {
  auto episode = script::load_script_episode(draft, target.episode_id);
  if (!episode) return std::unexpected(std::move(episode.error()));
  // Two states are accepted: an outline awaiting confirmation, and a failed episode in which no
  // scene has any block, so that a rerun can't replace written text.
  const bool outline = episode->status == "outline";
  const bool rerun =
      episode->status == "failed" && std::ranges::none_of(episode->scenes, scene_has_content);
  if (!outline && !rerun)
    return std::unexpected(script_error("这份大纲已经生成过，请重新选择转换范围"));
  auto found = screenplay::current_episode_source(*episode, novel);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(script_error("找不到这一集的小说原文"));
  // The comparison is exact: a single changed character in the source stops the conversion,
  // because outline and ranges refer to the stored text.
  if ((*found)->text != episode->source_snapshot)
    return std::unexpected(script_error("大纲确认前原文已改，请回到当前章节重新转换"));
  ConversionJob job;
  job.existing_chapter = episode->chapter_id;
  job.source = {episode->source_chapter_id.value_or(0), (*found)->title, (*found)->text};
  // Cut from the job's own copy of the text, as base_of needs a view into exactly that string. For
  // a range starting at character 500 the first paragraph then starts at 500, not 0.
  const auto passage = episode_passage(*episode, job.source.text);
  job.paragraphs = split_paragraphs(passage, base_of(job.source.text, passage));
  job.characters = visible_chars(job.paragraphs);
  // source_signatures passes this on, so a change to the episode shows even when the novel's text
  // stays the same.
  job.episode_hash = episode->hash;
  job.fidelity = episode->fidelity;
  auto extracted =
      convert::extract_scene_source(cards, source_record(*episode, **found), episode->source_range);
  if (!extracted) return std::unexpected(std::move(extracted.error()));
  convert::keep_lines_in_parts(*extracted, part_spans((*found)->parts));
  job.passage = std::move(*extracted);
  job.source_parts = (*found)->parts;
  if (outline) {
    // The outline comes with the request and may differ from the stored one, so its paragraph
    // ranges are checked against the lines the passage really has.
    if (auto fault = script::check_outline_ranges(target.outline,
                                                  convert::paragraph_numbers(job.passage.lines)))
      return std::unexpected(AppError::script(std::move(*fault)));
    // Also true for an empty outline, which is therefore refused with the same message.
    if (std::ranges::all_of(target.outline, [](const script::OutlineScene& s) {
          return s.action == script::SceneAction::Skip;
        }))
      return std::unexpected(script_error("请至少保留一个场景"));
    job.kind = JobKind::OutlineJob;
    job.outline = target.outline;
    return PreparedConversion{{std::move(job)}, std::nullopt};
  }
  // From here on it is a rerun of a failed episode, which needs the architecture stored for it.
  auto stored = db::query_text(draft,
                               "SELECT outline_json FROM script_plan_episodes WHERE "
                               "episode_chapter_id=?1 AND status='failed'",
                               episode->chapter_id);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::unexpected(script_error("没有保存本集架构"));
  auto value = nlohmann::json::parse(**stored, nullptr, false);
  // Broken JSON and a record that can't be read end in the same error; the cause is not passed on.
  auto planned =
      value.is_discarded()
          ? std::expected<script::EpisodePlan, std::string>(std::unexpected(std::string()))
          : script::read_episode_plan(value);
  if (!planned) return std::unexpected(script_error("无法读取本集架构"));
  // A rerun follows the stored scenes exactly: an outline that differs in any of them is refused,
  // not adopted.
  if (planned->scenes != target.outline) return std::unexpected(script_error("请重新读取本集架构"));
  auto plan = db::query_int64(draft, "SELECT complete FROM script_plans WHERE draft_id=?1",
                              episode->draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Only the presence of the row matters here; the value of `complete` is not used.
  if (!*plan) return std::unexpected(script_error("找不到剧集架构"));
  for (const auto& part : episode->source_parts) job.source_chapter_ids.push_back(part.id);
  // An episode without recorded parts falls back to its single source chapter; with neither, the
  // list stays empty.
  if (job.source_chapter_ids.empty() && episode->source_chapter_id)
    job.source_chapter_ids.push_back(*episode->source_chapter_id);
  job.kind = episode->source_range ? JobKind::ChapterPart : JobKind::WholeChapters;
  job.planned_episode = std::move(*planned);
  return PreparedConversion{{std::move(job)}, std::nullopt};
}

// How the scene before `at` ends and, with an architecture, the episode's
// plan, the main line, the surgery and how the next scene opens.
std::expected<std::string, AppError> scene_context(db::Connection& draft,
                                                   const script::ScriptEpisode& episode,
                                                   std::size_t at) {
  // Joins the texts of blocks `from` up to but not including `to`, stopping at the scene's end, so
  // a caller may ask for more blocks than there are.
  const auto joined_texts = [](const script::Scene& scene, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < scene.blocks.size(); ++i) {
      if (i > from) out += ' ';
      out += scene.blocks[i].text;
    }
    return out;
  };
  std::string out;
  if (at > 0) {
    const auto& previous = episode.scenes[at - 1];
    const std::size_t n = previous.blocks.size();
    // The last two blocks show how the scene ends: 5 blocks give numbers 3 and 4, and a single
    // block gives just that one.
    out = ai::script_weave::scene_place_label(previous.heading, previous.slug) + " " +
          joined_texts(previous, n >= 2 ? n - 2 : 0, n);
  }
  auto plan = screenplay::load_script_plan(draft, episode.draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Without an architecture the context is the previous scene's ending alone, and for the first
  // scene an empty string.
  if (!*plan) return out;
  auto outline = db::query_text(
      draft, "SELECT outline_json FROM script_plan_episodes WHERE episode_chapter_id=?1",
      episode.chapter_id);
  if (!outline) return std::unexpected(std::move(outline.error()));
  out += "\n本集架构：" + outline->value_or("");
  out += "\n主线：" + (*plan)->skeleton;
  out += "\n改编手术：" + screenplay::surgery_json((*plan)->surgery);
  out += "\n下一场开头：";
  // Up to three blocks of the next scene; after the last scene the label stands with nothing
  // behind it.
  if (at + 1 < episode.scenes.size()) out += joined_texts(episode.scenes[at + 1], 0, 3);
  return out;
}

std::expected<PreparedConversion, AppError> prepare_scene(db::Connection& draft,
                                                          db::Connection& novel,
                                                          const screenplay::SceneTarget& target,
                                                          const convert::CardContext& cards) {
  auto episode = script::load_script_episode(draft, target.episode_id);
  if (!episode) return std::unexpected(std::move(episode.error()));
  // Yields the source span of each scene it can place, in UTF-16 units. A scene missing from this
  // map can't be rewritten and is refused below.
  auto mapping = screenplay::map_episode_sources(*episode, &novel);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  const auto scene = std::ranges::find(episode->scenes, target.scene_id, &script::Scene::id);
  if (scene == episode->scenes.end()) return std::unexpected(script_error("找不到这一场"));
  // Text the author changed by hand is replaced only when the request says so explicitly.
  if (scene->manual_edited && !target.replace_edited)
    return std::unexpected(script_error("这场包含手动修改，需要先确认替换"));
  const auto span = mapping->scenes.find(target.scene_id);
  if (span == mapping->scenes.end()) return std::unexpected(script_error("这一场没有关联的原文"));
  auto found = screenplay::current_episode_source(*episode, novel);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(script_error("找不到这一集的小说原文"));
  // The scene's lines as they stand: a rewrite numbers every line of its
  // passage, chapter headings of a joined source included.
  auto passage =
      convert::extract_scene_source(cards, source_record(*episode, **found), span->second);
  if (!passage) return std::unexpected(std::move(passage.error()));
  // Converts the scene's UTF-16 span to bytes, which the cut below needs; the job's source text is
  // a copy of this one, so the byte positions hold there too.
  const auto bytes =
      script::char_limit_offset((*found)->text, span->second.first, span->second.second);
  auto context =
      scene_context(draft, *episode, static_cast<std::size_t>(scene - episode->scenes.begin()));
  if (!context) return std::unexpected(std::move(context.error()));
  ConversionJob job;
  job.scene_context = std::move(*context);
  // The spans of all mapped scenes go along, not just that of the scene being rewritten.
  job.scene_ranges.insert(mapping->scenes.begin(), mapping->scenes.end());
  job.passage = std::move(*passage);
  job.source_parts = (*found)->parts;
  job.kind = JobKind::SceneJob;
  job.existing_chapter = episode->chapter_id;
  job.scene_id = target.scene_id;
  job.source = {episode->source_chapter_id.value_or(0), (*found)->title, (*found)->text};
  // A view into the job's own text, so that base_of can place the paragraphs within the full
  // source.
  const auto cut = std::string_view(job.source.text)
                       .substr(bytes->start.value, bytes->end.value - bytes->start.value);
  job.paragraphs = split_paragraphs(cut, base_of(job.source.text, cut));
  job.characters = visible_chars(job.paragraphs);
  job.episode_hash = episode->hash;
  job.fidelity = episode->fidelity;
  return PreparedConversion{{std::move(job)}, std::nullopt};
}

}  // namespace

// The byte range leaves out the line feed but still holds the carriage return of a CRLF ending,
// which is removed here. `source` must be the text the paragraph's offsets refer to.
std::string_view paragraph_text(std::string_view source, const PassageParagraph& paragraph) {
  auto line = source.substr(paragraph.byte_start, paragraph.byte_end - paragraph.byte_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Blank lines are paragraphs too, so numbers match line numbers from 0. A line of two Chinese
// characters, an empty line and a line of one give bytes 0 to 6, 7 to 7 and 8 to 11, characters 0
// to 2, 3 to 3 and 4 to 5, and visible counts 2, 0 and 1. `base` is added to every offset when
// `text` is cut from a longer source.
std::vector<PassageParagraph> split_paragraphs(std::string_view text,
                                               std::pair<std::size_t, std::uint64_t> base) {
  std::vector<PassageParagraph> out;
  // Line feeds counted by the library's search, much faster on long lines
  // than a byte-by-byte count.
  std::size_t lines = 1;
  for (auto at = text.find('\n'); at != text.npos; at = text.find('\n', at + 1)) ++lines;
  out.reserve(lines);
  std::size_t pos = 0;
  std::uint64_t chars = 0;
  // Equality is allowed so that an empty text, or one ending in a line feed, still yields a final
  // empty paragraph.
  while (pos <= text.size()) {
    const auto nl = text.find('\n', pos);
    const auto line = text.substr(pos, nl == text.npos ? text.npos : nl - pos);
    const auto [length, visible] = line_counts(line);
    out.push_back({base.first + pos, base.first + pos + line.size(), base.second + chars,
                   base.second + chars + length, visible});
    if (nl == text.npos) break;
    // The line feed counts as a character although no paragraph includes it.
    chars += length + 1;
    pos = nl + 1;
  }
  return out;
}

std::expected<ConversionRange, AppError> chapters_to_convert(db::Connection& draft,
                                                             db::Connection& novel,
                                                             std::int64_t draft_id) {
  auto order = chapters::draft_chapter_ids(novel, 1);
  if (!order) return std::unexpected(std::move(order.error()));
  auto coverage = load_coverage(draft, draft_id);
  if (!coverage) return std::unexpected(std::move(coverage.error()));
  std::map<std::int64_t, std::uint64_t> partial;  // chapter → covered characters
  std::set<std::int64_t> converted;
  for (auto& [id, cover] : *coverage) {
    // The chapter's text need not be read when an episode took it whole.
    if (cover.whole) {
      converted.insert(id);
      continue;
    }
    auto text = chapter_content(novel, id);
    if (!text) return std::unexpected(std::move(text.error()));
    const auto covered = covered_prefix(*text, cover);
    if (covers_to_last_line(*text, covered))
      converted.insert(id);
    else if (covered > 0)
      partial[id] = covered;
  }
  std::size_t next = 0;
  std::int64_t last_converted = 0;
  // The last converted chapter decides, not the first gap: if chapters 1 and 3 of 1, 2, 3, 4 are
  // converted, the range starts at 4 and 2 is not offered.
  for (std::size_t i = 0; i < order->size(); ++i)
    if (converted.contains((*order)[i])) {
      next = i + 1;
      last_converted = (*order)[i];
    }
  // Word counts in one pass; a text is read only where the count is 0.
  std::map<std::int64_t, std::int64_t> words;
  auto counted =
      db::for_each_row(novel, "SELECT id, word_count FROM live_chapters WHERE draft_id = 1",
                       [&](const db::Statement& row) { words[row.int64(0)] = row.int64(1); });
  if (!counted) return std::unexpected(std::move(counted.error()));
  ConversionRange out;
  out.converted = last_converted;
  // Counts every chapter after the last converted one, including those behind a blank chapter that
  // ends the list below.
  out.after_converted = order->size() - next;
  for (std::size_t i = next; i < order->size(); ++i) {
    const auto id = (*order)[i];
    // A chapter missing from the map reads as 0 as well, and its text is then examined.
    if (words[id] <= 0) {
      auto text = chapter_content(novel, id);
      if (!text) return std::unexpected(std::move(text.error()));
      if (text::is_blank(*text)) {
        // A blank chapter ends the list, so chapters after it can't be chosen until it has text or
        // leaves the order.
        out.blocked = id;
        break;
      }
    }
    const auto covered = partial.contains(id) ? partial[id] : 0;
    out.chapters.push_back({id, covered});
  }
  // A resume point exists once a live episode of this draft names a source chapter. It gives the
  // last fully converted chapter, 0 if there is none, and the covered characters of the first open
  // one.
  if (!coverage->empty()) {
    const std::int64_t covered =
        out.chapters.empty() ? 0 : static_cast<std::int64_t>(out.chapters.front().covered_chars);
    out.resume = ResumeRange{last_converted, covered};
  }
  return out;
}

std::expected<PreparedConversion, AppError> prepare_conversion(db::Connection& draft,
                                                               db::Connection& novel,
                                                               std::int64_t draft_id,
                                                               const screenplay::Target& target) {
  auto is_script = work::draft_is_script(draft, draft_id);
  if (!is_script) return std::unexpected(std::move(is_script.error()));
  if (!*is_script) return std::unexpected(script_error("请选择一份剧本稿"));
  // One snapshot of the novel for every read, and no lock taken per read.
  std::optional<db::Transaction> snapshot;
  // Inside a transaction of the caller that one serves as the snapshot; otherwise a read-only one
  // is held until the return, so texts, order and word counts come from the same state.
  if (!novel.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(novel, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    snapshot.emplace(std::move(*begun));
  }
  // The cards that name the people and places of every passage, read once.
  auto cards = convert::load_card_context(novel);
  if (!cards) return std::unexpected(std::move(cards.error()));
  if (const auto* request = std::get_if<screenplay::ConversionTarget>(&target))
    return prepare_request(draft, novel, draft_id, request->input, *cards);
  if (const auto* outline = std::get_if<screenplay::OutlineTarget>(&target))
    return prepare_outline(draft, novel, *outline, *cards);
  // std::get throws on a type it does not hold, so a new kind of target needs its own branch
  // above.
  return prepare_scene(draft, novel, std::get<screenplay::SceneTarget>(target), *cards);
}

// The fingerprint covers the whole source text, so an edit outside the job's paragraphs changes
// the signature too. Jobs for a confirmed outline or a scene have no chapter list and are told
// apart by the source chapter and the episode hash.
std::vector<SourceSignature> source_signatures(const std::vector<ConversionJob>& jobs) {
  std::vector<SourceSignature> out;
  out.reserve(jobs.size());
  for (const auto& job : jobs)
    out.push_back({job.source_chapter_ids, text::text_fingerprint(job.source.text),
                   job.episode_hash, job.source.chapter_id});
  return out;
}

}  // namespace quillstead::commands
