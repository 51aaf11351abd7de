// Passes 2 and 3 of the foreshadow scan: from each scene of pass 1 back to
// the earlier text that may prepare it. Pass 2 (only for more than ten
// scenes) picks earlier windows from their notes; pass 3 shows one window's
// text at a time and asks for the anchors that prepare each question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "foreshadow_scan/protocol/ask.h"
#include "foreshadow_scan/protocol/reply.h"
#include "foreshadow_scan/reader_pass.h"
#include "foreshadow_scan/source/scan_source.h"

namespace quillstead::ai::foreshadow {

inline constexpr std::size_t kQuestionChunk = 10;
inline constexpr std::size_t kWindowSlice = 12;
inline constexpr std::size_t kMaxRereadWindows = 4;
inline constexpr std::size_t kClueReasonChars = 120;
inline constexpr std::string_view kDefaultClueReason = "这处前文可能与后文呼应，可回到原文核对。";
inline constexpr std::string_view kNoNoteIndex = "本窗另行回看原文，筛选时跳过。";

// A question's number is its scene's index in the pass-1 list, the
// `sceneId` of every request and reply.
struct ScanQuestion {
  std::uint64_t number = 0;
  const ReaderScene* scene = nullptr;
};

struct WindowChoice {
  std::uint64_t window = 0;
  ClueKind kind = ClueKind::Possible;
  friend bool operator==(const WindowChoice&, const WindowChoice&) = default;
};

struct ClueCandidate {
  std::string kind;  // "direct" or "possible"
  std::string chapter_title;
  std::string quote;
  std::int64_t chapter_id = 0;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::string reason;
  friend bool operator==(const ClueCandidate&, const ClueCandidate&) = default;
};

// Chapters as 1-based places in the scanned run, parts as number + 1.
struct ScanSpan {
  std::uint64_t first_chapter = 0;
  std::uint64_t last_chapter = 0;
  std::optional<std::uint64_t> first_part;
  std::optional<std::uint64_t> last_part;
  friend bool operator==(const ScanSpan&, const ScanSpan&) = default;
};

struct MissingNotes {
  friend bool operator==(const MissingNotes&, const MissingNotes&) = default;
};
using ScanCause = std::variant<ReplyFault, std::string, MissingNotes>;

struct ScanFailure {
  int pass = 0;  // 1, 2 or 3
  ScanCause cause;
  std::optional<ScanSpan> span;
};

// What one pass reply gave: the accepted lists by question number and the
// failed questions with their first fault, in request order.
template <class Item>
struct PassAnswers {
  std::map<std::uint64_t, std::vector<Item>> accepted;
  std::vector<std::pair<std::uint64_t, ReplyFault>> failed;
};

struct ClueSearchCancelled {};
using ClueLists = std::vector<std::vector<ClueCandidate>>;
using ClueSearchResult = std::variant<ClueLists, ClueSearchCancelled, ScanFailure>;

using ScanProgressCallback =
    std::function<void(std::string_view phase, std::uint64_t done, std::uint64_t total)>;

// One window note per window of the source; none for a window without one.
ClueSearchResult search_clues_for_reveals(const ScanSource& source,
                                          std::span<const ReaderScene> scenes,
                                          std::span<const std::optional<std::string>> notes,
                                          const ScanModelAccess& access,
                                          const ScanProgressCallback& progress);

// `notes` are those of the windows first_window, first_window + 1, ….
ScanModelRequest build_window_pass_request(std::span<const ScanQuestion> questions,
                                           std::uint64_t first_window,
                                           std::span<const std::optional<std::string>> notes);
std::expected<PassAnswers<WindowChoice>, ReplyFault> parse_window_pass_reply(
    std::string_view answer, std::span<const ScanQuestion> questions, std::uint64_t first_window,
    std::uint64_t end_window);

ScanModelRequest build_anchor_pass_request(std::span<const ScanQuestion> questions,
                                           std::span<const RequestPart> parts);
std::expected<PassAnswers<ClueCandidate>, ReplyFault> parse_anchor_pass_reply(
    std::string_view answer, std::span<const ScanQuestion> questions,
    std::span<const RequestPart> parts);

std::optional<ScanSpan> span_of_windows(const ScanSource& source, std::size_t first_window,
                                        std::size_t last_window);

// Direct choices first, then by window number.
void sort_window_choices(std::vector<WindowChoice>& choices);

// "3", or "2 至 5".
std::string format_number_range(std::uint64_t a, std::uint64_t b);

// A stable reordering with every "direct" candidate first.
void put_direct_clues_first(std::vector<ClueCandidate>& candidates);
using ClueKey = std::tuple<std::int64_t, std::uint64_t, std::uint64_t>;
// Whether the candidate's (chapter, start, end) was not yet in `seen`.
bool remember_clue_key(std::set<ClueKey>& seen, const ClueCandidate& candidate);

}  // namespace quillstead::ai::foreshadow
