/*
 * Turns the scenes of a script draft into model requests and the replies into event suggestions
 * tied to known tracks. Collecting is the one step that reads the database; it yields tracks and
 * batches, and the later steps work on those values alone. The quote and the requests use the same
 * batch texts and track list, so the fingerprint follows what is sent. A reply has to be read with
 * the batch that its request was built from, because that batch's episode range decides which
 * suggestions stay. Sorting comes last, on the suggestions already read.
 */
#include "script_weave/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "json/parse.h"
#include "script/scene_blocks.h"
#include "script_weave/episode_scenes.h"
#include "script_weave/prompts.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "text/word_count.h"
#include "weave/store.h"
#include "work/drafts.h"

namespace quillstead::ai::script_weave {

namespace {

// The first `count` code points, no ellipsis.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // No offset for `count` means the whole text is returned. The result is a view, so `text` must
  // outlive it.
  auto end = text::byte_of_char(text, text::CharOffset{count});
  return end ? text.substr(0, end->value) : text;
}

// A scene's line for the model: what the outline planned for it when its
// id numbers an outline scene, else the start of what was written.
std::string scene_summary(const script::ScriptEpisode& episode, const std::string& scene_id) {
  // Outline scenes count from 1, hence the minus one; key 0 or a key past the outline falls
  // through to the written blocks.
  if (auto n = script::scene_order_key(scene_id); n && *n >= 1 && *n <= episode.outline.size())
    return std::string(first_chars(episode.outline[*n - 1].summary, 200));
  auto block = std::ranges::find(episode.scenes, scene_id, &script::Scene::id);
  if (block == episode.scenes.end()) return {};
  std::string excerpt;
  for (const auto& line : block->blocks) {
    excerpt += line.text;
    excerpt += ' ';
  }
  return std::string(first_chars(excerpt, 200));
}

std::string join(const std::vector<std::string>& items, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += by;
    out += items[i];
  }
  return out;
}

// Saturates where a fen count no longer fits.
std::uint64_t to_fen(double value) {
  // Written as a negation so that NaN gives 0 too, along with zero and negative values.
  if (!(value > 0)) return 0;
  // As a double this constant is 2^64, one past the largest result, so equality must saturate as
  // well; casting it would be undefined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

AppError unreadable() { return AppError::story_weave(std::string(kUnreadableReply)); }

}  // namespace

std::expected<ScriptWeaveInput, AppError> collect_script_weave_input(
    db::Connection& conn, std::int64_t draft_id, const weave::WeaveClock& clock) {
  // One snapshot for the weave and every episode (and one file lock instead
  // of one per episode); inside a caller's transaction, that one.
  std::optional<db::Transaction> snapshot;
  if (!conn.in_transaction()) {
    auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!tx) return std::unexpected(std::move(tx.error()));
    // Kept in the outer optional so that the transaction lives until the function returns, across
    // all the reads below.
    snapshot.emplace(std::move(*tx));
  }
  auto is_script = work::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(std::move(is_script.error()));
  if (!*is_script) return std::unexpected(AppError::script(std::string(kNotScript)));
  auto loaded = weave::load_story_weave(conn, clock);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (loaded->document.tracks.empty())
    return std::unexpected(AppError::story_weave(std::string(kNoTracks)));
  auto episodes = load_episodes_with_scenes(conn, draft_id);
  if (!episodes) return std::unexpected(std::move(episodes.error()));

  ScriptWeaveInput input;
  input.tracks = std::move(loaded->document.tracks);
  std::size_t last_chars = 0;  // of the last batch
  for (const auto& [record, listed] : *episodes) {
    const std::uint64_t ordinal = listed.ordinal;
    std::string heading(kEpisodeLead);
    heading += std::to_string(ordinal);
    heading += kEpisodeMiddle;
    heading += first_chars(record.title, 160);
    heading += '\n';
    const std::size_t heading_chars = text::char_count(heading);
    // The heading is added only along with a scene line, so an episode without scenes leaves no
    // trace in the batches.
    for (std::size_t k = 0; k < listed.scenes.size(); ++k) {
      const auto& scene = listed.scenes[k];
      std::string line(first_chars(scene.label, 160));
      line += '\t';
      line += first_chars(join(scene.people, "、"), 200);
      line += '\t';
      line += scene_summary(record, scene.id);
      line += '\n';
      const std::size_t line_chars = text::char_count(line);
      const std::size_t extra = k == 0 ? heading_chars : 0;
      // With 11900 characters in the batch, a line of 100 makes 12000 and still joins, while one
      // of 101 opens a new batch. An episode's first line must also find room for its heading.
      if (!input.batches.empty() && last_chars + line_chars + extra < kBatchChars) {
        auto& batch = input.batches.back();
        if (k == 0) batch.text += heading;
        batch.text += line;
        // Only the end moves; `from_episode` stays where the batch began. An episode split over
        // two batches therefore lies in both ranges.
        batch.to_episode = ordinal;
        last_chars += line_chars + extra;
        continue;
      }
      // A batch that starts inside an episode repeats its heading.
      input.batches.push_back({ordinal, ordinal, heading + line});
      // This may already pass the limit when a single scene is that long; the next line then finds
      // no room and opens its own batch.
      last_chars = heading_chars + line_chars;
    }
  }
  if (input.batches.empty()) return std::unexpected(AppError::story_weave(std::string(kNoScenes)));
  return input;
}

std::string format_track_list(const std::vector<weave::Track>& tracks) {
  std::string out;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i) out += "、";
    out += tracks[i].id;
    out += ' ';
    out += tracks[i].title;
  }
  return out;
}

ScriptWeaveQuote quote_script_weave(const ScriptWeaveInput& input, const llm::PriceTriple& prices,
                                    std::string_view provider) {
  ScriptWeaveQuote quote;
  quote.provider = std::string(provider);
  // The fingerprint covers provider, track ids and titles, and every batch text in order. Prices
  // stay out of it, so a price change alone leaves the basis as it was.
  std::string basis(provider);
  basis += format_track_list(input.tracks);
  for (const auto& batch : input.batches) {
    quote.characters += static_cast<std::uint64_t>(text::count_visible_chars(batch.text));
    basis += batch.text;
  }
  quote.requests = input.batches.size();
  quote.basis = text::text_fingerprint(basis);
  const std::uint64_t r = quote.requests;
  // One request with 1000 visible characters gives e = 650 + 2000 = 2650.
  const std::uint64_t e = 650 * r + 2 * quote.characters;
  const auto d = [](std::uint64_t v) { return static_cast<double>(v); };
  // For e = 2650 the low end charges 883 at the cache-hit price, 1325 at the cache-miss price and
  // 1100 as output. The integer divisions cut off before the conversion to double.
  const double low = ((d(prices.cache_hit) * d(e / 3) + d(prices.cache_miss) * d(e / 2)) +
                      d(prices.output) * d(1100 * r)) /
                     1000000.0 / 1000.0 * 100.0;
  // The high end assumes no cache hits: 3975 at the cache-miss price and 4400 as output for the
  // same request.
  const double high = (d(prices.cache_miss) * d((3 * e) / 2) + d(prices.output) * d(4400 * r)) /
                      1000000.0 / 1000.0 * 100.0;
  // Rounding down here and up below widens the range, so it never excludes the computed amounts
  // unless they saturate.
  quote.min_fen = to_fen(std::floor(low));
  quote.max_fen = to_fen(std::ceil(high));
  return quote;
}

llm::ChatRequest script_weave_request(const ScriptWeaveInput& input,
                                      const ScriptWeaveBatch& batch) {
  std::string user(kTracksLead);
  // Shows the model both id and title of each track; the reply may name a track by either.
  user += format_track_list(input.tracks);
  user += kRangeLead;
  user += std::to_string(batch.from_episode);
  user += kRangeMiddle;
  user += std::to_string(batch.to_episode);
  user += kRangeEnd;
  user += batch.text;
  return {std::string(kAnalysisSystem), std::move(user), 0.2f, 3000};
}

std::expected<std::vector<Suggestion>, AppError> read_script_weave_reply(
    std::string_view reply, const ScriptWeaveBatch& batch,
    const std::vector<weave::Track>& tracks) {
  auto value = json::parse_strict(text::trim_white(reply));
  if (!value || !value->is_object()) return std::unexpected(unreadable());
  auto events = value->find("events");
  // An empty array passes and leads to an empty list, not an error. Other keys beside `events` are
  // ignored.
  if (events == value->end() || !events->is_array()) return std::unexpected(unreadable());

  // Every suggestion must read before any is used.
  std::vector<Suggestion> read;
  for (const auto& item : *events) {
    if (!item.is_object()) return std::unexpected(unreadable());
    // Null stands for both a missing key and a value that is no string. The pointer leads into
    // `value`, so the strings are copied into `read`.
    const auto text_of = [&item](std::string_view key) -> const std::string* {
      auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const auto episode_of = [&item](std::string_view key) -> std::optional<std::uint64_t> {
      auto it = item.find(key);
      if (it == item.end()) return std::nullopt;
      return json::strict_integer<std::uint64_t>(*it);
    };
    const auto* title = text_of("title");
    const auto* track = text_of("track");
    const auto* summary = text_of("summary");
    const auto from = episode_of("fromEpisode");
    const auto to = episode_of("toEpisode");
    // One malformed item rejects the whole reply, whereas a well-formed item that does not fit is
    // merely dropped in the second pass.
    if (!title || !track || !summary || !from || !to) return std::unexpected(unreadable());
    read.push_back({*title, *from, *to, *track, *summary});
  }

  std::vector<Suggestion> kept;
  for (auto& s : read) {
    // The first track matching by id or title wins, and its id is what gets stored, so later code
    // need not deal with titles.
    auto line = std::ranges::find_if(
        tracks, [&s](const weave::Track& t) { return t.id == s.track || t.title == s.track; });
    if (line == tracks.end()) continue;
    // For a batch of episodes 3 to 5, a suggestion for 4 to 5 stays; 2 to 4 and the reversed 5 to
    // 4 are dropped.
    if (!(batch.from_episode <= s.from_episode && s.from_episode <= s.to_episode &&
          s.to_episode <= batch.to_episode))
      continue;
    // Trimming before cutting keeps outer white space from using up the 80 characters. A blank
    // title drops the suggestion, while a blank summary is kept.
    const std::string title(first_chars(text::trim_white(s.title), 80));
    if (title.empty()) continue;
    kept.push_back({title, s.from_episode, s.to_episode, line->id,
                    std::string(first_chars(text::trim_white(s.summary), 500))});
  }
  return kept;
}

void sort_suggestions(std::vector<Suggestion>& list) {
  std::ranges::stable_sort(list, [](const Suggestion& a, const Suggestion& b) {
    return std::pair(a.from_episode, a.to_episode) < std::pair(b.from_episode, b.to_episode);
  });
  // `unique` compares neighbours only, so it has to follow the sort. Suggestions that share a
  // range but differ in any field all stay.
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace quillstead::ai::script_weave
