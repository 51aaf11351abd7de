// Fits a continuation prompt to its character budget: the parts that must be
// sent whole are checked, the trimmable sections are cut in a fixed order, and
// the user text is rendered; a prompt that cannot fit becomes an overflow with
// hints for the author, and no model call is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/prompt_assembly.h"

namespace quillstead::context {

// The heading of the system text in the receipt and the required list.
inline constexpr std::string_view kSystemLabel = "写作约束";
inline constexpr std::size_t kSystemLimit = 360;
inline constexpr std::size_t kFixedLimit = 1800;

struct Hint {
  std::string text;
  std::string action;
  bool operator==(const Hint&) const = default;
};

Hint shorten_intent_hint();  // "缩短便签"
Hint open_lore_hint();       // "去设定页裁定待定变化"
Hint pick_line_hint();       // "只选一条讲述"

struct FitReady {
  std::string system;
  std::string user;
  float temperature = 0;
  std::uint32_t max_tokens = 0;
  std::vector<ReceiptLine> used;
  std::vector<Omitted> omitted;
  std::optional<Source> world;
  std::size_t input_chars = 0;
};

using OverflowHint = Hint;

struct Overflow {
  std::size_t needed = 0;
  std::size_t budget = 0;
  std::vector<ReceiptLine> required;
  std::vector<Hint> hints;
  Receipt receipt;  // the pieces as the fitting left them
};

using FitResult = std::variant<FitReady, Overflow>;

FitResult fit_context_budget(ContinuePrompt prompt);

// What the author reads for an overflow, before its hint buttons.
std::string overflow_message(std::size_t needed, std::size_t budget);

// At most `limit` characters of `text` by the cut rule; a text within the
// limit comes back whole.
std::string cut_to_limit(std::string_view text, std::size_t limit, Cut cut);

struct TrimKey {
  std::uint8_t priority = 0;
  std::size_t index = 0;
  bool operator==(const TrimKey&) const = default;
};
// Ascending by priority, then by section index.
void sort_trim_order(std::vector<TrimKey>& keys);

}  // namespace quillstead::context
