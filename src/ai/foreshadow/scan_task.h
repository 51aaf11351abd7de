// The background task of a foreshadow scan: it cuts the chosen chapters,
// asks the model window by window and then for the clues of every reveal,
// stores the new report under the open-book lock, and ends by emptying the
// job slot. It answers no command; the page polls the job's progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ai/foreshadow/source/picked_chapters.h"
#include "ai/llm/provider.h"
#include "runtime/guarded.h"
#include "work/open_book.h"

namespace quillstead::ai::foreshadow {

using BookSlot = runtime::Guarded<std::unique_ptr<work::OpenBook>>;

struct ScanTaskInputs {
  BookSlot* book_slot = nullptr;
  std::string book_path;
  work::BookToken book_token;
  std::shared_ptr<work::ScanJob> job;
  // The scan begun before this one, if it may still run: it is cancelled and
  // waited for before this one sends anything.
  std::shared_ptr<work::ScanJob> previous;
  PickedChapters run;
  llm::SharedProvider client;  // metered
  std::function<bool()> ai_enabled;
};

void run_foreshadow_scan(ScanTaskInputs inputs);

// Where a failed scan stood: chapter orders, and part numbers + 1 when known.
struct ScanSpan {
  std::uint64_t first_chapter = 0;
  std::uint64_t last_chapter = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> parts;  // first, last
};

enum class ScanStep { Reveals, Screening, Clues };

// A reply fault code, the mark of a window without notes, or a message.
struct MissingNotes {};
using ScanCause = std::variant<std::uint8_t, MissingNotes, std::string>;

struct ScanFailure {
  ScanStep step = ScanStep::Reveals;
  ScanCause cause;
  std::optional<ScanSpan> span;
};

// "a 至 b", or "a" when both are equal.
std::string format_number_range(std::uint64_t first, std::uint64_t last);

// What the page shows of a failed scan over `chapter_count` chapters.
std::string scan_failure_message(const ScanFailure& failure, std::size_t chapter_count);

// The text of a pass-1 call that failed, for the scan's failure message.
std::optional<std::string> reader_call_failure(const llm::LlmError& error,
                                               std::string_view provider_name);

struct ScanCancelled {};
// One request; the job's cancel flag is looked at every 100 ms meanwhile,
// and once seen the request is abandoned.
std::expected<llm::LlmResult<llm::ChatAnswer>, ScanCancelled> ask_scan_model(
    const llm::SharedProvider& provider, llm::ChatRequest request, const work::ScanJob& job);

}  // namespace quillstead::ai::foreshadow
