/*
 * Cuts a passage out of a novel chapter and describes it line by line for scene writing: position,
 * share of quoted text, likely speakers, and the people, places and stages it touches.
 * extract_scene_source leads: it checks the range, matches card names over the passage, picks out
 * the people, and passes them to source_lines, whose result stage_hints then needs. Positions are
 * UTF-16 offsets into the whole chapter, while quotations are measured in characters of their
 * line. The remaining helpers filter, number, slice or join the finished lines.
 */
#include "convert/source_extract.h"

#include <algorithm>

#include "convert/wording_checks.h"
#include "script/text_helpers.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::convert {

namespace {

// A speaker's name stands at most this many characters from the quote.
constexpr std::size_t kSpeakerReach = 15;

// The marks themselves are included, so the quoted text has close - open - 1 characters.
struct QuotedSpan {
  std::size_t open = 0;  // character positions of the two marks
  std::size_t close = 0;
};

// The line's characters and its closed quotations; an unclosed one counts
// for nothing, and marks inside a quotation do not nest.
std::vector<QuotedSpan> quoted_spans(std::string_view line, std::size_t& chars) {
  std::vector<QuotedSpan> spans;
  // The closing mark being waited for, or 0 outside a quotation. For 他说“好”。 the one span is {2, 4}
  // and `chars` ends at 6.
  char32_t awaited = 0;
  std::size_t opened = 0;
  chars = 0;
  for (std::size_t at = 0; at < line.size(); ++chars) {
    const char32_t c = text::decode_utf8(line, at);
    if (awaited == 0) {
      // Straight quotes say nothing of who speaks.
      if (c != U'"' && (awaited = closing_quote(c)) != 0) opened = chars;
    } else if (c == awaited) {
      spans.push_back({opened, chars});
      awaited = 0;
    }
  }
  return spans;
}

// A name ending at 10 counts for a mark opening at 25 but not at 26. Names inside a quotation
// match neither side of it, so a person merely spoken of is not taken for its speaker. Each order
// test comes before its subtraction, which would wrap around on unsigned positions.
bool near_quote(const mentions::MentionHit& hit, const std::vector<QuotedSpan>& spans) {
  return std::ranges::any_of(spans, [&](const QuotedSpan& s) {
    return (hit.end <= s.open && s.open - hit.end <= kSpeakerReach) ||
           (s.close < hit.start && hit.start - s.close <= kSpeakerReach);
  });
}

// Null for a card outside `people`, such as a place. The pointer goes into the vector and holds
// only while that is unchanged.
const MentionedCard* person_of(const std::vector<MentionedCard>& people, std::int64_t id) {
  const auto it = std::ranges::find(people, id, &MentionedCard::id);
  return it == people.end() ? nullptr : &*it;
}

std::unexpected<AppError> refused(const char* text) {
  return std::unexpected(AppError::script(text));
}

}  // namespace

// Reads the entities for matching and the catalogue for names and types. extract_scene_source
// takes the result as const, so one context can serve many passages.
std::expected<CardContext, AppError> load_card_context(db::Connection& novel) {
  CardContext out;
  auto entities = mentions::load_mention_entities(novel);
  if (!entities) return std::unexpected(std::move(entities.error()));
  auto catalogue = lore::load_entity_catalogue(novel);
  if (!catalogue) return std::unexpected(std::move(catalogue.error()));
  out.entities = std::move(*entities);
  out.catalogue = std::move(*catalogue);
  return out;
}

// `start` is the passage's own offset in the chapter. With start 10, "ab\n\ncd" gives 10–12, 13–13
// and 14–16: ends exclude the newline and blank lines keep their number. A passage ending in a
// newline yields a last empty line.
std::vector<SourceLine> source_lines(std::string_view passage, std::uint64_t start,
                                     const mentions::MentionMatcher& matcher,
                                     const std::vector<MentionedCard>& people) {
  std::vector<SourceLine> out;
  std::uint64_t position = start;
  std::vector<mentions::MentionHit> hits;
  for (std::size_t pos = 0;;) {
    const auto nl = passage.find('\n', pos);
    const auto line = passage.substr(pos, nl == passage.npos ? passage.npos : nl - pos);
    SourceLine record;
    record.text = std::string(line);
    record.index = out.size();
    record.start = position;
    record.end = position + text::utf16_length(line);
    // Steps over the newline, which is one UTF-16 unit.
    position = record.end + 1;
    std::size_t chars = 0;
    const auto spans = quoted_spans(line, chars);
    std::uint64_t quoted = 0;
    for (const auto& s : spans) quoted += s.close - s.open - 1;
    // A whole percentage, rounded down. The marks count in the line's length but not as quoted
    // text, so “好的” gives 2 * 100 / 4 = 50. The max keeps an empty line from dividing by zero.
    record.dialogue = quoted * 100 / std::max<std::size_t>(chars, 1);
    if (!spans.empty() && !matcher.empty()) {
      mentions::match_mentions_into(matcher, line, hits);
      for (const auto& hit : hits)
        if (near_quote(hit, spans))
          if (const auto* person = person_of(people, hit.entity_id))
            record.speakers.push_back(person->name);
      // Sorting brings repeats together, as unique removes only neighbours; the speakers therefore
      // stand in name order, not in order of appearance.
      std::ranges::sort(record.speakers);
      const auto repeats = std::ranges::unique(record.speakers);
      record.speakers.erase(repeats.begin(), repeats.end());
    }
    out.push_back(std::move(record));
    if (nl == passage.npos) break;
    pos = nl + 1;
  }
  return out;
}

std::vector<std::string> stage_hints(
    const std::optional<std::vector<ai::structure::ChapterStage>>& stages,
    const std::vector<SourceLine>& lines) {
  std::vector<std::string> out;
  if (!stages) return out;
  for (const auto& stage : *stages) {
    const auto overlaps = [&](const SourceLine& l) {
      return l.start < stage.end && stage.start < l.end;
    };
    const auto first = std::ranges::find_if(lines, overlaps);
    if (first == lines.end()) continue;
    // Searching backwards must find a line too, because the forward search already did.
    const auto last = std::ranges::find_if(lines.rbegin(), lines.rend(), overlaps);
    out.push_back("段" + std::to_string(first->index) + "–" + std::to_string(last->index) + "：" +
                  stage.title);
  }
  return out;
}

// The result follows the catalogue's order, not the order of mention.
std::vector<MentionedCard> mentioned_cards_of_type(
    const std::vector<lore::EntitySummary>& catalogue, std::string_view type,
    const std::set<std::int64_t>& mentioned) {
  std::vector<MentionedCard> out;
  for (const auto& card : catalogue)
    if (card.type == type && mentioned.contains(card.id))
      out.push_back({card.id, card.name, card.aliases});
  return out;
}

// Without a range the whole chapter is taken. A range that no longer fits the text and a blank
// passage are both refused before any matching.
std::expected<SceneSource, AppError> extract_scene_source(
    const CardContext& cards, const ai::structure::ChapterAnalysis& source,
    std::optional<Utf16Span> range) {
  const std::string_view text = source.content;
  const Utf16Span span = range.value_or(Utf16Span{0, text::utf16_length(text)});
  // The span is in UTF-16 units but the text is UTF-8, so it is turned into byte offsets before
  // slicing.
  const auto bytes = script::char_limit_offset(text, span.first, span.second);
  if (!bytes) return refused("原文位置已变，请重新读取正文");
  const auto passage = text.substr(bytes->start.value, bytes->end.value - bytes->start.value);
  if (text::is_blank(passage)) return refused("这段原文没有可以转换的内容");

  const auto matcher = mentions::build_mention_matcher(cards.entities);
  std::set<std::int64_t> mentioned;
  if (!matcher.empty())
    for (const auto& hit : mentions::match_mentions(matcher, passage))
      mentioned.insert(hit.entity_id);

  SceneSource out;
  // People come before the lines, because source_lines looks up its speakers among them.
  out.people = mentioned_cards_of_type(cards.catalogue, "person", mentioned);
  out.places = mentioned_cards_of_type(cards.catalogue, "place", mentioned);
  out.lines = source_lines(passage, span.first, matcher, out.people);
  out.stage_hints = stage_hints(source.stage_view.stages, out.lines);
  // The full chapter, which the line offsets point into; the word count below covers the passage
  // alone.
  out.text = source.content;
  out.title = source.title;
  out.word_count = static_cast<std::uint64_t>(text::count_visible_chars(passage));
  return out;
}

// The offset at which a paragraph following `lines` starts, one unit added per newline: "ab" and
// "" give 3 + 1 = 4.
std::uint64_t paragraph_start_offset(const std::vector<std::string_view>& lines) {
  std::uint64_t out = 0;
  for (const auto line : lines) out += text::utf16_length(line) + 1;
  return out;
}

// A line stays only if a single part holds all of it; one that crosses a part's edge is dropped.
// An empty list of parts keeps everything.
void keep_lines_in_parts(SceneSource& source, const std::vector<Utf16Span>& parts) {
  if (parts.empty()) return;
  std::erase_if(source.lines, [&](const SourceLine& line) {
    return std::ranges::none_of(parts, [&](const Utf16Span& part) {
      return part.first <= line.start && line.end <= part.second;
    });
  });
  // Closes the gaps in the numbering, as lines_between picks by position and the index has to
  // agree with it. The offsets stay those of the chapter.
  for (std::size_t i = 0; i < source.lines.size(); ++i) source.lines[i].index = i;
}

std::vector<script::SourceParagraph> paragraph_numbers(const std::vector<SourceLine>& lines) {
  std::vector<script::SourceParagraph> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back({line.index, {line.start, line.end}});
  return out;
}

// Both ends are inclusive and counted from 0, so 1 to 1 gives one line. The two tests together
// also bound `start`, and an empty passage always gives none.
std::optional<std::vector<SourceLine>> lines_between(const SceneSource& passage,
                                                     std::uint64_t start, std::uint64_t end) {
  if (end >= passage.lines.size() || start > end) return std::nullopt;
  return std::vector<SourceLine>(passage.lines.begin() + static_cast<std::ptrdiff_t>(start),
                                 passage.lines.begin() + static_cast<std::ptrdiff_t>(end) + 1);
}

// Puts newlines between lines and none after the last. Lines that were apart in the chapter become
// neighbours here, so offsets into this text are not chapter offsets.
std::string joined_text(const std::vector<SourceLine>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i].text;
  }
  return out;
}

std::vector<std::int64_t> analysis_chapter_ids(
    const std::vector<ai::structure::ChapterAnalysis>& analyses) {
  std::vector<std::int64_t> out;
  out.reserve(analyses.size());
  for (const auto& a : analyses) out.push_back(a.id);
  return out;
}

}  // namespace quillstead::convert
