/*
 * Turns the model's raw answers into checked values and prepares the biographies of a plan's
 * people. A reply is first parsed as strict JSON by read_reply_value, then read as a plan or as a
 * summary; each stage hands back a ReplyError at the first thing that does not hold. The card
 * biographies are a separate, later step on a finished plan, with the plan's own layout deciding
 * which items survive.
 */
#include "screenplay/architect_reply.h"

#include <algorithm>
#include <utility>

#include "json/parse.h"
#include "lore/biography_layout.h"
#include "screenplay/episode_split.h"
#include "text/utf8.h"

namespace quillstead::screenplay {

namespace {

using script::ReplyError;

constexpr std::string_view kNoSummary = "缺少章节提要";
constexpr std::string_view kKeyRecheck = "请重新验证 API Key";

ReplyError invalid(std::string message) { return {ReplyError::Kind::Invalid, std::move(message)}; }

bool contains(const std::vector<std::string>& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

}  // namespace

std::expected<json::Json, ReplyError> read_reply_value(std::string_view reply) {
  auto value = json::parse_strict(reply);
  // The parser's message is the only sign of a repeated key, so this prefix decides which of the
  // two errors is reported and must match the parser's wording.
  if (!value)
    return std::unexpected(
        script::reply_field_error({value.error().starts_with("duplicate field")}));
  return std::move(*value);
}

std::expected<Plan, ReplyError> parse_plan_reply(std::string_view reply,
                                                 std::span<const script::ChapterInfo> chapters,
                                                 Grouping grouping) {
  auto value = read_reply_value(reply);
  if (!value) return std::unexpected(std::move(value.error()));
  // Biographies come from the cards later; whatever the model wrote about a
  // person beyond the name is dropped before it can be read.
  if (value->is_object()) {
    auto people = value->find("people");
    if (people != value->end() && people->is_array())
      for (auto& person : *people) {
        if (!person.is_object()) continue;
        for (auto it = person.begin(); it != person.end();)
          it = it.key() == "name" ? std::next(it) : person.erase(it);
      }
  }
  auto plan = read_plan(*value);
  if (!plan) return std::unexpected(script::reply_field_error({true}));
  // The split check returns a message only when something is broken, and that message becomes the
  // text of the Invalid error.
  if (auto broken = check_episode_split(*plan, chapters, grouping))
    return std::unexpected(invalid(std::move(*broken)));
  return std::move(*plan);
}

std::expected<std::string, ReplyError> read_summary_reply(std::string_view reply) {
  auto value = read_reply_value(reply);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_object()) {
    auto summary = value->find("summary");
    // The order matters: get_ref on a string is valid only once is_string has passed.
    if (summary != value->end() && summary->is_string() &&
        !text::is_blank(summary->get_ref<const std::string&>()))
      return summary->get<std::string>();
  }
  return std::unexpected(invalid(std::string(kNoSummary)));
}

// The argument is left unnamed because the answer is the same for every refusal.
AppError key_recheck_error(const AppError& /*refused*/) {
  return AppError::script(std::string(kKeyRecheck));
}

lore::Biography filter_biography_by_layout(const lore::Biography& biography,
                                           const lore::BiographyLayout& layout) {
  lore::Biography out = biography;
  // texts runs parallel to kBiographyKeys, so index i names the same item in both.
  for (std::size_t i = 0; i < lore::kBiographyKeys.size(); ++i)
    if (contains(layout.hidden, lore::kBiographyKeys[i])) out.texts[i].clear();
  // An extra item stays only if its key is a custom item and is not hidden; a custom key that is
  // also in `hidden` goes.
  std::erase_if(out.extra, [&](const auto& entry) {
    const bool custom =
        std::any_of(layout.custom.begin(), layout.custom.end(),
                    [&](const lore::CustomItem& item) { return item.key == entry.first; });
    return !custom || contains(layout.hidden, entry.first);
  });
  return out;
}

void merge_card_biographies(Plan& plan, const std::vector<lore::PersonBiography>& cards) {
  for (auto& person : plan.people) {
    const auto named = [&](const lore::PersonBiography& card) { return card.name == person.name; };
    auto card = std::find_if(cards.begin(), cards.end(), named);
    // A second card with the same name makes the choice ambiguous, so the person keeps what they
    // have.
    if (card == cards.end() || std::find_if(std::next(card), cards.end(), named) != cards.end())
      continue;  // none, or a name several cards share
    // The card's text takes precedence: it is the base, and the person's earlier text is only
    // offered for the gaps.
    lore::Biography biography = filter_biography_by_layout(card->biography, plan.biography_layout);
    lore::fill_biography_gaps(biography, person.biography, plan.biography_layout);
    person.biography = std::move(biography);
  }
}

}  // namespace quillstead::screenplay
