// "script_estimate": the price of a screenplay conversion target and,
// unless a preview, the ticket the architect and the start redeem.
#pragma once

#include <expected>

#include "commands/script/conversion_estimate.h"
#include "commands/script/conversion_tickets.h"
#include "lib/dispatch.h"
#include "work/open_book.h"

namespace quillstead::commands {

struct ConversionEstimate {
  std::uint64_t ticket = 0;  // 0 for a preview
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
  ConversionCost cost;
};

// The screenplay commands' book check past the path and draft: the book is
// not being stopped and runs no screenplay generation.
std::expected<void, AppError> check_script_book(const work::OpenBook& book);

// The book file read-only, whose main draft must be the novel draft 1; else
// `missing` (the command's own text).
std::expected<db::Connection, AppError> open_novel_file(const work::OpenBook& book,
                                                        std::string_view missing);

// Under the book lock, once the book check passed. A failure issues nothing.
std::expected<ConversionEstimate, AppError> estimate_script_target(
    work::OpenBook& book, std::int64_t draft_id, const screenplay::Target& target,
    ai::llm::Service provider, bool preview_only, work::TicketClock::time_point now);

void register_script_estimate_command(lib::CommandTable& table);

}  // namespace quillstead::commands
