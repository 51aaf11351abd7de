#include "structure/material.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

// Chunks stay below this many bytes unless a single line is longer.
constexpr std::size_t kChunkBytesBelow = 12001;
// Running text without a sentence end is cut once a piece passes this.
constexpr std::size_t kPieceBytesAbove = 1799;

bool ends_sentence(char32_t c) {
  switch (c) {
    case U'。':
    case U'！':
    case U'；':
    case U'？':
    case U'\u2026':
    case U'!':
    case U'.':
    case U';':
    case U'?':
      return true;
    default:
      return false;
  }
}

constexpr std::uint8_t kLettered = material_lettered;
constexpr std::uint8_t kEndsSentence = material_ends_sentence;

// The flags of every code point of the first plane. Letters and marks
// alternate all through a chapter: a load from the table costs less than
// the branches that tell them apart.
const std::uint8_t* plane_flags() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<std::uint8_t, 0x10000>>();
    for (char32_t c = 0; c < 0x10000; ++c) (*t)[c] = material_char_flags_plain(c);
    return t;
  }();
  return table->data();
}

}  // namespace

std::uint8_t material_char_flags_plain(char32_t cp) {
  return static_cast<std::uint8_t>((text::is_letter_or_digit(cp) ? kLettered : 0) |
                                   (ends_sentence(cp) ? kEndsSentence : 0));
}

std::uint8_t material_char_flags(char32_t cp) {
  return cp < 0x10000 ? plane_flags()[cp] : material_char_flags_plain(cp);
}

namespace {

// A character boundary: its byte and UTF-16 offsets. 32 bits each: a stored
// text is far below 4 GiB.
struct Mark {
  std::uint32_t byte = 0;
  std::uint32_t unit = 0;
};

// Decodes the character at `pos`, moves `pos` and `units` past it and
// returns its flags. Three-byte characters past U+0FFF that are no
// surrogate, most of a Chinese chapter, take one UTF-16 unit each.
inline std::uint8_t step(std::string_view text, const std::uint8_t* flags, std::size_t& pos,
                         std::uint32_t& units) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char b0 = p[pos];
  if (b0 < 0x80) {
    ++pos;
    ++units;
    return flags[b0];
  }
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && pos + 2 < text.size() &&
      (p[pos + 1] & 0xC0) == 0x80 && (p[pos + 2] & 0xC0) == 0x80) {
    const char32_t cp = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{p[pos + 1] & 0x3Fu} << 6) |
                        char32_t{p[pos + 2] & 0x3Fu};
    pos += 3;
    ++units;
    return flags[cp];
  }
  const char32_t cp = text::decode_utf8_fast(text, pos);
  units += static_cast<std::uint32_t>(text::utf16_units(cp));
  return material_char_flags(cp);
}

// Where the text alone cuts its pieces, from the walk that also makes the
// paragraph table: each paragraph's start mark followed by its sentence
// cuts, the text's end last. Spans, regions and fixed zones add their cuts
// when a material is built.
struct Cuts {
  std::vector<Mark> marks;
  std::vector<std::uint32_t> paragraph_first;  // each paragraph's start mark
};

// A paragraph is one line with a letter or digit and the lines without one
// after it (the first paragraph also those before it), so the sentence cuts
// of a paragraph all lie in its lettered line: a piece is cut after a
// sentence end, or once it passes kPieceBytesAbove bytes, when it holds a
// letter and more letters follow in the paragraph.
void walk_text(std::string_view text, ParagraphTable& lines, Cuts& cuts) {
  lines = ParagraphTable{};
  // Sized once: a chapter has a line break every few dozen characters.
  const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  lines.line_starts.reserve(breaks + 1);
  lines.paragraph_lines.reserve(breaks + 1);
  lines.line_starts.push_back(0);
  cuts.marks.clear();
  cuts.paragraph_first.clear();
  cuts.paragraph_first.reserve(breaks + 1);
  cuts.marks.reserve(breaks + 2 + text.size() / 48);

  std::vector<Mark>& marks = cuts.marks;
  const std::uint8_t* flags = plane_flags();
  std::size_t pos = 0;
  std::uint32_t units = 0;
  std::size_t line = 0;
  std::uint8_t line_flags = 0;  // the flags of the line so far, or-ed
  Mark line_start;
  std::uint32_t letter_end = 0;  // just after the line's last letter
  std::size_t counted = 0;       // bytes of the piece so far
  bool seen = false;             // the piece holds a letter
  const auto end_line = [&] {
    if (!(line_flags & kLettered)) return;
    lines.paragraph_lines.push_back(line);
    // No cut after the paragraph's last letter.
    while (marks.size() - 1 > cuts.paragraph_first.back() && marks.back().unit >= letter_end)
      marks.pop_back();
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    const std::uint8_t flag = step(text, flags, pos, units);
    counted += pos - at;
    if (flag & kLettered) {
      if (!(line_flags & kLettered)) {
        // The line's first letter opens its paragraph; the first paragraph
        // starts with the text.
        const bool first = cuts.paragraph_first.empty();
        cuts.paragraph_first.push_back(static_cast<std::uint32_t>(marks.size()));
        marks.push_back(first ? Mark{} : line_start);
      }
      letter_end = units;
    }
    line_flags |= flag;
    if ((flag & kLettered) || seen) {
      if (counted > kPieceBytesAbove || (flag & kEndsSentence)) {
        marks.push_back({static_cast<std::uint32_t>(pos), units});
        seen = false;
        counted = 0;
      } else {
        seen = true;
      }
    }
    if (text[at] == '\n') {
      end_line();
      ++line;
      line_flags = 0;
      lines.line_starts.push_back(units);
      line_start = {static_cast<std::uint32_t>(pos), units};
      // Every line after the first paragraph's start may open a new one;
      // lines without letters never cut.
      if (!cuts.paragraph_first.empty()) {
        counted = 0;
        seen = false;
      }
    }
  }
  end_line();
  lines.length = units;
  if (!cuts.paragraph_first.empty()) marks.push_back({static_cast<std::uint32_t>(pos), units});
}

// The first range that ends after `a`, when it also holds [a, b). The list
// is in start order and disjoint, so its ends ascend.
template <class Range>
const Range* covering(std::span<const Range> list, std::uint64_t a, std::uint64_t b) {
  auto it = std::ranges::upper_bound(list, a, {}, [](const Range& r) { return r.end; });
  if (it == list.end() || it->start > a || it->end < b) return nullptr;
  return &*it;
}

char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_number(char* at, std::size_t n) { return std::to_chars(at, at + 20, n).ptr; }

// "a–b"; most lines cover one piece of one paragraph, and the number is
// written once and copied.
char* put_range(char* at, std::size_t a, std::size_t b) {
  char* const first = at;
  at = put_number(at, a);
  const std::string_view digits(first, static_cast<std::size_t>(at - first));
  at = put_text(at, "–");
  return a == b ? put_text(at, digits) : put_number(at, b);
}

void append_number(std::string& out, std::size_t n) {
  char digits[20];
  out.append(digits, put_number(digits, n));
}

// push_chunk_line of the line "[段a–b，片c–d] " + label (+ " | " + body) +
// "\n", written straight into its chunk instead of through a line of its
// own, as the material has a line per piece. `expected` is about how many
// bytes of material are still to come, so that a new chunk is sized once.
void push_material_line(std::vector<MaterialChunk>& chunks, const ChunkLineRange& r,
                        std::string_view label, std::optional<std::string_view> body,
                        std::size_t expected) {
  char head[128];
  char* at = put_text(head, "[段");
  at = put_range(at, r.first_paragraph, r.last_paragraph);
  at = put_text(at, "，片");
  at = put_range(at, r.first_piece, r.last_piece);
  at = put_text(at, "] ");
  const std::string_view start(head, static_cast<std::size_t>(at - head));
  const std::size_t size = start.size() + label.size() + (body ? 3 + body->size() : 0) + 1;
  if (!chunks.empty() && chunks.back().text.size() + size < kChunkBytesBelow) {
    chunks.back().last_piece = r.last_piece;
    chunks.back().last_paragraph = r.last_paragraph;
  } else {
    chunks.push_back(
        {std::string(), r.first_piece, r.last_piece, r.first_paragraph, r.last_paragraph});
    chunks.back().text.reserve(std::max(size, std::min(expected, kChunkBytesBelow - 1)));
  }
  std::string& text = chunks.back().text;
  text += start;
  text += label;
  if (body) {
    text += " | ";
    text += *body;
  }
  text += '\n';
}

// "tension/3": the mood's name and its intensity as a plain number.
void append_mood(std::string& out, const ChapterMoodSpan& span) {
  out += mood_name(span.mood);
  out += '/';
  append_number(out, span.intensity);
}

// Marks the paragraphs whose line the loose line delta finds changed.
std::vector<bool> changed_paragraphs(std::string_view current, std::string_view earlier,
                                     const ParagraphTable& table) {
  std::vector<bool> changed(table.paragraph_count(), true);
  const text::TextDelta delta = text::text_delta(earlier, current, true);
  const auto& regions = delta.new_changed;
  for (std::size_t k = 0; k < changed.size(); ++k) {
    const text::ByteRange line = delta.new_lines[table.paragraph_lines[k]];
    // Regions are disjoint and in order: only the first one reaching the
    // line's end can hold the line.
    auto it = std::ranges::lower_bound(regions, line.end.value, {},
                                       [](const text::ByteRange& r) { return r.end.value; });
    changed[k] = it != regions.end() && it->start.value <= line.start.value &&
                 it->end.value >= line.end.value;
  }
  return changed;
}

// The material from the walk of `current`: `table` and `cuts` come from it.
StructureMaterial material_from(std::string_view current, const ParagraphTable& table,
                                const Cuts& cuts, std::optional<std::string_view> earlier,
                                const std::vector<ChapterStage>& stages, bool fixed,
                                std::span<const Utf16Range> regions, bool backfill_due,
                                bool refresh_due, bool with_chunks);

}  // namespace

void push_chunk_line(std::vector<MaterialChunk>& chunks, std::string_view line,
                     const ChunkLineRange& range) {
  if (!chunks.empty() && chunks.back().text.size() + line.size() < kChunkBytesBelow) {
    MaterialChunk& last = chunks.back();
    last.text += line;
    last.last_piece = range.last_piece;
    last.last_paragraph = range.last_paragraph;
    return;
  }
  chunks.push_back({std::string(line), range.first_piece, range.last_piece, range.first_paragraph,
                    range.last_paragraph});
}

struct ChapterWalk::Tables {
  Cuts cuts;
};

ChapterWalk::ChapterWalk(std::string_view current)
    : text_(current), tables_(std::make_unique<Tables>()) {
  walk_text(current, table, tables_->cuts);
}
ChapterWalk::~ChapterWalk() = default;

StructureMaterial build_structure_material(std::string_view current,
                                           std::optional<std::string_view> earlier,
                                           const ParagraphTable& /*table*/,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due, bool with_chunks) {
  // The given table is the text's own; the walk makes it again beside the
  // cuts, which keeps the two in step whatever the caller passed.
  const ChapterWalk walk(current);
  return build_structure_material(walk, earlier, stages, fixed, unmarked_regions, backfill_due,
                                  refresh_due, with_chunks);
}

StructureMaterial build_structure_material(const ChapterWalk& walk,
                                           std::optional<std::string_view> earlier,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due, bool with_chunks) {
  return material_from(walk.text_, walk.table, walk.tables_->cuts, earlier, stages, fixed,
                       unmarked_regions, backfill_due, refresh_due, with_chunks);
}

namespace {

StructureMaterial material_from(std::string_view current, const ParagraphTable& table,
                                const Cuts& cuts, std::optional<std::string_view> earlier,
                                const std::vector<ChapterStage>& stages, bool fixed,
                                std::span<const Utf16Range> regions, bool backfill_due,
                                bool refresh_due, bool with_chunks) {
  StructureMaterial material;

  // A span without the author's mark counts as the analysis' own only where
  // there is an earlier reading to compare with or a refresh asks for it.
  std::vector<ChapterMoodSpan> manual_spans;
  std::vector<ChapterMoodSpan> auto_spans;
  for (const auto& stage : stages) {
    for (const auto& span : stage.moods) {
      if (span.manual == true)
        manual_spans.push_back(span);
      else if (span.manual == false || earlier || refresh_due)
        auto_spans.push_back(span);
    }
  }

  // Where spans, regions and fixed zones cut beside the sentences.
  std::vector<std::uint64_t> extra_cuts;
  for (const auto* list : {&manual_spans, &auto_spans})
    for (const auto& span : *list) extra_cuts.insert(extra_cuts.end(), {span.start, span.end});
  for (const auto& r : regions) extra_cuts.insert(extra_cuts.end(), {r.start, r.end});
  if (fixed)
    for (const auto& s : stages) extra_cuts.insert(extra_cuts.end(), {s.start, s.end});
  std::ranges::sort(extra_cuts);
  extra_cuts.erase(std::unique(extra_cuts.begin(), extra_cuts.end()), extra_cuts.end());

  // Without an earlier text every paragraph counts as changed.
  const std::vector<bool> changed =
      earlier ? changed_paragraphs(current, *earlier, table) : std::vector<bool>{};

  const std::vector<Mark>& marks = cuts.marks;
  const std::uint8_t* flags = plane_flags();
  const std::size_t paragraphs = cuts.paragraph_first.size();
  // Kept with the run's plan for every chapter: sized once, not by doubling.
  // Each cut beside the sentences adds a piece at most.
  material.pieces.reserve(paragraphs == 0 ? 0 : marks.size() - 1 + extra_cuts.size());
  // Paragraph k's marks: its start, its sentence cuts, and the next start.
  const auto first_mark = [&](std::size_t k) -> std::size_t {
    return k < paragraphs ? cuts.paragraph_first[k] : marks.size() - 1;
  };

  if (stages.empty() && regions.empty() && !with_chunks) {
    // Only the sentences cut and nothing labels the pieces: each holds a
    // letter, and its marks follow from its paragraph alone.
    for (std::size_t k = 0; k < paragraphs; ++k) {
      const bool para_changed = changed.empty() || changed[k];
      const bool marked = !fixed && (para_changed || backfill_due);
      for (std::size_t j = first_mark(k); j < first_mark(k + 1); ++j)
        material.pieces.push_back({marks[j].byte, marks[j + 1].byte, marks[j].unit,
                                   marks[j + 1].unit, marked, para_changed});
    }
    return material;
  }

  std::vector<MaterialChunk> chunks;
  // A summarised stretch waiting for its line, and the piece's own label;
  // the two buffers trade places so that neither is made again per piece.
  std::string label;
  std::string pending_label;
  std::optional<ChunkLineRange> pending;
  const auto expected = [&](std::uint64_t byte) {
    // The text still to come and a line head for every few dozen bytes.
    const std::size_t rest = current.size() - static_cast<std::size_t>(byte);
    return rest + rest / 2 + 48;
  };
  const auto end_run = [&](std::uint64_t byte) {
    if (!pending) return;
    push_material_line(chunks, *pending, pending_label, std::nullopt, expected(byte));
    pending.reset();
  };

  // The earlier mood a run of pieces keeps, while the run goes on.
  const ChapterMoodSpan* run_span = nullptr;
  ChapterMoodSpan run;
  material.kept_moods = manual_spans;
  const auto end_mood_run = [&] {
    if (run_span) material.kept_moods.push_back(run);
    run_span = nullptr;
  };

  const auto add_piece = [&](std::size_t k, Mark from, Mark to, bool lettered) {
    const std::size_t n = material.pieces.size();
    const std::uint64_t a = from.unit;
    const std::uint64_t b = to.unit;
    const ChapterStage* stage = nullptr;
    std::size_t stage_index = 0;
    if (!stages.empty()) {
      auto st =
          std::ranges::upper_bound(stages, a, {}, [](const ChapterStage& s) { return s.end; });
      if (st != stages.end() && st->start <= a && st->end >= b) {
        stage = &*st;
        stage_index = static_cast<std::size_t>(st - stages.begin());
      }
    }
    const ChapterMoodSpan* manual =
        manual_spans.empty() ? nullptr
                             : covering(std::span<const ChapterMoodSpan>(manual_spans), a, b);
    const ChapterMoodSpan* automatic =
        auto_spans.empty() ? nullptr : covering(std::span<const ChapterMoodSpan>(auto_spans), a, b);
    const bool in_region = !regions.empty() && covering(regions, a, b) != nullptr;
    const bool para_changed = changed.empty() || changed[k];

    const bool renewable = automatic && refresh_due && !automatic->manual.has_value() &&
                           !(automatic->reaction_version.value_or(0) > 0);
    bool marked;
    if (renewable)
      marked = !manual && lettered;
    else if (in_region)
      marked = false;
    else if (para_changed)
      marked = !manual && lettered;
    else
      marked = !manual && !automatic && lettered && backfill_due;
    // Hand-made zones without a title are not the model's to annotate.
    if (fixed && marked && !(stage && !stage->title.empty())) marked = false;
    if (renewable && marked) material.refresh_marked = true;
    const bool auto_shown = automatic && !marked && (!para_changed || refresh_due);

    material.pieces.push_back({from.byte, to.byte, a, b, marked, lettered && para_changed});

    if (auto_shown && run_span == automatic) {
      run.end = b;
    } else {
      end_mood_run();
      if (auto_shown) {
        run_span = automatic;
        run = *automatic;
        run.start = a;
        run.end = b;
      }
    }

    if (!with_chunks) return;
    label.clear();
    if (fixed && stage) {
      label += "固定主区";
      append_number(label, stage_index);
      label += "《";
      label += stage->title;
      label += "》 ";
    } else if (!fixed && stage && !stage->title.empty()) {
      label += "原阶段《";
      label += stage->title;
      label += "》 ";
    }
    if (manual) {
      label += "手工已固定 ";
      append_mood(label, *manual);
    } else if (auto_shown) {
      label += "原读者心理 ";
      append_mood(label, *automatic);
    } else if (marked) {
      label += "可标注";
    } else {
      label += "无标注，不划心理";
    }
    const ChunkLineRange range{n, n, k, k};
    if (marked || (lettered && para_changed)) {
      end_run(from.byte);
      const std::string_view body =
          text::trim_white(current.substr(from.byte, to.byte - from.byte));
      push_material_line(chunks, range, label, body, expected(from.byte));
    } else if (pending && pending_label == label) {
      pending->last_piece = n;
      pending->last_paragraph = k;
    } else {
      end_run(from.byte);
      pending = range;
      pending_label.swap(label);
    }
  };

  auto extra = extra_cuts.begin();
  for (std::size_t k = 0; k < paragraphs; ++k) {
    const std::size_t first = first_mark(k);
    const std::size_t last = first_mark(k + 1);
    const std::uint64_t s16 = marks[first].unit;
    const std::uint64_t e16 = marks[last].unit;
    extra = std::upper_bound(extra, extra_cuts.end(), s16);
    if (extra == extra_cuts.end() || *extra >= e16) {
      // Only sentence cuts: every piece holds a letter, as a cut is made
      // only after one and never after the paragraph's last.
      for (std::size_t j = first; j < last; ++j) add_piece(k, marks[j], marks[j + 1], true);
      continue;
    }
    // Cuts inside the paragraph: walk it again for where they fall (the
    // first boundary at or after each) and for the letters of each piece.
    const std::size_t end_byte = marks[last].byte;
    Mark from = marks[first];
    std::size_t next_sentence = first + 1;
    std::size_t pos = from.byte;
    std::uint32_t units = from.unit;
    bool lettered = false;
    while (pos < end_byte) {
      lettered = (step(current, flags, pos, units) & kLettered) || lettered;
      if (pos >= end_byte) break;
      bool cut = false;
      if (next_sentence < last && marks[next_sentence].byte == pos) {
        cut = true;
        ++next_sentence;
      }
      for (; extra != extra_cuts.end() && *extra < e16 && *extra <= units; ++extra) cut = true;
      if (cut) {
        const Mark at{static_cast<std::uint32_t>(pos), units};
        add_piece(k, from, at, lettered);
        from = at;
        lettered = false;
      }
    }
    add_piece(k, from, marks[last], lettered);
  }
  end_mood_run();

  if (with_chunks) {
    end_run(current.size());
    material.chunks = std::make_shared<const std::vector<MaterialChunk>>(std::move(chunks));
  }
  std::ranges::stable_sort(material.kept_moods, {}, &ChapterMoodSpan::start);

  for (const auto& s : stages)
    if (!s.title.empty()) material.titled_stage_ends.push_back({s.title, s.end});
  return material;
}

}  // namespace

}  // namespace quillstead::ai::structure
