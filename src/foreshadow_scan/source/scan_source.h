// The chosen chapters cut for the language model: every chapter into
// numbered anchors (a sentence, at most 110 characters), the anchors into
// numbered parts within a size budget (with a lead-in repeating the end of
// the part before), the parts into windows of at most five parts, one
// reading request each. Cutting works on byte positions of the UTF-8 text;
// passages handed onwards count UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foreshadow_scan/source/picked_chapters.h"
#include "json/value.h"

namespace quillstead::ai::foreshadow {

inline constexpr std::size_t kAnchorMaxChars = 110;
inline constexpr std::uint64_t kPartOwnBudget = 8500;
inline constexpr std::size_t kLeadInBytes = 604;
inline constexpr std::uint64_t kWindowBudget = 24000;
inline constexpr std::size_t kWindowMaxParts = 5;
inline constexpr std::size_t kTitleMaxChars = 80;
inline constexpr std::size_t kPassageMaxChars = 150;

struct ScanAnchor {
  std::size_t start = 0;  // bytes, end excluded
  std::size_t end = 0;
  std::uint64_t number = 0;       // across the whole scan
  std::uint64_t start_units = 0;  // UTF-16 units before the anchor
};

struct ScanChapter {
  std::string title;                    // cut to kTitleMaxChars
  std::span<const ScanAnchor> anchors;  // in the source's anchor_store
  // One more than the anchors: cost_prefix[k] is the cost of anchors 0 … k-1.
  std::vector<std::uint64_t> cost_prefix;
};

struct ScanPart {
  std::size_t first_anchor = 0;  // the first lead-in anchor, or own_start's
  std::size_t end_anchor = 0;    // one past the last own anchor
  std::uint64_t number = 0;      // across the whole scan
  std::size_t place = 0;         // the chapter's index in the run
  std::size_t own_start = 0;     // byte where the part's own text begins
};

struct ScanWindow {
  std::vector<ScanPart> parts;
  std::uint64_t cost = 0;
};

// Refers to the input chapters, which must outlive it. Moved, never copied:
// the chapters' anchors point into its own store.
struct ScanSource {
  ScanSource() = default;
  ScanSource(ScanSource&&) = default;
  ScanSource& operator=(ScanSource&&) = default;
  ScanSource(const ScanSource&) = delete;
  ScanSource& operator=(const ScanSource&) = delete;

  std::vector<ScanChapter> chapters;
  std::vector<ScanWindow> windows;
  std::uint64_t visible_chars = 0;
  std::span<const PickedChapter> input;
  std::vector<ScanAnchor> anchor_store;  // every chapter's anchors, in order
};

// The bytes `text` takes escaped as a JSON string, quotes left out.
std::uint64_t json_escaped_length(std::string_view text);

ScanSource split_scan_source(std::span<const PickedChapter> chapters);

// A chapter place and a byte of its text: a window cut there leaves out
// everything from that byte on.
struct CutPosition {
  std::size_t place = 0;
  std::size_t byte = 0;
};

// A part as one request shows it.
struct RequestPart {
  ScanPart part;
  const PickedChapter* chapter = nullptr;
  std::span<const ScanAnchor> anchors;  // from first_anchor, those shown
  std::size_t shown = 0;                // anchors.size()
  std::string_view title;               // the cut title
  std::size_t limit = 0;                // the byte where the part ends
  std::uint64_t part_number = 0;
  std::uint64_t chapter_order = 0;  // place + 1
};

std::vector<RequestPart> window_parts(const ScanSource& source, std::size_t window,
                                      std::optional<CutPosition> cut = std::nullopt);

// The "source" member of a request: one object per part, each anchor shown
// once per request.
json::OrderedJson source_json(std::span<const RequestPart> parts);

// A stretch of a chapter that a reply pointed at. Offsets count UTF-16 code
// units of the chapter text, bytes its UTF-8 form.
struct Passage {
  std::string chapter_title;  // the full title
  std::string quote;
  std::int64_t chapter_id = 0;
  std::uint64_t start_offset = 0;
  std::uint64_t end_offset = 0;
  std::size_t place = 0;
  std::size_t start_byte = 0;
  std::size_t end_byte = 0;
  std::uint64_t part_number = 0;
  std::uint64_t anchor_number = 0;
  bool ends_in_part = false;  // reaches past the lead-in into the part itself
  friend bool operator==(const Passage&, const Passage&) = default;
};

enum class QuoteMiss { NotFound, Ambiguous };
using QuoteSearch = std::expected<Passage, QuoteMiss>;

// The quote in the part's chapter text between the two bytes: exactly, or,
// when `lenient`, by its characters other than white space and punctuation.
QuoteSearch find_quote(const RequestPart& part, std::size_t search_start, std::size_t search_end,
                       std::string_view quote, bool lenient);

Passage make_passage(const RequestPart& part, std::size_t start_byte, std::size_t end_byte);

}  // namespace quillstead::ai::foreshadow
