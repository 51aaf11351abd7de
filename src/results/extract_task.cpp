/*
 * Takes one batch of pieces from waiting for a request slot to the model's items.
 * run_extract_batch() holds a permit until it returns and loops: under one database snapshot it
 * drops the pieces of changed chapters and gathers the cards the rest mention, then it builds the
 * text and asks the model. If a chapter changes before a call, the loop starts over with the
 * pieces that are left. Slots, cancel flag and expected chapters come from ExtractShared, while
 * pieces, usage and the spending hold live in the batch's own outcome.
 */
#include "results/extract_task.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "json/value.h"
#include "llm/error_text.h"
#include "llm/metered_client.h"
#include "lore/card_reader.h"
#include "results/extract_prompt.h"
#include "structure/structure_reply.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

RequestSlots::Permit::~Permit() {
  if (slots_) slots_->release();
}

// Waiters are served in ticket order: a free permit goes to the front of the queue, and a later
// thread keeps waiting even if it wakes first. Once the slots are closed the answer is none, even
// with a permit free.
std::optional<RequestSlots::Permit> RequestSlots::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  changed_.wait(lock, [&] { return closed_ || (free_ > 0 && queue_.front() == ticket); });
  if (closed_) {
    // This ticket can stand anywhere in the queue, so it is searched for; leaving it would keep
    // waiting() too high.
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    return std::nullopt;
  }
  --free_;
  queue_.pop_front();
  // The next waiter may find a permit free as well.
  changed_.notify_all();
  return Permit(this);
}

// Wakes all waiters, because just the one with the front ticket can go on and a single wake-up
// could reach another.
void RequestSlots::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  changed_.notify_all();
}

void RequestSlots::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t RequestSlots::available() const {
  std::lock_guard lock(mutex_);
  return free_;
}

std::size_t RequestSlots::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

namespace {

json::Json card_object(const lore::EntityCard& card) {
  json::Json fields = json::Json::array();
  for (const lore::CardFieldEntry& field : card.fields) {
    if (text::is_blank(field.value)) continue;
    std::string entry =
        field.key + "=" + std::string(structure::first_chars(field.value, kContextFieldChars));
    // A field dated by a titled chapter reads like "身份=外门弟子（山门起）".
    if (field.from_chapter && !field.from_title.empty()) entry += "（" + field.from_title + "起）";
    fields.push_back(std::move(entry));
  }
  json::Json object = json::Json::object();
  object["aliases"] = card.aliases;
  object["fields"] = std::move(fields);
  object["name"] = card.name;
  object["type"] = card.type;
  return object;
}

// The card of the first context line that names any card, when every hit of
// that line names it.
std::optional<std::int64_t> nearby_card(const mentions::MentionMatcher& matcher,
                                        const ExtractPiece& piece) {
  // The first line that names a card settles it: if that line names two different cards, the
  // answer is none and lines farther off are not tried.
  for (const std::string& line : piece.context_lines) {
    const auto hits = mentions::match_mentions(matcher, line);
    if (hits.empty()) continue;
    const std::int64_t first = hits.front().entity_id;
    const bool one_card = std::ranges::all_of(
        hits, [&](const mentions::MentionHit& hit) { return hit.entity_id == first; });
    return one_card ? std::optional(first) : std::nullopt;
  }
  return std::nullopt;
}

bool known_category(std::span<const lore::CustomEntityType> categories, std::string_view type) {
  return std::ranges::any_of(categories,
                             [&](const lore::CustomEntityType& c) { return c.id == type; });
}

}  // namespace

std::expected<StaleChapters, AppError> stale_chapters_in_batch(db::Connection& conn,
                                                               std::span<const ExtractPiece> batch,
                                                               const ExpectedChapters& expected) {
  // One snapshot for the loop, so that each chapter is compared against the same state of the
  // book.
  auto frame = db::read_snapshot(conn);
  if (!frame) return std::unexpected(std::move(frame.error()));
  StaleChapters stale;
  std::unordered_set<std::int64_t> seen;
  for (const ExtractPiece& piece : batch) {
    // Several pieces can come from one chapter, which needs checking once.
    if (!seen.insert(piece.chapter_id).second) continue;
    const auto entry = expected.find(piece.chapter_id);
    // Every chapter of the run has an entry; one without cannot be vouched for.
    if (entry == expected.end()) {
      stale.emplace(piece.chapter_id, 2);
      continue;
    }
    const ChapterRead& read = entry->second;
    auto fresh = load_chapter_with_ignore(
        conn, piece.chapter_id, read.text ? std::string_view(*read.text) : std::string_view(),
        read.ignore_generation, false);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    if (*fresh != 0) stale.emplace(piece.chapter_id, *fresh);
  }
  return stale;
}

std::expected<BatchContext, AppError> prepare_batch_context(
    db::Connection& conn, std::vector<ExtractPiece>& batch, const ExpectedChapters& expected,
    StaleChapters& stale, const mentions::MentionMatcher& matcher,
    std::span<const lore::CustomEntityType> categories) {
  // Spans the staleness check and the card reads, so the context describes the same state the
  // pieces were checked against.
  auto frame = db::read_snapshot(conn);
  if (!frame) return std::unexpected(std::move(frame.error()));
  auto found = stale_chapters_in_batch(conn, batch, expected);
  if (!found) return std::unexpected(std::move(found.error()));
  // Shortens the caller's batch in place; what follows counts pieces by their new positions.
  std::erase_if(batch,
                [&](const ExtractPiece& piece) { return found->contains(piece.chapter_id); });
  stale.insert(found->begin(), found->end());
  if (batch.empty()) return BatchContext{};

  std::vector<std::optional<std::int64_t>> nearby;
  nearby.reserve(batch.size());
  for (const ExtractPiece& piece : batch) nearby.push_back(nearby_card(matcher, piece));

  std::vector<std::int64_t> related;
  std::unordered_set<std::int64_t> taken;
  auto take = [&](std::int64_t id) {
    // Cards past the limit are left out. Those mentioned in the text are taken before the nearby
    // ones, so a full list can leave a piece without its nearby name.
    if (related.size() < kContextCardLimit && taken.insert(id).second) related.push_back(id);
  };
  for (const ExtractPiece& piece : batch)
    for (const mentions::MentionHit& hit : mentions::match_mentions(matcher, piece.text))
      take(hit.entity_id);
  for (const auto& id : nearby)
    if (id) take(*id);

  BatchContext context;
  json::Json items = json::Json::array();
  std::unordered_map<std::int64_t, std::string> names;
  for (const std::int64_t id : related) {
    auto card = lore::load_entity_card(conn, id, false);
    if (!card) {
      // The matcher can still know a card that the book no longer has.
      if (card.error().kind() == AppError::Kind::EntityNotFound) continue;
      return std::unexpected(std::move(card.error()));
    }
    if (lore::is_custom_type(card->type) && !known_category(categories, card->type)) continue;
    items.push_back(card_object(*card));
    // emplace keeps the first entry, so a name shared by two cards has the type of the card taken
    // first.
    context.known_names.emplace(card->name, card->type);
    for (const std::string& alias : card->aliases) context.known_names.emplace(alias, card->type);
    names.emplace(id, card->name);
  }

  json::Json nearby_json = json::Json::array();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto name = nearby[i] ? names.find(*nearby[i]) : names.end();
    if (name == names.end()) {
      context.nearby_names.emplace_back(std::nullopt);
      continue;
    }
    context.nearby_names.emplace_back(name->second);
    // Pieces count from 1, as the prompt tells the model: the piece at index 2 is written as 3.
    // nearby_names keeps a place for each piece, while the JSON lists just those with a name.
    nearby_json.push_back(json::Json{{"name", name->second}, {"piece", i + 1}});
  }
  json::Json object = json::Json::object();
  object["items"] = std::move(items);
  object["nearby"] = std::move(nearby_json);
  context.context_json = json::compact_text(object);
  return context;
}

bool batch_still_current(const ExtractShared& shared, std::span<const ExtractPiece> batch) {
  if (shared.cancel.raised()) return false;
  bool current = false;
  auto checked = shared.with_book([&](db::Connection& conn) -> std::expected<void, AppError> {
    auto stale = stale_chapters_in_batch(conn, batch, shared.expected_chapters);
    if (!stale) return std::unexpected(std::move(stale.error()));
    current = stale->empty();
    return {};
  });
  // A failed read counts as not current. The next round of run_extract_batch() reads again and
  // reports an error that persists.
  return checked && current;
}

std::string batch_request_text(std::span<const ExtractPiece> batch) {
  std::string text;
  for (const ExtractPiece& piece : batch) {
    // The same characters as kChapterHeader, at the start of a line; strip_chapter_headers() needs
    // them to tell titles from text.
    text += "### 章节：";
    text += piece.title;
    text += '\n';
    text += piece.text;
    text += "\n\n";
  }
  return text;
}

BatchResult run_extract_batch(std::vector<ExtractPiece> batch, const ExtractShared& shared) {
  auto permit = shared.slots.acquire();
  if (!permit) return std::nullopt;
  if (shared.cancel.raised()) return std::nullopt;

  BatchOutcome outcome;
  outcome.pieces = std::move(batch);
  outcome.hold = std::make_shared<llm::SpendHold>();
  // Each further round follows a NotCurrent answer without a cancel. Usage and stale chapters add
  // up over the rounds, while the context is rebuilt.
  for (;;) {
    outcome.context = {};
    auto prepared = shared.with_book([&](db::Connection& conn) -> std::expected<void, AppError> {
      auto context =
          prepare_batch_context(conn, outcome.pieces, shared.expected_chapters,
                                outcome.stale_chapters, shared.matcher, shared.categories);
      if (!context) return std::unexpected(std::move(context.error()));
      outcome.context = std::move(*context);
      return {};
    });
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (outcome.pieces.empty() || shared.cancel.raised()) return outcome;

    const std::string text = batch_request_text(outcome.pieces);
    // Refers into `outcome`, so usage is booked there call by call and stays even if the batch
    // then fails.
    const ExtractRequest request{outcome.context,
                                 shared.categories,
                                 [&] { return batch_still_current(shared, outcome.pieces); },
                                 shared.provider,
                                 outcome.usage,
                                 shared.stop,
                                 outcome.hold};
    ExtractAnswer answer = request_extraction(request, text, 0);
    if (auto* error = std::get_if<llm::LlmError>(&answer)) {
      // Such an error ends the work of other batches too when they watch the same cancel flag.
      if (llm::ends_paid_work(*error)) shared.cancel.raise();
      outcome.failure = std::move(*error);
      return outcome;
    }
    if (std::holds_alternative<NotCurrent>(answer)) {
      if (shared.cancel.raised()) return outcome;
      continue;  // drop the changed chapters and ask again for the rest
    }
    outcome.items = std::get<std::vector<lore::Found>>(std::move(answer));
    // Tells an empty item list from a batch that got no answer.
    outcome.replied = true;
    return outcome;
  }
}

// Writes four members of each item; fields, links, parent and the role quote are left out.
std::string items_result_json(std::span<const lore::Found> items) {
  json::Json list = json::Json::array();
  for (const lore::Found& item : items) {
    json::Json entry = json::Json::object();
    entry["aliases"] = item.aliases;
    entry["brief"] = item.brief;
    entry["name"] = item.name;
    entry["type"] = item.kind;
    list.push_back(std::move(entry));
  }
  json::Json object = json::Json::object();
  object["items"] = std::move(list);
  return json::compact_text(object);
}

}  // namespace quillstead::ai::results
