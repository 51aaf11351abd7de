#include "ai/structure/material.h"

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

// Every character boundary of a text: boundary i is where character i
// starts, the last one is the text's end.
// The tables live in per-thread buffers that keep their capacity: a run
// builds the material of thousands of chapters one after another, and
// fresh tables each time cost more than filling them.
constexpr std::size_t kKeptTableChars = std::size_t{1} << 20;

constexpr std::uint8_t kLettered = material_lettered;
constexpr std::uint8_t kEndsSentence = material_ends_sentence;

constexpr std::array<std::uint8_t, 128> kAsciiFlags = [] {
  std::array<std::uint8_t, 128> t{};
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = kLettered;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = kLettered;
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = kLettered;
  for (char c : {'!', '.', ';', '?'}) t[static_cast<unsigned char>(c)] = kEndsSentence;
  return t;
}();

}  // namespace

std::uint8_t material_char_flags_plain(char32_t cp) {
  return static_cast<std::uint8_t>((text::is_letter_or_digit(cp) ? kLettered : 0) |
                                   (ends_sentence(cp) ? kEndsSentence : 0));
}

std::uint8_t material_char_flags(char32_t cp) {
  if (cp < 0x80) return kAsciiFlags[cp];
  // Ideographs, most of a chapter, and the punctuation between them.
  if (cp >= 0x4E00 && cp <= 0x9FFF) return kLettered;
  switch (cp) {
    case U'，':
    case U'、':
    case U'：':
    case U'“':
    case U'”':
    case U'‘':
    case U'’':
    case U'《':
    case U'》':
    case U'（':
    case U'）':
    case U'—':
      return 0;
    case U'。':
    case U'！':
    case U'？':
    case U'；':
    case U'\u2026':
      return kEndsSentence;
    default:
      return material_char_flags_plain(cp);
  }
}

namespace {

struct Positions {
  struct Tables {
    std::vector<std::uint8_t> flags;  // per character: kLettered, kEndsSentence
    // 32 bits each: a stored text is far below 4 GiB, and half the width
    // halves what the walk writes for every character.
    std::vector<std::uint32_t> utf16;
    std::vector<std::uint32_t> bytes;
    bool in_use = false;
  };
  static Tables& thread_tables() {
    thread_local Tables tables;
    return tables;
  }

  std::optional<Tables> own;  // only when the thread's tables are taken
  Tables* t;
  std::vector<std::uint8_t>& flags;
  std::vector<std::uint32_t>& utf16;
  std::vector<std::uint32_t>& bytes;
  std::size_t count = 0;  // characters of the text

  // `lines`, when given, gets the text's paragraph table from the same walk.
  explicit Positions(std::string_view text, ParagraphTable* lines = nullptr)
      : t(take_tables(own)), flags(t->flags), utf16(t->utf16), bytes(t->bytes) {
    // At most one character per byte: the tables only ever grow to that, so
    // a run's chapters after the longest one fill them without clearing, and
    // are filled through plain pointers; `count` says how much is this text.
    if (flags.size() < text.size()) flags.resize(text.size());
    if (utf16.size() < text.size() + 1) {
      utf16.resize(text.size() + 1);
      bytes.resize(text.size() + 1);
    }
    if (lines) {
      *lines = ParagraphTable{};
      // Sized once: a chapter has a line break every few dozen characters.
      const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      lines->line_starts.reserve(breaks + 1);
      lines->paragraph_lines.reserve(breaks + 1);
      lines->line_starts.push_back(0);
    }
    std::uint8_t* f = flags.data();
    std::uint32_t* u = utf16.data();
    std::uint32_t* b = bytes.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t n = 0;
    std::uint32_t units = 0;
    std::size_t line = 0;
    std::uint8_t line_flags = 0;  // the flags of the line so far, or-ed
    u[0] = 0;
    b[0] = 0;
    for (std::size_t pos = 0; pos < size; ++n) {
      const unsigned char b0 = p[pos];
      std::uint8_t flag;
      if (b0 < 0x80) {
        ++pos;
        ++units;
        flag = kAsciiFlags[b0];
        if (b0 == '\n' && lines) {
          if (line_flags & kLettered) lines->paragraph_lines.push_back(line);
          ++line;
          line_flags = 0;
          lines->line_starts.push_back(units);
        }
      } else if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && pos + 2 < size &&
                 (p[pos + 1] & 0xC0) == 0x80 && (p[pos + 2] & 0xC0) == 0x80) {
        // Three bytes past U+0FFF and no surrogate: one UTF-16 unit.
        const char32_t cp = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{p[pos + 1] & 0x3Fu} << 6) |
                            char32_t{p[pos + 2] & 0x3Fu};
        pos += 3;
        ++units;
        flag = material_char_flags(cp);
      } else {
        const char32_t cp = text::decode_utf8_fast(text, pos);
        units += static_cast<std::uint32_t>(text::utf16_units(cp));
        flag = material_char_flags(cp);
      }
      f[n] = flag;
      line_flags |= flag;
      u[n + 1] = units;
      b[n + 1] = static_cast<std::uint32_t>(pos);
    }
    count = n;
    if (lines) {
      if (line_flags & kLettered) lines->paragraph_lines.push_back(line);
      lines->length = units;
    }
  }
  ~Positions() {
    if (own) return;
    // One very long chapter does not keep its tables for the thread's life.
    if (flags.size() > kKeptTableChars) *t = Tables{};
    t->in_use = false;
  }
  Positions(const Positions&) = delete;
  Positions& operator=(const Positions&) = delete;

  static Tables* take_tables(std::optional<Tables>& own) {
    Tables& shared = thread_tables();
    if (!shared.in_use) {
      shared.in_use = true;
      return &shared;
    }
    return &own.emplace();
  }
  // The boundary at a UTF-16 offset, for offsets asked in ascending order:
  // callers pass boundaries, and anything else is taken to the next one.
  // Walking on from the last answer costs less than a search for each of a
  // chapter's many paragraphs.
  std::size_t index_from(std::size_t& cursor, std::uint64_t offset) const {
    while (cursor < count + 1 && utf16[cursor] < offset) ++cursor;
    return cursor;
  }
};

// The first range that ends after `a`, when it also holds [a, b). The list
// is in start order and disjoint, so its ends ascend.
template <class Range>
const Range* covering(const std::vector<Range>& list, std::uint64_t a, std::uint64_t b) {
  auto it = std::ranges::upper_bound(list, a, {}, [](const Range& r) { return r.end; });
  if (it == list.end() || it->start > a || it->end < b) return nullptr;
  return &*it;
}

bool has_letter_between(const Positions& pos, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (pos.flags[i] & kLettered) return true;
  return false;
}

// A summarised stretch waiting for its line.
struct PendingRun {
  std::string label;
  ChunkLineRange range;
};

char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_number(char* at, std::size_t n) { return std::to_chars(at, at + 20, n).ptr; }

// push_chunk_line of the line "[段a–b，片c–d] " + label (+ " | " + body) +
// "\n", written straight into its chunk instead of through a line of its
// own, as the material has a line per piece. `expected` is about how many bytes of material are
// still to come, so that a new chunk is sized once.
void push_material_line(std::vector<MaterialChunk>& chunks, const ChunkLineRange& r,
                        std::string_view label, std::optional<std::string_view> body,
                        std::size_t expected) {
  char head[128];
  char* at = put_text(head, "[段");
  at = put_number(at, r.first_paragraph);
  at = put_text(at, "–");
  at = put_number(at, r.last_paragraph);
  at = put_text(at, "，片");
  at = put_number(at, r.first_piece);
  at = put_text(at, "–");
  at = put_number(at, r.last_piece);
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
std::string mood_label(const ChapterMoodSpan& span) {
  return std::string(mood_name(span.mood)) + "/" + std::to_string(span.intensity);
}

// Marks the paragraphs whose line the loose line delta finds changed.
std::vector<bool> changed_paragraphs(std::string_view current,
                                     std::optional<std::string_view> earlier,
                                     const ParagraphTable& table) {
  std::vector<bool> changed(table.paragraph_count(), true);
  if (!earlier) return changed;
  const text::TextDelta delta = text::text_delta(*earlier, current, true);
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

// The material from the text's tables, whichever way they were made.
StructureMaterial material_from(std::string_view current, const Positions& pos,
                                std::optional<std::string_view> earlier,
                                const ParagraphTable& table,
                                const std::vector<ChapterStage>& stages, bool fixed,
                                std::span<const Utf16Range> unmarked_regions, bool backfill_due,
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
  Tables(std::string_view text, ParagraphTable* lines) : pos(text, lines) {}
  Positions pos;
};

ChapterWalk::ChapterWalk(std::string_view current)
    : text_(current), tables_(std::make_unique<Tables>(current, &table)) {}
ChapterWalk::~ChapterWalk() = default;

StructureMaterial build_structure_material(std::string_view current,
                                           std::optional<std::string_view> earlier,
                                           const ParagraphTable& table,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due, bool with_chunks) {
  const Positions pos(current);
  return material_from(current, pos, earlier, table, stages, fixed, unmarked_regions, backfill_due,
                       refresh_due, with_chunks);
}

StructureMaterial build_structure_material(const ChapterWalk& walk,
                                           std::optional<std::string_view> earlier,
                                           const std::vector<ChapterStage>& stages, bool fixed,
                                           std::span<const Utf16Range> unmarked_regions,
                                           bool backfill_due, bool refresh_due, bool with_chunks) {
  return material_from(walk.text_, walk.tables_->pos, earlier, walk.table, stages, fixed,
                       unmarked_regions, backfill_due, refresh_due, with_chunks);
}

namespace {

StructureMaterial material_from(std::string_view current, const Positions& pos,
                                std::optional<std::string_view> earlier,
                                const ParagraphTable& table,
                                const std::vector<ChapterStage>& stages, bool fixed,
                                std::span<const Utf16Range> unmarked_regions, bool backfill_due,
                                bool refresh_due, bool with_chunks) {
  StructureMaterial material;
  std::vector<MaterialChunk> chunks;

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
  const std::vector<Utf16Range> regions(unmarked_regions.begin(), unmarked_regions.end());

  std::vector<std::uint64_t> cuts;
  for (const auto* list : {&manual_spans, &auto_spans})
    for (const auto& span : *list) cuts.insert(cuts.end(), {span.start, span.end});
  for (const auto& r : regions) cuts.insert(cuts.end(), {r.start, r.end});
  if (fixed)
    for (const auto& s : stages) cuts.insert(cuts.end(), {s.start, s.end});
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const std::vector<bool> changed = changed_paragraphs(current, earlier, table);

  struct Piece {
    std::size_t paragraph;
    std::size_t from, to;  // character indices
    bool lettered;
    const ChapterStage* stage;
    std::size_t stage_index;
    const ChapterMoodSpan* manual;
    const ChapterMoodSpan* automatic;
    bool auto_shown;
  };
  // Most paragraphs are one piece or a few; the labels are only written with the lines.
  std::vector<Piece> pieces;
  pieces.reserve(table.paragraph_count() + table.paragraph_count() / 2);
  std::vector<std::string> labels;
  if (with_chunks) labels.reserve(pieces.capacity());

  std::vector<std::size_t> list;  // reused: the cuts of one paragraph
  std::size_t paragraph_cursor = 0;
  for (std::size_t k = 0; k < table.paragraph_count(); ++k) {
    const std::uint64_t s16 = table.paragraph_start(k);
    const std::uint64_t e16 = table.paragraph_end(k);
    const std::size_t s = pos.index_from(paragraph_cursor, s16);
    std::size_t cut_cursor = s;
    list.assign({s, 0});
    for (auto it = std::ranges::upper_bound(cuts, s16); it != cuts.end() && *it < e16; ++it)
      list.push_back(pos.index_from(cut_cursor, *it));
    // Without a span or stage inside, the sentence cuts below come in order.
    const bool cut_inside = list.size() > 2;
    // The next paragraph starts where this one ends.
    paragraph_cursor = std::max(cut_cursor, s);
    const std::size_t e = pos.index_from(paragraph_cursor, e16);
    list[1] = e;

    const std::uint8_t* flags = pos.flags.data();
    const std::uint32_t* bytes = pos.bytes.data();
    std::size_t last_letter_end = s;
    for (std::size_t i = e; i > s; --i)
      if (flags[i - 1] & kLettered) {
        last_letter_end = i;
        break;
      }
    std::size_t counted = 0;
    bool seen = false;
    for (std::size_t i = s; i < e; ++i) {
      counted += bytes[i + 1] - bytes[i];
      if (!(flags[i] & kLettered) && !seen) continue;
      if ((counted > kPieceBytesAbove || (flags[i] & kEndsSentence)) && i + 1 < last_letter_end) {
        list.push_back(i + 1);
        seen = false;
        counted = 0;
      } else {
        seen = true;
      }
    }
    if (cut_inside) {
      std::ranges::sort(list);
      list.erase(std::unique(list.begin(), list.end()), list.end());
    } else {
      // s, e, then the sentence cuts, each after s and before e.
      std::rotate(list.begin() + 1, list.begin() + 2, list.end());
      if (list.size() == 2 && list[0] == list[1]) list.pop_back();
    }

    for (std::size_t j = 0; j + 1 < list.size(); ++j) {
      Piece p{};
      p.paragraph = k;
      p.from = list[j];
      p.to = list[j + 1];
      pieces.push_back(p);
    }
  }

  // Kept with the run's plan for every chapter: sized once, not by doubling.
  material.pieces.reserve(pieces.size());
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    Piece& p = pieces[n];
    const std::uint64_t a = pos.utf16[p.from];
    const std::uint64_t b = pos.utf16[p.to];
    p.lettered = has_letter_between(pos, p.from, p.to);
    auto st = std::ranges::upper_bound(stages, a, {}, [](const ChapterStage& s) { return s.end; });
    if (st != stages.end() && st->start <= a && st->end >= b) {
      p.stage = &*st;
      p.stage_index = static_cast<std::size_t>(st - stages.begin());
    }
    p.manual = manual_spans.empty() ? nullptr : covering(manual_spans, a, b);
    p.automatic = auto_spans.empty() ? nullptr : covering(auto_spans, a, b);
    const bool in_region = !regions.empty() && covering(regions, a, b) != nullptr;
    const bool para_changed = changed[p.paragraph];

    const bool renewable = p.automatic && refresh_due && !p.automatic->manual.has_value() &&
                           !(p.automatic->reaction_version.value_or(0) > 0);
    bool marked;
    if (renewable)
      marked = !p.manual && p.lettered;
    else if (in_region)
      marked = false;
    else if (para_changed)
      marked = !p.manual && p.lettered;
    else
      marked = !p.manual && !p.automatic && p.lettered && backfill_due;
    // Hand-made zones without a title are not the model's to annotate.
    if (fixed && marked && !(p.stage && !p.stage->title.empty())) marked = false;
    if (renewable && marked) material.refresh_marked = true;
    p.auto_shown = p.automatic && !marked && (!para_changed || refresh_due);

    material.pieces.push_back(
        {pos.bytes[p.from], pos.bytes[p.to], a, b, marked, p.lettered && para_changed});
    if (!with_chunks) continue;
    std::string label;
    if (fixed && p.stage)
      label = "固定主区" + std::to_string(p.stage_index) + "《" + p.stage->title + "》 ";
    else if (!fixed && p.stage && !p.stage->title.empty())
      label = "原阶段《" + p.stage->title + "》 ";
    if (p.manual)
      label += "手工已固定 " + mood_label(*p.manual);
    else if (p.auto_shown)
      label += "原读者心理 " + mood_label(*p.automatic);
    else if (marked)
      label += "可标注";
    else
      label += "无标注，不划心理";
    labels.push_back(std::move(label));
  }

  if (with_chunks) {
    std::optional<PendingRun> pending;
    // Material still to come from piece n on: its text and a line head each.
    constexpr std::size_t kLineExtra = 48;
    const auto expected = [&](std::size_t n) {
      return n < pieces.size()
                 ? current.size() - material.pieces[n].byte_start + kLineExtra * (pieces.size() - n)
                 : kLineExtra;
    };
    const auto end_run = [&](std::size_t n) {
      if (!pending) return;
      push_material_line(chunks, pending->range, pending->label, std::nullopt, expected(n));
      pending.reset();
    };
    for (std::size_t n = 0; n < pieces.size(); ++n) {
      const Piece& p = pieces[n];
      const MaterialPiece& m = material.pieces[n];
      const ChunkLineRange range{n, n, p.paragraph, p.paragraph};
      if (m.marked || m.changed) {
        end_run(n);
        const std::string_view body = text::trim_white(
            current.substr(m.byte_start, static_cast<std::size_t>(m.byte_end - m.byte_start)));
        push_material_line(chunks, range, labels[n], body, expected(n));
      } else if (pending && pending->label == labels[n]) {
        pending->range.last_piece = n;
        pending->range.last_paragraph = p.paragraph;
      } else {
        end_run(n);
        pending = PendingRun{labels[n], range};
      }
    }
    end_run(pieces.size());
    material.chunks = std::make_shared<const std::vector<MaterialChunk>>(std::move(chunks));
  }

  material.kept_moods = manual_spans;
  for (std::size_t n = 0; n < pieces.size();) {
    if (!pieces[n].auto_shown) {
      ++n;
      continue;
    }
    const ChapterMoodSpan* span = pieces[n].automatic;
    ChapterMoodSpan kept = *span;
    kept.start = material.pieces[n].start;
    std::size_t last = n;
    while (last + 1 < pieces.size() && pieces[last + 1].auto_shown &&
           pieces[last + 1].automatic == span)
      ++last;
    kept.end = material.pieces[last].end;
    material.kept_moods.push_back(kept);
    n = last + 1;
  }
  std::ranges::stable_sort(material.kept_moods, {}, &ChapterMoodSpan::start);

  for (const auto& s : stages)
    if (!s.title.empty()) material.titled_stage_ends.push_back({s.title, s.end});
  return material;
}

}  // namespace

}  // namespace quillstead::ai::structure
