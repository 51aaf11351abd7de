// The frame checks and the plot-slot progress of a chapter; the section
// texts built on them are in frame_sections.cpp.
#include "context/frame_context.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "json/writer.h"
#include "text/word_count.h"

namespace quillstead::context {

// Both halves are views, so the caller's text must outlive them. In "a😀b" offset 3 is byte 5 (one
// unit and one byte for a, two units and four bytes for the emoji), giving "a😀" and "b"; offset 2
// falls inside the pair and fails.
std::expected<std::pair<std::string_view, std::string_view>, AppError> split_at_utf16(
    std::string_view text, text::Utf16Offset offset) {
  const auto at = text::byte_of_utf16(text, offset);
  if (!at) return std::unexpected(AppError::ai(std::string(kFrameEndChanged)));
  return std::pair{text.substr(0, at->value), text.substr(at->value)};
}

// Cuts at the end first and then at the start within that head, which works because both offsets
// count from the beginning of the text. For "abcdefg" with start 2 and end 5 the head is "abcde"
// and the answer "cde".
std::expected<std::string_view, AppError> stage_text(std::string_view text,
                                                     const ChapterStage& stage) {
  auto head = split_at_utf16(text, text::Utf16Offset{stage.end});
  if (!head) return std::unexpected(std::move(head.error()));
  // A reversed range is empty text, not an error, though its end has already been checked. Without
  // this line the start could lie past the head and fail the second split.
  if (stage.start > stage.end) return std::string_view{};
  auto cut = split_at_utf16(head->first, text::Utf16Offset{stage.start});
  if (!cut) return std::unexpected(std::move(cut.error()));
  return cut->second;
}

// Returns copies, so stage pointers later taken from this list are valid only while the list
// itself lives.
std::vector<ChapterStage> titled_stages(const ChapterContext& context) {
  std::vector<ChapterStage> titled;
  if (const auto& stages = context.chapter.stage_view.stages)
    for (const auto& stage : *stages)
      if (!text::is_blank(stage.title)) titled.push_back(stage);
  return titled;
}

namespace {

constexpr std::int64_t kMaxTargetChars = 20000;
constexpr std::int64_t kMaxPlanChars = 2000;

// Replaces the first "{0}", three bytes long; a pattern without it comes back unchanged.
std::string with_number(std::string_view pattern, std::int64_t n) {
  std::string out(pattern);
  const auto at = out.find("{0}");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(n));
  return out;
}

}  // namespace

// Works out the length still to write, caps it and derives the bounds from it. Target 3000 with
// 800 existing and no append leaves 2200, capped to 2000: low 1400, high 2500, max_tokens 7501 / 2
// + 120 = 3870.
std::expected<LengthPlan, AppError> plan_frame_length(std::int64_t target, std::int64_t existing,
                                                      std::optional<std::int64_t> append,
                                                      bool rewrite) {
  // A rewrite takes the target as its length with no later check, so this range test is what keeps
  // that length positive.
  if (target < 1 || target > kMaxTargetChars)
    return std::unexpected(AppError::ai(std::string(kInvalidTarget)));
  std::int64_t length = target;
  if (!rewrite) {
    if (append && target < *append)
      return std::unexpected(AppError::ai(std::string(kReserveTooLong)));
    // Reserved rows replace the subtraction altogether; otherwise a frame already longer than its
    // target is clamped to 0 and refused on the next line.
    length = append ? *append : std::max<std::int64_t>(target - existing, 0);
    if (length <= 0) return std::unexpected(AppError::ai(with_number(kTargetReached, existing)));
  }
  // The cap comes before the cast, so the 32-bit sums below cannot overflow. They round to nearest
  // for 70% and 125%, and up for the one and a half tokens per character.
  const auto t = static_cast<std::uint32_t>(std::min(length, kMaxPlanChars));
  LengthPlan plan;
  plan.low = (7 * t + 5) / 10;
  plan.target = t;
  plan.high = (5 * t + 2) / 4;
  plan.max_tokens = (3 * plan.high + 1) / 2 + 120;
  return plan;
}

const ChapterStage* stage_with_frame_id(const ChapterStage* stage, std::string_view frame_id) {
  return stage && stage->frame_id && *stage->frame_id == frame_id ? stage : nullptr;
}

AppError frame_changed_failure() { return AppError::ai(std::string(kFrameChanged)); }

// The sign is tested before the cast, since a negative position would turn into a huge index.
std::optional<std::size_t> frame_note_position(const frame_notes::FrameNote& note) {
  if (!note.position || *note.position < 0) return std::nullopt;
  return static_cast<std::size_t>(*note.position);
}

// Changes `here` alone: it may end up empty, and `current`, `next` and `earlier` stay as they
// were.
void keep_telling(ChapterPlacement& placement, std::string_view telling_id) {
  std::erase_if(placement.here, [&](const weave::Occurrence& t) { return t.id != telling_id; });
}

const weave::Fact& find_fact(const std::vector<weave::Fact>& events, std::string_view id) {
  static const weave::Fact kNoEvent;
  const auto* event = lookup_fact(events, id);
  return event ? *event : kNoEvent;
}

ContextEntry make_entry(std::string head, std::string_view detail) {
  return {std::move(head), std::string(text::trim_white(detail))};
}

// Keys are compared as plain strings with those held by stages, anchors and requests, so the form
// must stay exact, with no space after the comma: ["t1","s2"]. Quoting the ids keeps a comma or
// quote inside one from making two pairs look alike.
std::string slot_key(std::string_view telling_id, std::string_view slot_id) {
  std::string key = "[";
  json::append_json_string(key, telling_id);
  key += ',';
  json::append_json_string(key, slot_id);
  key += ']';
  return key;
}

// With stages A (keyed to s2), B and C (no key), slots s1, s2, s3 get B, A, C, and a fourth slot
// gets null. A stage keyed to some other slot or telling is skipped and not used as a filler.
std::vector<const ChapterStage*> match_slots_to_stages(std::string_view telling_id,
                                                       const std::vector<weave::PlotSlot>& slots,
                                                       const std::vector<ChapterStage>& stages) {
  std::unordered_map<std::string_view, const ChapterStage*> keyed;
  for (const auto& stage : stages)
    if (stage.slot_key) keyed[*stage.slot_key] = &stage;
  std::vector<const ChapterStage*> matched;
  matched.reserve(slots.size());
  std::size_t free_at = 0;  // stages before it are keyed or already handed out
  for (const auto& slot : slots) {
    const auto it = keyed.find(slot_key(telling_id, slot.id));
    if (it != keyed.end()) {
      matched.push_back(it->second);
      continue;
    }
    while (free_at < stages.size() && stages[free_at].slot_key) ++free_at;
    matched.push_back(free_at < stages.size() ? &stages[free_at++] : nullptr);
  }
  return matched;
}

// A null stage or an empty or reversed range is not written. A stage without a collapsed flag
// counts as open, and an open one is judged by its offsets alone, without reading the text.
bool slot_written(const ChapterStage* stage, std::string_view chapter_text) {
  if (!stage || stage->start >= stage->end) return false;
  if (!stage->collapsed.value_or(false)) return true;
  const auto body = stage_text(chapter_text, *stage);
  return body && text::count_visible_chars(*body) > 0;
}

namespace {

// The slot keys one request judges its slots by, looked up by hash.
class DoneRule {
 public:
  // The sets hold views into `anchor` and `completed`, so both must outlive the rule.
  DoneRule(const std::optional<Anchor>& anchor, const std::vector<std::string>& completed)
      : anchored_(anchor.has_value()), completed_(completed.begin(), completed.end()) {
    if (!anchor) return;
    done_.insert(anchor->done_slots.begin(), anchor->done_slots.end());
    undone_.insert(anchor->undone_slots.begin(), anchor->undone_slots.end());
  }

  // The order decides conflicts: a key in both `completed` and the undone slots is done, while one
  // in the undone slots stays undone even if written or also listed as done.
  bool done(std::string_view key, bool written) const {
    if (completed_.contains(key)) return true;
    if (!anchored_) return written;
    if (undone_.contains(key)) return false;
    return written || done_.contains(key);
  }

 private:
  bool anchored_;
  std::unordered_set<std::string_view> completed_, done_, undone_;
};

}  // namespace

bool slot_done(const std::optional<Anchor>& anchor, const std::vector<std::string>& completed,
               std::string_view key, bool written) {
  return DoneRule(anchor, completed).done(key, written);
}

std::vector<bool> slots_done(const std::optional<Anchor>& anchor,
                             const std::vector<std::string>& completed, std::string_view telling_id,
                             const std::vector<weave::PlotSlot>& slots,
                             const std::vector<const ChapterStage*>& matched,
                             std::string_view chapter_text) {
  // Built once for the whole list, where slot_done rebuilds its sets on each call.
  const DoneRule rule(anchor, completed);
  std::vector<bool> done;
  done.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // A slot beyond the end of `matched` is treated as having no stage; it can still be done
    // through `completed` or the anchor.
    const auto* stage = i < matched.size() ? matched[i] : nullptr;
    done.push_back(rule.done(slot_key(telling_id, slots[i].id), slot_written(stage, chapter_text)));
  }
  return done;
}

// The three lists share one index per slot and are filled in order, as each step needs the one
// before. The stage pointers lead into `stages`, which must outlive the answer.
SlotProgress slot_progress(const weave::Fact& event, const weave::Occurrence& telling,
                           const std::vector<ChapterStage>& stages,
                           const std::optional<Anchor>& anchor,
                           const std::vector<std::string>& completed,
                           std::string_view chapter_text) {
  SlotProgress progress;
  progress.slots = slots_of_telling(event, telling);
  progress.stages = match_slots_to_stages(telling.id, progress.slots, stages);
  progress.done =
      slots_done(anchor, completed, telling.id, progress.slots, progress.stages, chapter_text);
  return progress;
}

// A frame match wins even when its slot is done, and compares stages by value, so `frame` need not
// point into the same list. With done flags {true, false, false} and no frame match, a drawn
// anchor on the third slot gives 2, and no anchor gives 1.
std::optional<std::size_t> current_slot(const SlotProgress& progress, const ChapterStage* frame,
                                        const std::optional<Anchor>& anchor,
                                        std::string_view telling_id) {
  const auto count = progress.slots.size();
  if (frame)
    for (std::size_t i = 0; i < count; ++i)
      if (progress.stages[i] && ai::structure::stages_equal(*progress.stages[i], *frame)) return i;
  if (anchor && !anchor->author && anchor->occurrence_id == telling_id && anchor->slot_id)
    for (std::size_t i = 0; i < count; ++i)
      if (progress.slots[i].id == *anchor->slot_id && !progress.done[i]) return i;
  for (std::size_t i = 0; i < count; ++i)
    if (!progress.done[i]) return i;
  return std::nullopt;
}

std::expected<std::size_t, AppError> slot_by_id(const std::vector<weave::PlotSlot>& slots,
                                                std::string_view slot_id) {
  const auto it = std::ranges::find(slots, slot_id, &weave::PlotSlot::id);
  if (it == slots.end()) return std::unexpected(slot_changed_failure());
  return static_cast<std::size_t>(it - slots.begin());
}

AppError slot_changed_failure() { return AppError::ai(std::string(kSlotChanged)); }

// No current telling is a success holding an empty optional, and a requested slot is then not
// looked at. The answer borrows its event from `context` and its stages from `stages`, so both
// must outlive it.
std::expected<std::optional<CurrentTelling>, AppError> current_telling(
    const ChapterContext& context, const ChapterPlacement& placement,
    const std::vector<ChapterStage>& stages, std::string_view chapter_text,
    const std::vector<std::string>& completed, const ChapterStage* frame,
    const std::optional<std::string>& requested_slot) {
  if (!placement.current) return std::optional<CurrentTelling>{};
  CurrentTelling current;
  current.telling = *placement.current;
  current.event = &find_fact(context.weave.facts, current.telling.fact_id);
  current.progress = slot_progress(*current.event, current.telling, stages, context.anchor,
                                   completed, chapter_text);
  if (requested_slot) {
    // A requested slot is taken even if it is already done; an unknown one fails the whole call
    // and does not fall back to current_slot.
    auto at = slot_by_id(current.progress.slots, *requested_slot);
    if (!at) return std::unexpected(std::move(at.error()));
    current.slot = *at;
  } else {
    current.slot = current_slot(current.progress, frame, context.anchor, current.telling.id);
  }
  return std::optional{std::move(current)};
}

}  // namespace quillstead::context
