/*
 * Decides whether a chapter's structure or reader moods need a new analysis and prepares what the
 * requests will read. The current text is compared with the text of the last analysis, or with a
 * newer ignored text, and a chapter with nothing due yields no input. Otherwise the stored stages
 * are carried onto the text, its paragraphs are walked, and the resulting pieces are marked and
 * grouped into batches. Writing the chunks and batches, or the walk itself, can be put off: the
 * input then keeps what is needed to repeat the same steps later. Ranges are UTF-16 offsets into
 * the text with normalised newlines, while pieces also hold byte offsets into that same text.
 */
#include "structure/structure_input.h"

#include <algorithm>

#include "analysis/change_status.h"
#include "json/writer.h"
#include "structure/reanchor.h"
#include "text/text_delta.h"
#include "text/utf8.h"

namespace quillstead::ai::structure {
namespace {

// One mood request carries at most this many pieces and this weight.
constexpr std::size_t kBatchPieces = 20;
// The comparison is strict, so 4200 is the heaviest total at which a further piece still joins a
// batch.
constexpr std::size_t kBatchWeightBelow = 4201;
constexpr std::size_t kPieceWeightExtra = 30;

// A missing baseline counts as different text, which makes a chapter that was never analysed due.
bool same_text(const std::optional<std::string>& baseline, std::string_view content) {
  return baseline && ai::same_letters_and_digits(content, *baseline);
}

// What the stored structure still says on the current text.
struct CurrentStages {
  // An empty list is not the same as none: the caller treats the former as stages that were
  // placed.
  std::optional<std::vector<ChapterStage>> stages;  // none: no stored structure or no carry
  bool skip = false;
};

// Chooses how stored stages reach the current text. They are reanchored when the structure is
// about to be analysed again or was made by hand, and otherwise moved through the text delta.
// `has_stored` must be tested first, because the later branches dereference the stored text and
// stages without a check.
CurrentStages current_stages(const StructureRow& row, bool has_stored, bool primary_due,
                             std::string_view content, std::string_view normalized) {
  if (!has_stored) return {std::nullopt, row.manual};
  if (primary_due || row.manual) {
    auto carried = reanchor_stages(*row.source_text, content, *row.stages_json, row.manual);
    // A hand-made structure that no longer fits is never replaced by an analysis.
    if (!carried) return {std::nullopt, row.manual};
    return {std::move(carried), false};
  }
  // The stage offsets are read against the normalised source, so both sides of the delta must be
  // normalised as well.
  const std::string source = normalize_newlines(*row.source_text);
  auto parsed = parse_chapter_stages(source, *row.stages_json);
  // Stages that cannot be parsed count as absent but do not skip the chapter, since this branch is
  // reached for automatic structures alone.
  if (!parsed) return {};
  return {carry_stages_through_delta(source, normalized, *parsed, true), false};
}

// The ranges of `content` that are unchanged since `earlier`: the matched
// runs of the character diff, else what lies outside the line delta's
// changed regions.
std::vector<Utf16Range> unchanged_ranges(std::string_view earlier, std::string_view content) {
  // The result is in text order and without overlaps, as `intersect` requires. The line delta is
  // coarser and is the fallback for when the character diff returns nothing.
  std::vector<Utf16Range> out;
  if (auto runs = diff_text_chars(earlier, content)) {
    // Character indices to UTF-16 offsets of the content in one pass.
    std::vector<std::uint64_t> utf16{0};
    // The table has one entry more than the text has characters, so a run that ends at the end of
    // the text still finds its offset. For "a😀b" it is 0, 1, 3, 4, and a run over characters 1 to
    // 3 becomes the range 1 to 4.
    for (std::size_t pos = 0; pos < content.size();)
      utf16.push_back(utf16.back() + text::utf16_units(text::decode_utf8(content, pos)));
    // A matched run is equally long on both sides, so its end in the new text is its new start
    // plus its old length.
    for (const auto& r : *runs)
      out.push_back({utf16[r.new_start], utf16[r.new_start + (r.old_end - r.old_start)]});
    return out;
  }
  const text::TextDelta delta = text::text_delta(earlier, content, true);
  const auto utf16_at = [&](std::size_t byte) {
    // Region ends are line boundaries of the content, so always characters.
    return text::utf16_of_byte(content, {byte}).value_or(text::Utf16Offset{}).value;
  };
  // Collects the stretches between changed regions. With 10 bytes of ASCII and a change at 3 to 5,
  // the ranges are 0 to 3 and 5 to 10.
  std::size_t from = 0;
  for (const auto& region : delta.new_changed) {
    if (region.start.value > from) out.push_back({utf16_at(from), utf16_at(region.start.value)});
    from = region.end.value;
  }
  if (from < content.size()) out.push_back({utf16_at(from), utf16_at(content.size())});
  return out;
}

// Walks both lists once, so each must be sorted and free of overlaps. For {0,10} against {2,4} and
// {8,12} it gives {2,4} and {8,10}.
std::vector<Utf16Range> intersect(const std::vector<Utf16Range>& a,
                                  const std::vector<Utf16Range>& b) {
  std::vector<Utf16Range> out;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const std::uint64_t lo = std::max(a[i].start, b[j].start);
    const std::uint64_t hi = std::min(a[i].end, b[j].end);
    if (lo < hi) out.push_back({lo, hi});
    // The range that ends first can meet nothing further and is passed. On equal ends `b`
    // advances, and the used-up range of `a` then yields empty overlaps, which the test above
    // drops.
    if (a[i].end < b[j].end)
      ++i;
    else
      ++j;
  }
  return out;
}

// Where the last mood analysis left no mood, carried onto the content and
// kept only where the content is unchanged since `earlier`.
std::vector<Utf16Range> unmarked_regions(const StructureRow& row, std::string_view normalized,
                                         const std::optional<std::string>& earlier) {
  const std::string source = normalize_newlines(*row.source_text);
  const auto parsed = parse_chapter_stages(source, *row.stages_json);
  if (!parsed) return {};
  // The gaps are held as mood spans because `carry_spans_onto` moves spans of that type.
  std::vector<ChapterMoodSpan> gaps;
  std::uint64_t cursor = 0;
  const auto add_gap = [&](std::uint64_t from, std::uint64_t to) {
    ChapterMoodSpan gap;
    gap.start = from;
    gap.end = to;
    gaps.push_back(gap);
  };
  // The cursor runs across stage borders, so a gap may reach from one stage into the next. With a
  // length of 100 and moods at 10 to 30 and 30 to 60, the gaps are 0 to 10 and 60 to 100.
  for (const auto& stage : *parsed) {
    for (const auto& span : stage.moods) {
      if (span.start > cursor) add_gap(cursor, span.start);
      cursor = span.end;
    }
  }
  const std::uint64_t length = text::utf16_length(source);
  if (cursor < length) add_gap(cursor, length);

  if (source != normalized) {
    auto carried = carry_spans_onto(source, normalized, gaps);
    // Gaps that cannot be placed on the new text are given up as a whole, leaving no region.
    if (!carried) return {};
    gaps = std::move(*carried);
  }
  // Sorting comes before merging, because the loop compares a gap with the last merged range
  // alone. Touching gaps join too: 0 to 5 and 5 to 9 become 0 to 9. `intersect` relies on this
  // order.
  std::ranges::stable_sort(gaps, {}, &ChapterMoodSpan::start);
  std::vector<Utf16Range> merged;
  for (const auto& g : gaps) {
    if (!merged.empty() && g.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, g.end);
    else
      merged.push_back({g.start, g.end});
  }
  // Text edited since the earlier reading is no longer what the analysis
  // left without a mood, also when that reading was of the stored text.
  if (earlier && *earlier != normalized)
    return intersect(merged, unchanged_ranges(*earlier, normalized));
  return merged;
}

// Marked pieces in order; a batch takes at most 20 pieces and a weight (the
// trimmed text as a JSON string, plus 30 a piece) below 4201.
std::vector<std::vector<std::size_t>> mood_batches(const StructureMaterial& material,
                                                   std::string_view normalized) {
  // Fills batches greedily and never returns to an earlier one. Weights of 3000, 1500 and 2000
  // give two batches: 4500 is too heavy for the first, then 1500 and 2000 share the second. The
  // batches hold indices into `material.pieces`, not positions among the marked pieces.
  std::vector<std::vector<std::size_t>> batches;
  std::size_t weight = 0;
  for (std::size_t n = 0; n < material.pieces.size(); ++n) {
    const MaterialPiece& p = material.pieces[n];
    if (!p.marked) continue;
    // The byte offsets fit only the text the material was built from, so `normalized` must be that
    // same text.
    const std::string_view body = text::trim_white(
        normalized.substr(p.byte_start, static_cast<std::size_t>(p.byte_end - p.byte_start)));
    const std::size_t w = json::json_string_size(body) + kPieceWeightExtra;
    if (!batches.empty() && batches.back().size() < kBatchPieces &&
        weight + w < kBatchWeightBelow) {
      batches.back().push_back(n);
      weight += w;
    } else {
      // A piece that is too heavy by itself still gets a batch of its own, so no marked piece is
      // left out.
      batches.push_back({n});
      weight = w;
    }
  }
  return batches;
}

// Reads the `changed` flag and not `marked`, which belongs to the moods. This is why the same
// material can serve both requests.
PrimaryInput primary_input(const StructureMaterial& material) {
  PrimaryInput primary;
  primary.chunks = material.chunks;
  primary.changed_ranges.reserve(static_cast<std::size_t>(
      std::ranges::count_if(material.pieces, [](const MaterialPiece& p) { return p.changed; })));
  for (const auto& p : material.pieces)
    if (p.changed) primary.changed_ranges.push_back({p.start, p.end});
  return primary;
}

std::size_t marked_count(const StructureMaterial& material) {
  return static_cast<std::size_t>(
      std::ranges::count_if(material.pieces, [](const MaterialPiece& p) { return p.marked; }));
}

// None stays none, so "no earlier text" remains distinct from an earlier text that is empty.
std::optional<std::string> normalized_copy(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return normalize_newlines(*text);
}

// The view borrows from its argument, which must outlive every use of it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The chapter and its row's bookkeeping, as every input holds them.
void take_chapter(StructureInput& input, std::int64_t chapter_id, std::string title,
                  text::SharedText shared, const StructureRow& row, const IgnoreRecord& ignore,
                  MoodMode mood_mode) {
  // Takes over the title and the shared text, so callers run it as their last step, after
  // everything that reads the content.
  input.title = std::move(title);
  input.content = std::move(shared);
  input.chapter_id = chapter_id;
  input.ignore_generation = ignore.generation;
  input.edit_version = row.edit_version;
  input.manual = row.manual;
  input.mood_refresh_pending = row.mood_refresh_pending;
  input.mood_mode = mood_mode;
}

}  // namespace

std::optional<StructureInput> build_structure_input(std::int64_t chapter_id, std::string title,
                                                    text::SharedText shared, StructureRow row,
                                                    IgnoreRecord ignore, bool structure_wanted,
                                                    MoodMode mood_mode, bool defer_material) {
  return build_structure_input(chapter_id, std::move(title), std::move(shared), std::move(row),
                               std::move(ignore), structure_wanted, mood_mode,
                               defer_material ? Deferral::Material : Deferral::None);
}

std::optional<StructureInput> build_structure_input(std::int64_t chapter_id, std::string title,
                                                    text::SharedText shared, StructureRow row,
                                                    IgnoreRecord ignore, bool structure_wanted,
                                                    MoodMode mood_mode, Deferral deferral) {
  const bool defer_material = deferral != Deferral::None;
  const std::string& content = shared.str();
  // What is due, judged on letters and digits alone.
  if (ignore.source_text && ai::same_letters_and_digits(content, *ignore.source_text))
    return std::nullopt;
  // An ignored text replaces an analysis as the baseline when its generation is strictly higher.
  // With an ignore at generation 3, a structure at 2 and moods at 3, the structure is compared
  // with the ignored text and the moods with their own analysis.
  const auto ignore_newer = [&](std::int64_t generation) {
    return ignore.source_text && ignore.generation > generation;
  };
  const std::optional<std::string>& primary_baseline = ignore_newer(row.primary_ignore_generation)
                                                           ? ignore.source_text
                                                           : row.primary_analysis_source;
  const std::optional<std::string>& mood_baseline =
      ignore_newer(row.ignore_generation) ? ignore.source_text : row.analysis_source;
  // A hand-made structure is never due here, though its moods still can be.
  const bool primary_due = structure_wanted && !row.manual && !same_text(primary_baseline, content);
  bool backfill_due = false;
  bool moods_due = false;
  bool refresh_due = false;
  if (mood_mode != MoodMode::Off) {
    // A backfill makes the moods due even on unchanged text. It gives way to a pending refresh and
    // to any ignore record, whatever that record's generation.
    backfill_due = row.mood_backfill && !row.mood_refresh_pending && !ignore.source_text;
    moods_due = backfill_due || !same_text(mood_baseline, content);
    refresh_due =
        mood_mode == MoodMode::MoodsWithRefresh && row.mood_refresh_pending && !ignore.source_text;
  }
  if (!primary_due && !moods_due && !refresh_due) return std::nullopt;

  // The text "null" counts as nothing stored. When this holds, both optionals have a value, which
  // the later dereferences depend on.
  const bool has_stored =
      row.source_text && row.stages_json && text::trim_white(*row.stages_json) != "null";
  // Nothing stored and nothing earlier: every paragraph is changed and every
  // piece with a letter or digit marked, so the request sends as soon as the
  // text has one; no old mood can be marked for renewal.
  if (deferral == Deferral::Walk && !has_stored && !(primary_due && primary_baseline) &&
      !((moods_due || refresh_due) && mood_baseline)) {
    // No paragraph without a letter or digit; a hand-made structure that
    // was never stored has nothing to show.
    if (row.manual || !text::has_letter_or_digit(content)) return std::nullopt;
    if (!moods_due && !primary_due) return std::nullopt;
    // This input leaves with no paragraphs, length or stages and with both settled flags false;
    // `complete_walk` supplies the paragraphs and the length.
    StructureInput input;
    DeferredMaterial deferred;
    deferred.walk = true;
    deferred.backfill_due = backfill_due;
    deferred.refresh_due = refresh_due;
    if (moods_due) {
      input.mood.emplace();
      input.mood->sends = true;
    }
    if (primary_due) {
      input.primary.emplace();
      // The earlier texts need no comparison here: whichever of the two analyses is due has no
      // baseline on this path.
      deferred.reuse = input.mood && !backfill_due && !row.mood_refresh_pending;
    }
    input.deferred = std::move(deferred);
    take_chapter(input, chapter_id, std::move(title), std::move(shared), row, ignore, mood_mode);
    return input;
  }

  // Most chapters hold no carriage return: their content is already normalised.
  std::string normalized_copy_of_content;
  // The view points either into the shared text or into the local copy, so both must stay in place
  // while the walk and the materials are built.
  std::string_view normalized = content;
  if (content.find('\r') != std::string::npos) {
    normalized_copy_of_content = normalize_newlines(content);
    normalized = normalized_copy_of_content;
  }
  // The paragraphs and the materials' character tables come from one walk.
  ChapterWalk walk(normalized);
  ParagraphTable& table = walk.table;
  if (table.paragraph_count() == 0) return std::nullopt;

  CurrentStages current = current_stages(row, has_stored, primary_due, content, normalized);
  // A hand-made structure that cannot be placed stops the whole chapter, its moods included.
  if (current.skip) return std::nullopt;
  const bool placed = current.stages.has_value();
  std::vector<ChapterStage> stages =
      placed ? std::move(*current.stages) : std::vector<ChapterStage>{};

  StructureInput input;
  // The test for an empty list is needed because `all_of` is true on one, which would call a
  // structure without stages settled.
  input.structure_settled =
      placed && !stages.empty() &&
      std::ranges::all_of(stages, [](const ChapterStage& s) { return !s.title.empty(); }) &&
      row.primary_analysis_source && !row.primary_retry;
  input.moods_settled = placed && !mood_coverage_has_gap(normalized, stages, row.manual) &&
                        row.analysis_source && !row.mood_retry && !row.mood_backfill &&
                        !row.mood_refresh_pending;

  DeferredMaterial deferred;
  std::optional<std::string> mood_earlier;
  if (moods_due || refresh_due) {
    // A refresh without a baseline compares with the text of the stored structure, so edits made
    // since then still show as changes.
    const auto& earlier =
        !mood_baseline && refresh_due && has_stored ? row.source_text : mood_baseline;
    mood_earlier = normalized_copy(earlier);
    std::vector<Utf16Range> regions;
    // The regions depend on the pending flag, not on whether the refresh is due, so they are also
    // gathered when the mode leaves old moods alone.
    if (has_stored && row.mood_refresh_pending)
      regions = unmarked_regions(row, normalized, mood_earlier);
    StructureMaterial material =
        build_structure_material(walk, view_of(mood_earlier), stages, row.manual, regions,
                                 backfill_due, refresh_due, !defer_material);
    // Due moods keep their input even if no piece is marked, and `sends` is then false. A refresh
    // alone counts only if it marked something.
    if (moods_due || material.refresh_marked) {
      const std::size_t marked = marked_count(material);
      auto batches = defer_material ? std::vector<std::vector<std::size_t>>{}
                                    : mood_batches(material, normalized);
      // The count and the batches are read from the material before it is moved away.
      input.mood = MoodInput{std::move(material), std::move(batches), marked, marked > 0};
    }
    // A refresh that marked nothing leaves nothing to do unless the structure is due as well.
    if (!input.mood && !primary_due) return std::nullopt;
    if (defer_material) {
      deferred.regions = std::move(regions);
      deferred.backfill_due = backfill_due;
      deferred.refresh_due = refresh_due;
    }
  }

  if (primary_due) {
    std::optional<std::string> primary_earlier = normalized_copy(primary_baseline);
    // Under these conditions both materials would be built from the same arguments: without a
    // pending refresh there are no regions and no refresh, and a due structure is never hand-made.
    // One material then serves both.
    const bool reuse =
        input.mood && !backfill_due && !row.mood_refresh_pending && primary_earlier == mood_earlier;
    if (reuse) {
      input.primary = primary_input(input.mood->material);
    } else {
      // The structure's own material takes no regions, backfill or refresh, since those affect
      // moods alone.
      input.primary = primary_input(build_structure_material(
          walk, view_of(primary_earlier), stages, false, {}, false, false, !defer_material));
      if (defer_material) deferred.primary_earlier = std::move(primary_earlier);
    }
    deferred.reuse = reuse;
  }
  if (defer_material) {
    if (input.mood) deferred.mood_earlier = std::move(mood_earlier);
    input.deferred = std::move(deferred);
  }

  // The length is read before the table is moved out of the walk. No material may be built from
  // the walk after that.
  input.length = table.length;
  input.paragraphs = std::move(table);
  input.stages = std::move(stages);
  take_chapter(input, chapter_id, std::move(title), std::move(shared), row, ignore, mood_mode);
  return input;
}

namespace {

// The materials of an input whose walk waited, as an input built whole gets
// them: nothing earlier, no stages, no regions.
struct WalkedMaterials {
  std::optional<StructureMaterial> mood;
  std::optional<StructureMaterial> primary;  // none when it reads the moods' material
};

// Shared by completion and `sent_ranges`, so both get the same pieces. If the structure is due and
// `primary` is none, `mood` is present, because reuse also requires the moods.
WalkedMaterials walked_materials(const ChapterWalk& walk, const StructureInput& input,
                                 const DeferredMaterial& d, bool with_chunks) {
  WalkedMaterials out;
  if (input.mood)
    out.mood = build_structure_material(walk, std::nullopt, input.stages, input.manual, {},
                                        d.backfill_due, d.refresh_due, with_chunks);
  if (input.primary && !(d.reuse && input.mood))
    out.primary = build_structure_material(walk, std::nullopt, input.stages, false, {}, false,
                                           false, with_chunks);
  return out;
}

// The result may point into `copy`, so the caller must keep that string alive as long as the view.
std::string_view normalized_of(const StructureInput& input, std::string& copy) {
  if (input.content.find('\r') == std::string::npos) return input.content;
  copy = normalize_newlines(input.content.str());
  return copy;
}

// Redoes from the text what an undeferred build does, and replaces the provisional `sends` with
// the real count.
void complete_walk(StructureInput& input, const DeferredMaterial& d) {
  std::string copy;
  const std::string_view normalized = normalized_of(input, copy);
  ChapterWalk walk(normalized);
  WalkedMaterials m = walked_materials(walk, input, d, true);
  if (input.mood) {
    input.mood->material = std::move(*m.mood);
    input.mood->marked_pieces = marked_count(input.mood->material);
    input.mood->sends = input.mood->marked_pieces > 0;
    input.mood->mood_batches = mood_batches(input.mood->material, normalized);
  }
  // The mood material has already moved into the input, so a shared one is read from there and not
  // from `m`.
  if (input.primary) input.primary = primary_input(m.primary ? *m.primary : input.mood->material);
  input.length = walk.table.length;
  input.paragraphs = std::move(walk.table);
}

}  // namespace

// The deferred data is taken out and cleared first, which makes a second call do nothing.
void complete_structure_input(StructureInput& input) {
  if (!input.deferred) return;
  DeferredMaterial d = std::move(*input.deferred);
  input.deferred.reset();
  if (d.walk) {
    complete_walk(input, d);
    return;
  }
  std::string normalized_copy_of_content;
  const std::string_view normalized = normalized_of(input, normalized_copy_of_content);
  if (input.mood) {
    // The paragraphs were kept from the first build, so the text is not walked again. The marked
    // count and `sends` from that build stay as they are.
    input.mood->material = build_structure_material(normalized, view_of(d.mood_earlier),
                                                    input.paragraphs, input.stages, input.manual,
                                                    d.regions, d.backfill_due, d.refresh_due);
    input.mood->mood_batches = mood_batches(input.mood->material, normalized);
  }
  // The chunks alone are replaced, because the changed ranges were already filled when the input
  // was built. The moods come first, since a reusing structure copies their chunks.
  if (input.primary) {
    input.primary->chunks =
        d.reuse && input.mood
            ? input.mood->material.chunks
            : build_structure_material(normalized, view_of(d.primary_earlier), input.paragraphs,
                                       input.stages, false, {}, false, false)
                  .chunks;
  }
}

// The two lists are joined but not merged, so a piece that is both changed and marked appears
// twice.
std::vector<Utf16Range> sent_ranges(const StructureInput& input) {
  std::vector<Utf16Range> out;
  const auto add = [&](const std::vector<Utf16Range>* primary, const StructureMaterial* mood) {
    if (primary) out.insert(out.end(), primary->begin(), primary->end());
    if (mood)
      for (const auto& piece : mood->pieces)
        if (piece.marked) out.push_back({piece.start, piece.end});
  };
  if (!input.deferred || !input.deferred->walk) {
    add(input.primary ? &input.primary->changed_ranges : nullptr,
        input.mood ? &input.mood->material : nullptr);
    return out;
  }
  // The input is const and stays deferred: this walk is thrown away afterwards, and no chunks are
  // written for it.
  std::string copy;
  const ChapterWalk walk(normalized_of(input, copy));
  const WalkedMaterials m = walked_materials(walk, input, *input.deferred, false);
  std::optional<PrimaryInput> primary;
  if (input.primary) primary = primary_input(m.primary ? *m.primary : *m.mood);
  add(primary ? &primary->changed_ranges : nullptr, m.mood ? &*m.mood : nullptr);
  return out;
}

}  // namespace quillstead::ai::structure
