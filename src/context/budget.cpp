/*
 * Renders each section under its own limit, checks the system text and the Fixed sections, then
 * shortens Trimmable ones until the whole prompt meets its budget. fit_context_budget runs these
 * steps in that order over a vector of rendered texts that runs parallel to the prompt's sections;
 * trimming edits it in place and fitted_receipt reads it at the end. Both outcomes carry an
 * account of what was used and what was left out. Sizes are counted in characters, not bytes.
 */
#include "context/budget.h"

#include <algorithm>
#include <optional>

#include "context/chapter_context.h"
#include "text/utf8.h"

namespace quillstead::context {

namespace {

namespace utf = quillstead::text;

// The first sizes that fail, 361 and 1801, meant for >=: exactly 360 or 1800 characters still
// pass.
constexpr std::size_t kSystemOverflowAt = kSystemLimit + 1;
constexpr std::size_t kFixedOverflowAt = kFixedLimit + 1;

std::size_t chars(std::string_view text) { return utf::char_count(text); }

std::string_view head_chars(std::string_view text, std::size_t count) {
  auto end = utf::byte_of_char(text, utf::CharOffset{count});
  return end ? text.substr(0, end->value) : text;
}

// Keeps whole lines from the start and stops at the first that does not fit, even if a later one
// would. "abc\nde\nf" at limit 6 counts 3, then 3 more with the line break, and stops before "f",
// giving "abc\nde". A first line longer than the limit gives an empty text.
std::string keep_lines(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t total = 0;
  bool first = true;
  for (std::size_t at = 0; at <= text.size();) {
    auto lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    auto line = text.substr(at, lf - at);
    const auto add = chars(line) + (total > 0 ? 1 : 0);
    if (total + add > limit) break;
    total += add;
    if (!first) out += '\n';
    out += line;
    first = false;
    at = lf + 1;
  }
  return out;
}

// `full` is the size before any cut. The receipt compares it with the size of `text`: 0 means
// there was nothing to send, more than `text` means something was cut.
struct Rendered {
  std::string text;
  std::size_t full = 0;
};

// Heads come first and details share what is left, in entry order. At limit 20, heads of 5 and 4
// take 10 with the line break, leaving room for 10: a detail of 6 uses 7 with its space, and the
// next, of 8, is cut to 2. `full` is 26 here, so the receipt shows a cut.
Rendered render_entries(const ContextPiece& piece, const std::vector<ContextEntry>& entries) {
  if (entries.empty()) return {};
  std::size_t heads = entries.size() - 1;
  std::size_t full = 0;
  for (const auto& e : entries) {
    heads += chars(e.head);
    if (!e.detail.empty()) full += chars(e.detail) + 1;
  }
  full += heads;
  std::string lines;
  if (piece.klass == PieceClass::Fixed && heads > piece.limit) {
    // Fixed sections are never cut: sent with their heads alone, they overflow.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) lines += '\n';
      lines += entries[i].head;
    }
    return {std::move(lines), full};
  }
  // When the heads alone pass the limit there is no room for details, and keep_lines below drops
  // the last lines whole.
  std::size_t room = piece.limit > heads ? piece.limit - heads : 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) lines += '\n';
    lines += entries[i].head;
    // One character of the room goes to the space, so a detail needs at least 2 to show.
    if (room > 1 && !entries[i].detail.empty()) {
      auto part = head_chars(entries[i].detail, room - 1);
      lines += ' ';
      lines += part;
      room -= std::min(room, chars(part) + 1);
    }
  }
  return {keep_lines(lines, piece.limit), full};
}

Rendered render(const ContextPiece& piece) {
  if (const auto* text = std::get_if<std::string>(&piece.body)) {
    return {cut_to_limit(*text, piece.limit, piece.cut), chars(*text)};
  }
  return render_entries(piece, std::get<std::vector<ContextEntry>>(piece.body));
}

// The 4 are the two line breaks and two brackets that fitted_receipt puts around the label; the
// two must change together, or the total stops matching the text sent. An empty section gets no
// heading and costs nothing.
std::size_t cost(const ContextPiece& piece, std::string_view rendered) {
  return rendered.empty() ? 0 : chars(piece.label) + chars(rendered) + 4;
}

// Compares the prompt's label, not the display label. A label reworded elsewhere falls through to
// the last hint without an error.
Hint hint_for(std::string_view label) {
  if (label == "作者便签" || label == "作者已写的要点") return shorten_intent_hint();
  if (label == "人物当前关系" || label == "终态与待定变化") return open_lore_hint();
  return pick_line_hint();
}

// Hints count as the same by `action` alone, so several sections over their limits give one button
// each kind.
void add_hint(std::vector<Hint>& hints, Hint hint) {
  auto same = [&](const Hint& h) { return h.action == hint.action; };
  if (std::none_of(hints.begin(), hints.end(), same)) hints.push_back(std::move(hint));
}

// The receipt of the sections as they stand, and the user text they make.
Receipt fitted_receipt(const ContinuePrompt& prompt, const std::vector<Rendered>& rendered,
                       std::size_t system_chars, std::string* user) {
  Receipt receipt;
  receipt.used.push_back({std::string(kSystemLabel), system_chars});
  receipt.omitted = prompt.omitted;
  receipt.world = prompt.world;
  for (std::size_t i = 0; i < prompt.sections.size(); ++i) {
    const auto& piece = prompt.sections[i];
    const auto& text = rendered[i].text;
    const auto size = chars(text);
    if (rendered[i].full == 0) receipt.omitted.push_back({piece.display_label, "为空"});
    // A section cut down to nothing is listed here as omitted and then skipped below, so it is not
    // in `used`.
    if (size < rendered[i].full) receipt.omitted.push_back({piece.display_label, "预算"});
    if (text.empty()) continue;
    receipt.used.push_back({piece.display_label, size});
    if (piece.label == "世界观" && receipt.world) receipt.world->sent = text;
    if (user) *user += "\n【" + piece.label + "】\n" + text;
  }
  return receipt;
}

}  // namespace

Hint shorten_intent_hint() { return {"缩短便签", "shortenIntent"}; }
Hint open_lore_hint() { return {"去设定页裁定待定变化", "openLore"}; }
Hint pick_line_hint() { return {"只选一条讲述", "pickLine"}; }

std::string overflow_message(std::size_t needed, std::size_t budget) {
  return "材料需要 " + std::to_string(needed) + " 字，上限 " + std::to_string(budget) +
         " 字。未发起计费请求。";
}

std::string cut_to_limit(std::string_view text, std::size_t limit, Cut cut) {
  if (chars(text) <= limit) return std::string(text);
  switch (cut) {
    case Cut::Head:
      return std::string(head_chars(text, limit));
    case Cut::Tail:
      return std::string(tail_chars(text, limit));
    case Cut::Lines:
      return keep_lines(text, limit);
    // Under any other rule a text is all or nothing: over the limit, it is dropped.
    default:
      return {};
  }
}

void sort_trim_order(std::vector<TrimKey>& keys) {
  std::sort(keys.begin(), keys.end(), [](const TrimKey& a, const TrimKey& b) {
    // The index breaks ties, so the order is fixed although std::sort is not stable.
    return a.priority != b.priority ? a.priority < b.priority : a.index < b.index;
  });
}

FitResult fit_context_budget(ContinuePrompt prompt) {
  const auto system_chars = chars(prompt.system);
  std::vector<Rendered> rendered;
  rendered.reserve(prompt.sections.size());
  for (const auto& piece : prompt.sections) rendered.push_back(render(piece));

  std::vector<ReceiptLine> required{{std::string(kSystemLabel), system_chars}};
  std::vector<Hint> hints;
  // Counts the texts without their headings, unlike `total` below.
  std::size_t fixed_total = system_chars;
  bool overflow = system_chars >= kSystemOverflowAt;
  std::optional<std::pair<std::size_t, std::size_t>> first_over;
  for (std::size_t i = 0; i < prompt.sections.size(); ++i) {
    const auto& piece = prompt.sections[i];
    if (piece.klass != PieceClass::Fixed) continue;
    const auto size = chars(rendered[i].text);
    if (size > piece.limit) {
      add_hint(hints, hint_for(piece.label));
      overflow = true;
      if (!first_over) first_over.emplace(size, piece.limit);
    }
    fixed_total += size;
    if (size != 0) required.push_back({piece.display_label, size});
  }

  std::size_t total = system_chars;
  for (std::size_t i = 0; i < prompt.sections.size(); ++i) {
    total += cost(prompt.sections[i], rendered[i].text);
  }

  if (overflow || fixed_total >= kFixedOverflowAt) {
    if (hints.empty()) hints.push_back(shorten_intent_hint());
    Overflow out{fixed_total, kFixedLimit, std::move(required), std::move(hints),
                 fitted_receipt(prompt, rendered, system_chars, nullptr)};
    // The numbers shown come from the first Fixed section over its limit, then from the system
    // text, and otherwise stay the fixed total against kFixedLimit.
    if (first_over) {
      std::tie(out.needed, out.budget) = *first_over;
    } else if (system_chars >= kSystemOverflowAt) {
      out.needed = system_chars;
      out.budget = kSystemLimit;
    }
    return out;
  }

  std::vector<TrimKey> order;
  for (std::size_t i = 0; i < prompt.sections.size(); ++i) {
    if (prompt.sections[i].klass == PieceClass::Trimmable) {
      order.push_back({prompt.sections[i].priority, i});
    }
  }
  sort_trim_order(order);
  for (const auto& key : order) {
    if (total <= prompt.budget) break;
    auto& text = rendered[key.index].text;
    if (text.empty()) continue;
    const auto& piece = prompt.sections[key.index];
    const auto excess = total - prompt.budget;
    const auto n = chars(text);
    // Cuts by the excess but not below the section's minimum: 500 characters with an excess of 120
    // and a minimum of 200 go to 380, with an excess of 400 to 200. A section already shorter than
    // its minimum keeps its size.
    const auto limit = std::max(std::min(piece.min, n), n > excess ? n - excess : 0);
    const auto old_cost = cost(piece, text);
    text = cut_to_limit(text, limit, piece.cut);
    // Costs are taken afresh because a cut by lines may remove more than asked, and an emptied
    // section frees its heading too.
    total = total - old_cost + cost(piece, text);
  }
  if (total > prompt.budget) {
    return Overflow{total,
                    prompt.budget,
                    std::move(required),
                    {pick_line_hint()},
                    fitted_receipt(prompt, rendered, system_chars, nullptr)};
  }

  FitReady ready;
  auto receipt = fitted_receipt(prompt, rendered, system_chars, &ready.user);
  ready.used = std::move(receipt.used);
  ready.omitted = std::move(receipt.omitted);
  ready.world = std::move(receipt.world);
  ready.system = std::move(prompt.system);
  ready.temperature = prompt.temperature;
  ready.max_tokens = prompt.max_tokens;
  ready.input_chars = system_chars + chars(ready.user);
  return ready;
}

}  // namespace quillstead::context
