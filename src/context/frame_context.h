// What the continuation prompt says about the frame being written and the
// weave slots of its chapter: the frame checks (split point, frame stage,
// length plan), which stage writes each plot slot and which slots are done,
// and the texts of the chapter-progress, goal, recap, neighbouring-stage and
// reader-mood sections. Stage offsets count UTF-16 units of the chapter's
// newline-normalised text, which the caller supplies. Only the recap reads
// the book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/chapter_context.h"
#include "context/continue_prompt.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "frame_notes/frame_notes.h"
#include "structure/stages.h"
#include "text/utf8.h"
#include "weave/document.h"

namespace quillstead::context {

using ai::structure::ChapterStage;

inline constexpr std::string_view kFrameEndChanged = "框架末尾已有变化，请重新续写。";
inline constexpr std::string_view kInvalidTarget = "框架目标总长无效。";
inline constexpr std::string_view kReserveTooLong = "预留行的续写长度超过框架容量。";
inline constexpr std::string_view kTargetReached = "已有 {0} 字，已达目标总长，请确认是否重写。";
inline constexpr std::string_view kFrameChanged = "要重写的框架已变化，请重新选择。";
inline constexpr std::string_view kSlotChanged = "这个情节槽已更改，请重新选择。";
inline constexpr std::string_view kNoTellingGoal = "根据前文与设定衔接";

// ---- Frame checks ----

// The text before and after `offset`, both slices of `text`. An offset
// inside a surrogate pair or past the end fails with kFrameEndChanged.
std::expected<std::pair<std::string_view, std::string_view>, AppError> split_at_utf16(
    std::string_view text, text::Utf16Offset offset);

// The chapter text between the stage's offsets; fails as split_at_utf16.
std::expected<std::string_view, AppError> stage_text(std::string_view text,
                                                     const ChapterStage& stage);

// The chapter's stages whose title is not blank, in order; none without a structure.
std::vector<ChapterStage> titled_stages(const ChapterContext& context);

// Visible characters to write, and the model's completion limit.
struct LengthPlan {
  std::uint32_t low = 0;
  std::uint32_t target = 0;
  std::uint32_t high = 0;
  std::uint32_t max_tokens = 0;
  friend bool operator==(const LengthPlan&, const LengthPlan&) = default;
};

// The plan of the frame-detail mode, which writes plot points, not prose.
inline constexpr LengthPlan kPlotPointsPlan{3, 4, 6, 400};

// `target` total characters of the frame, `existing` visible characters
// already in it, `append` the reserved rows' characters. Fails with
// kInvalidTarget, kReserveTooLong or kTargetReached (W filled in).
std::expected<LengthPlan, AppError> plan_frame_length(std::int64_t target, std::int64_t existing,
                                                      std::optional<std::int64_t> append,
                                                      bool rewrite);

// The stage itself when it carries `frame_id`, else none (also for none).
const ChapterStage* stage_with_frame_id(const ChapterStage* stage, std::string_view frame_id);
AppError frame_changed_failure();  // kFrameChanged

// The stage a planned frame is to be inserted before; none for a frame note
// without a position.
std::optional<std::size_t> frame_note_position(const frame_notes::FrameNote& note);

// ---- Tellings and plot slots ----

// Keeps in `here` only the tellings with that id.
void keep_telling(ChapterPlacement& placement, std::string_view telling_id);

// The event of `id`; every telling of a loaded weave names one. For an id
// that names none, an empty event stands in.
const weave::Fact& find_fact(const std::vector<weave::Fact>& events, std::string_view id);

// Head as given, detail trimmed of white space at both ends.
ContextEntry make_entry(std::string head, std::string_view detail);

// The compact JSON text of [telling id, slot id].
std::string slot_key(std::string_view telling_id, std::string_view slot_id);

// One stage per slot (null for none): the stage carrying the slot's key
// (the last of several), else the next stage without a slot key that no
// earlier slot took. Pointers into `stages`.
std::vector<const ChapterStage*> match_slots_to_stages(std::string_view telling_id,
                                                       const std::vector<weave::PlotSlot>& slots,
                                                       const std::vector<ChapterStage>& stages);

// A stage with text between its offsets; a collapsed one needs a visible
// character there. An unsplittable range is not written.
bool slot_written(const ChapterStage* stage, std::string_view chapter_text);

// Done for the slot key `key`: listed in `completed`; else, without an
// anchor, when written; else not when in the anchor's undone slots, and
// otherwise when written or in its done slots.
bool slot_done(const std::optional<Anchor>& anchor, const std::vector<std::string>& completed,
               std::string_view key, bool written);

// One done flag per slot, `matched` being match_slots_to_stages' answer.
std::vector<bool> slots_done(const std::optional<Anchor>& anchor,
                             const std::vector<std::string>& completed, std::string_view telling_id,
                             const std::vector<weave::PlotSlot>& slots,
                             const std::vector<const ChapterStage*>& matched,
                             std::string_view chapter_text);

// A telling's slots with their stages and done flags.
struct SlotProgress {
  std::vector<weave::PlotSlot> slots;
  std::vector<const ChapterStage*> stages;  // into the caller's stage list
  std::vector<bool> done;
};

SlotProgress slot_progress(const weave::Fact& event, const weave::Occurrence& telling,
                           const std::vector<ChapterStage>& stages,
                           const std::optional<Anchor>& anchor,
                           const std::vector<std::string>& completed,
                           std::string_view chapter_text);

// The current slot's index without a requested slot: the first slot whose
// stage equals the frame's stage, else the anchor's slot (a drawn anchor on
// this telling) while not done, else the first slot not done; none when all are.
std::optional<std::size_t> current_slot(const SlotProgress& progress, const ChapterStage* frame,
                                        const std::optional<Anchor>& anchor,
                                        std::string_view telling_id);

// The index of the slot `slot_id`, else slot_changed_failure().
std::expected<std::size_t, AppError> slot_by_id(const std::vector<weave::PlotSlot>& slots,
                                                std::string_view slot_id);
AppError slot_changed_failure();  // kSlotChanged

// The telling a request works on, with its event, slots and current slot.
struct CurrentTelling {
  weave::Occurrence telling;
  const weave::Fact* event = nullptr;  // into the context's weave
  SlotProgress progress;
  std::optional<std::size_t> slot;  // index into progress.slots
};

// The placement's current telling, none when it has none. `requested_slot`
// (the request's slot, unless the author's anchor stands in for the
// placement's telling) overrides the current slot, failing with
// kSlotChanged when the telling has no such slot. `frame` is the frame's
// stage, or null for a frame that is not a stage.
std::expected<std::optional<CurrentTelling>, AppError> current_telling(
    const ChapterContext& context, const ChapterPlacement& placement,
    const std::vector<ChapterStage>& stages, std::string_view chapter_text,
    const std::vector<std::string>& completed, const ChapterStage* frame,
    const std::optional<std::string>& requested_slot);

// ---- Section texts ----

// 本章推进: the chapter, each telling of `here` (with its slots when it is a
// parallel line), then the current telling's slots.
std::vector<ContextEntry> progress_entries(const ChapterContext& context,
                                           const ChapterPlacement& placement,
                                           const std::optional<CurrentTelling>& current,
                                           const std::vector<ChapterStage>& stages,
                                           std::string_view chapter_text,
                                           const std::vector<std::string>& completed);

// 本节目标's first entry.
ContextEntry goal_entry(const std::optional<CurrentTelling>& current);

// 前情: up to three previous chapters with their stage titles, nearest
// first, then the endings of events told wholly before the chapter.
std::expected<std::vector<std::string>, AppError> earlier_lines(db::Connection& conn,
                                                                const ChapterContext& context,
                                                                const ChapterPlacement& placement);

// 前后段: the stages before and after the frame (null: a new frame after
// the last stage), among the titled `stages`.
std::expected<std::string, AppError> neighbour_stage_text(const ChapterStage* frame,
                                                          const std::vector<ChapterStage>& stages,
                                                          std::string_view chapter_text);

// 节奏与读者心理: one item per stage, its title and its mood spans.
std::vector<std::string> mood_items(const std::vector<ChapterStage>& stages);

}  // namespace quillstead::context
