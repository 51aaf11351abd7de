/*
 * Turns the anchor number, part number and quote of a model reply into one passage of the scanned
 * text. read_anchor_reference checks the JSON fields and passes them to resolve_anchor_reference,
 * which looks in the named part, in every part, or inside the numbered anchor, depending on which
 * fields are present. A reference that stays ambiguous or is not found yields no passage, which
 * the reader reports as unconfirmed.
 */
#include "foreshadow_scan/protocol/anchor_reference.h"

#include <algorithm>

#include "foreshadow_scan/protocol/reply.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

// Where a quote search of a whole part begins: its first shown anchor, or
// its own text when it shows none.
std::size_t part_search_start(const RequestPart& part) {
  return part.anchors.empty() ? part.part.own_start : part.anchors.front().start;
}

// A passage inside the part itself wins over one that only reaches into
// the lead-in of another part; otherwise the first one found stands.
void choose(std::optional<Passage>& standing, Passage candidate) {
  if (!standing) {
    standing = std::move(candidate);
  } else if (candidate.ends_in_part && !standing->ends_in_part) {
    standing = std::move(candidate);
  }
}

bool same_place(const Passage& a, const Passage& b) {
  return a.place == b.place && a.start_byte == b.start_byte && a.end_byte == b.end_byte;
}

// Binary search, so the anchors of a part must be in ascending order of number.
const ScanAnchor* find_anchor(const RequestPart& part, std::uint64_t number) {
  const auto it =
      std::lower_bound(part.anchors.begin(), part.anchors.end(), number,
                       [](const ScanAnchor& a, std::uint64_t n) { return a.number < n; });
  if (it == part.anchors.end() || it->number != number) return nullptr;
  return &*it;
}

}  // namespace

std::optional<Passage> resolve_anchor_reference(std::span<const RequestPart> parts,
                                                std::optional<std::uint64_t> anchor,
                                                std::optional<std::uint64_t> part,
                                                std::optional<std::string_view> quote) {
  if (quote) {
    *quote = text::trim_white(*quote);
    // A blank quote counts as none, so an anchor beside it can still resolve. One that is too long
    // after trimming fails the whole reference, even with a valid anchor.
    if (quote->empty()) {
      quote.reset();
    } else if (text::char_count(*quote) > kPassageMaxChars) {
      return std::nullopt;
    }
  }
  if (!anchor && !quote) return std::nullopt;

  // The quote is certain to be present here, because a part number alone was turned away above.
  if (!anchor && part) {
    const auto it =
        std::ranges::find_if(parts, [&](const RequestPart& p) { return p.part_number == *part; });
    if (it == parts.end()) return std::nullopt;
    auto found = find_quote(*it, part_search_start(*it), it->limit, *quote, true);
    if (!found) return std::nullopt;
    return std::move(*found);
  }

  std::optional<Passage> standing;
  if (!anchor) {
    for (const RequestPart& p : parts) {
      auto found = find_quote(p, part_search_start(p), p.limit, *quote, false);
      if (!found) {
        // Two matches within one part already make the quote useless as a pointer, so the other
        // parts are not consulted.
        if (found.error() == QuoteMiss::Ambiguous) return std::nullopt;
        continue;
      }
      // Parts may show the same text twice, one as its own and another as lead-in. Finding one
      // place again is fine; a second, different place makes the quote ambiguous.
      if (standing && !same_place(*standing, *found)) return std::nullopt;
      choose(standing, std::move(*found));
    }
    return standing;
  }

  for (const RequestPart& p : parts) {
    if (part && p.part_number != *part) continue;
    const ScanAnchor* a = find_anchor(p, *anchor);
    if (a == nullptr) continue;
    // Only the stretch up to the part's limit counts. An anchor from 100 to 180 with limit 150 is
    // searched from 100 to 150; with limit 100 nothing is left and the part is skipped.
    const std::size_t end = std::min(a->end, p.limit);
    if (end <= a->start) continue;
    if (quote) {
      // The search stays within the anchor, with no fallback to the rest of the part if the quote
      // is not there.
      auto found = find_quote(p, a->start, end, *quote, true);
      if (!found) {
        if (found.error() == QuoteMiss::Ambiguous) return std::nullopt;
        continue;
      }
      choose(standing, std::move(*found));
    } else {
      const std::string_view content = p.chapter->content;
      const std::string_view stretch = content.substr(a->start, end - a->start);
      const std::string_view trimmed = text::trim_white(stretch);
      if (trimmed.empty()) continue;
      // The trimmed view still points into the chapter's content, so the pointer difference is its
      // byte offset. A stretch from 40 to 60 with two blank bytes at each end becomes 42 to 58.
      const std::size_t from = static_cast<std::size_t>(trimmed.data() - content.data());
      choose(standing, make_passage(p, from, from + trimmed.size()));
    }
  }
  return standing;
}

std::expected<Passage, ReplyFault> read_anchor_reference(const json::Json& item,
                                                         std::span<const RequestPart> parts) {
  if (!item.is_object()) return std::unexpected(kFaultMalformed);
  const auto anchor = read_number_member(item, "anchorId", "anchor_id");
  if (!anchor) return std::unexpected(anchor.error());
  const auto part = read_number_member(item, "partId", "part_id");
  if (!part) return std::unexpected(part.error());
  std::optional<std::string_view> quote;
  // A missing or null quote is allowed; any other value that is not a string is malformed.
  if (const auto it = item.find("quote"); it != item.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected(kFaultMalformed);
    quote = it->get_ref<const std::string&>();
  }
  auto passage = resolve_anchor_reference(parts, *anchor, *part, quote);
  if (!passage) return std::unexpected(kFaultUnconfirmed);
  return std::move(*passage);
}

}  // namespace quillstead::ai::foreshadow
