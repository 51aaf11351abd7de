/*
 * Looks for clues to reveal scenes in the text before them by asking a model in two numbered
 * passes. With more questions than fit in one chunk, pass 2 shows the model notes on earlier
 * windows and lets it choose which to reread; with fewer, that pass is skipped. Pass 3 sends the
 * text of the windows on the reread lists and turns the answers into clue candidates. Both passes
 * go through ask_with_repeat, which pairs replies with questions by number and asks once more
 * about the unusable ones. That number is the scene's index, and it ties together the reread
 * lists, the window choices and the results.
 */
#include "foreshadow_scan/clue_search.h"

#include <algorithm>

#include "foreshadow_scan/protocol/anchor_reference.h"
#include "foreshadow_scan/protocol/prompts.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

// The `sceneId` sent here is the question number, which match_answers later looks for in the reply
// entries.
json::Json question_json(const ScanQuestion& q) {
  const ReaderScene& s = *q.scene;
  return json::Json{{"beforeAnchor", s.passage.anchor_number},
                    {"beforePart", s.passage.part_number},
                    {"beforeWindow", s.window},
                    {"question", s.question},
                    {"revealQuote", s.passage.quote},
                    {"sceneId", q.number},
                    {"title", s.title}};
}

json::Json questions_json(std::span<const ScanQuestion> questions) {
  json::Json out = json::Json::array();
  for (const ScanQuestion& q : questions) out.push_back(question_json(q));
  return out;
}

// Entries of the reply matched to the asked questions; `read_item` turns
// one item into an accepted item or a fault.
template <class Item, class ReadItem>
std::expected<PassAnswers<Item>, ReplyFault> match_answers(std::string_view answer,
                                                           std::string_view key,
                                                           std::span<const ScanQuestion> questions,
                                                           ReadItem read_item) {
  // A reply that can't be read as a whole gives one fault for the call, not one per question;
  // ask_with_repeat then charges it to each question asked.
  auto value = read_scan_reply(answer);
  if (!value) return std::unexpected(value.error());
  auto entries = read_scan_results(*value, key);
  if (!entries) return std::unexpected(entries.error());
  PassAnswers<Item> out;
  // Going by question rather than by entry means entries for scenes that were not asked are
  // ignored, and several entries for one scene are merged.
  for (const ScanQuestion& q : questions) {
    bool answered = false;
    std::optional<ReplyFault> fault;
    std::vector<Item> items;
    for (const ResultsEntry& entry : *entries) {
      if (entry.scene_id != q.number) continue;
      answered = true;
      // An entry without items still counts as an answer, so the question fails as malformed
      // rather than unanswered. Only the first fault met is kept.
      if (!entry.items) {
        if (!fault) fault = kFaultMalformed;
        continue;
      }
      for (const json::Json& item : *entry.items) {
        auto got = read_item(q, item);
        if (got) {
          items.push_back(std::move(*got));
        } else if (!fault) {
          fault = got.error();
        }
      }
    }
    // One good item is enough to accept a question: with two good items and one bad, the two are
    // kept and the fault is dropped. A lone bad item fails the question, while an empty list is
    // accepted as "no clues".
    if (!answered) {
      out.failed.emplace_back(q.number, kFaultUnanswered);
    } else if (fault && items.empty()) {
      out.failed.emplace_back(q.number, *fault);
    } else {
      out.accepted[q.number] = std::move(items);
    }
  }
  return out;
}

// Within one place a passage may touch the reveal but not overlap it: for a reveal starting at
// byte 40, a passage ending at 40 passes and one ending at 41 does not.
bool before_reveal(const Passage& passage, const Passage& reveal) {
  if (passage.place != reveal.place) return passage.place < reveal.place;
  return passage.end_byte <= reveal.start_byte;
}

CutPosition reveal_position(const ScanQuestion& q) {
  return CutPosition{q.scene->passage.place, q.scene->passage.start_byte};
}

bool position_less(const CutPosition& a, const CutPosition& b) {
  return std::tie(a.place, a.byte) < std::tie(b.place, b.byte);
}

// The questions must not be empty, since the first one seeds the maximum. Pass 3 cuts the shared
// window text at this position, so the question with the latest reveal still sees all the text
// before it.
CutPosition latest_reveal(std::span<const ScanQuestion> questions) {
  CutPosition latest = reveal_position(questions.front());
  for (const ScanQuestion& q : questions)
    if (position_less(latest, reveal_position(q))) latest = reveal_position(q);
  return latest;
}

// Takes the first and last part as the ends, so the parts must be in reading order. The part
// number gets 1 added, while the chapter order is used as it stands.
std::optional<ScanSpan> span_of_parts(std::span<const RequestPart> parts) {
  if (parts.empty()) return std::nullopt;
  return ScanSpan{parts.front().chapter_order, parts.back().chapter_order,
                  parts.front().part_number + 1, parts.back().part_number + 1};
}

// Scales the token limit to the share of questions repeated, with a floor of 800 and never above
// `limit`. For a limit of 4000, 4 of 8 questions give 2000, and 1 of 8 gives 500, raised to 800.
// The product is taken in 64 bits so that it can't overflow.
std::uint32_t repeat_limit(std::uint32_t limit, std::size_t repeated, std::size_t asked) {
  const std::uint64_t share = asked == 0 ? limit : std::uint64_t{limit} * repeated / asked;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(limit, std::max<std::uint64_t>(800, share)));
}

// The error side of ask_with_repeat. It keeps a cancelled search apart from a failed one, and the
// search returns each as its own result.
struct Stop {
  std::variant<ClueSearchCancelled, ScanFailure> why;
};

// One request of pass 2 or 3, sent with at most one repeat for the
// questions whose answers were unusable. `build` makes the request and its
// span for a list of questions; `parse` reads an answer for them.
template <class Item, class Build, class Parse>
std::expected<std::map<std::uint64_t, std::vector<Item>>, Stop> ask_with_repeat(
    const ScanModelAccess& access, int pass, std::uint32_t limit,
    std::span<const ScanQuestion> questions, Build build, Parse parse) {
  // Filled over both rounds: what the first round accepted stays while only the failed questions
  // are asked again.
  std::map<std::uint64_t, std::vector<Item>> accepted;
  std::vector<ScanQuestion> asking(questions.begin(), questions.end());
  std::vector<ReplyFault> codes;
  for (int round = 0; round < 2; ++round) {
    // The request is built anew in each round because the second asks fewer questions, which can
    // also change the windows or text it has to cover.
    auto [request, span] = build(std::span<const ScanQuestion>(asking));
    if (round == 1) {
      request = append_retry_note(std::move(request), codes);
      request.max_tokens = repeat_limit(limit, asking.size(), questions.size());
    }
    AskOutcome outcome = ask_scan_model(access, request);
    if (std::holds_alternative<AskCancelled>(outcome))
      return std::unexpected(Stop{ClueSearchCancelled{}});
    // This starting value stands when the call fails but scan_call_failure gives no text for it;
    // such an error is then repeated like an unreadable answer. An error with text ends the call
    // at once, without a repeat.
    std::expected<PassAnswers<Item>, ReplyFault> answers = std::unexpected(kFaultNotJson);
    if (auto* error = std::get_if<llm::LlmError>(&outcome)) {
      auto text = scan_call_failure(*error, access.provider->name());
      if (text) return std::unexpected(Stop{ScanFailure{pass, std::move(*text), span}});
    } else {
      const auto& answer = std::get<llm::ChatAnswer>(outcome);
      // A truncated answer is not parsed at all, so each question in it counts as failed and is
      // asked again.
      if (answer.truncated) {
        answers = std::unexpected(kFaultTruncated);
      } else {
        answers = parse(answer.text, std::span<const ScanQuestion>(asking));
      }
    }
    std::vector<std::pair<std::uint64_t, ReplyFault>> failed;
    if (!answers) {
      for (const ScanQuestion& q : asking) failed.emplace_back(q.number, answers.error());
    } else {
      for (auto& [number, items] : answers->accepted) {
        // Indexing creates the entry even when the list is empty, so a question answered with no
        // items is still present in the result.
        auto& into = accepted[number];
        std::ranges::move(items, std::back_inserter(into));
      }
      failed = std::move(answers->failed);
    }
    if (failed.empty()) return accepted;
    // One question still failing after the repeat fails the whole call, and the answers already
    // accepted are dropped with it.
    if (round == 1)
      return std::unexpected(
          Stop{ScanFailure{pass, answers ? failed.front().second : answers.error(), span}});
    std::vector<ScanQuestion> repeat;
    // The retry note must carry only the faults of the round just read, one for each failed
    // question.
    codes.clear();
    for (const auto& [number, code] : failed) {
      codes.push_back(code);
      const auto it =
          std::ranges::find_if(asking, [&](const ScanQuestion& q) { return q.number == number; });
      if (it != asking.end()) repeat.push_back(*it);
    }
    asking = std::move(repeat);
  }
  return accepted;
}

}  // namespace

ScanModelRequest build_window_pass_request(std::span<const ScanQuestion> questions,
                                           std::uint64_t first_window,
                                           std::span<const std::optional<std::string>> notes) {
  // The note at index i belongs to window `first_window` + i, so the list must have no gaps. A
  // window without a note is still listed, with a fixed text in its place.
  json::Json index = json::Json::array();
  for (std::size_t i = 0; i < notes.size(); ++i)
    index.push_back(json::Json{{"notes", notes[i] ? *notes[i] : std::string(kNoNoteIndex)},
                               {"window", first_window + i}});
  json::Json user{{"index", std::move(index)}, {"questions", questions_json(questions)}};
  return make_scan_model_request(std::string(kWindowPassSystem), user, kWindowPassLimit);
}

std::expected<PassAnswers<WindowChoice>, ReplyFault> parse_window_pass_reply(
    std::string_view answer, std::span<const ScanQuestion> questions, std::uint64_t first_window,
    std::uint64_t end_window) {
  auto out = match_answers<WindowChoice>(
      answer, "windows", questions,
      [&](const ScanQuestion& q,
          const json::Json& item) -> std::expected<WindowChoice, ReplyFault> {
        if (!item.is_object()) return std::unexpected(kFaultMalformed);
        const auto it = item.find("window");
        if (it == item.end()) return std::unexpected(kFaultMalformed);
        const auto window = read_whole_number(*it);
        if (!window) return std::unexpected(kFaultMalformed);
        // A choice must lie before the question's own window as well as inside the slice. With a
        // slice of 20 up to 30 and a scene in window 25, windows 20 to 24 pass and 25 is refused.
        const std::uint64_t below = std::min<std::uint64_t>(end_window, q.scene->window);
        if (*window < first_window || *window >= below) return std::unexpected(kFaultUnconfirmed);
        const auto kind = read_clue_kind(item);
        if (!kind) return std::unexpected(kind.error());
        return WindowChoice{*window, *kind};
      });
  if (!out) return out;
  for (auto& [number, list] : out->accepted) {
    // Direct choices move to the front before duplicates are dropped, so a window named twice
    // keeps its direct entry, and the cap cuts the other kinds first. The stable partition keeps
    // the model's order within each group.
    std::ranges::stable_partition(list,
                                  [](const WindowChoice& c) { return c.kind == ClueKind::Direct; });
    std::vector<WindowChoice> kept;
    for (const WindowChoice& c : list) {
      if (std::ranges::any_of(kept, [&](const WindowChoice& k) { return k.window == c.window; }))
        continue;
      kept.push_back(c);
      if (kept.size() == kMaxRereadWindows) break;
    }
    list = std::move(kept);
  }
  return out;
}

ScanModelRequest build_anchor_pass_request(std::span<const ScanQuestion> questions,
                                           std::span<const RequestPart> parts) {
  json::Json user{{"questions", questions_json(questions)},
                  {"source", json::Json(source_json(parts))}};
  return make_scan_model_request(std::string(kAnchorPassSystem), user, kAnchorPassLimit);
}

// `parts` must be the same parts that were sent with the request, because the item's reference is
// resolved against them.
std::expected<PassAnswers<ClueCandidate>, ReplyFault> parse_anchor_pass_reply(
    std::string_view answer, std::span<const ScanQuestion> questions,
    std::span<const RequestPart> parts) {
  return match_answers<ClueCandidate>(
      answer, "clues", questions,
      [&](const ScanQuestion& q,
          const json::Json& item) -> std::expected<ClueCandidate, ReplyFault> {
        const auto kind = read_clue_kind(item);
        if (!kind) return std::unexpected(kind.error());
        auto passage = read_anchor_reference(item, parts);
        if (!passage) return std::unexpected(passage.error());
        // The text sent was cut at the latest reveal among the questions, so a passage in it can
        // still come after this question's own reveal. Each question therefore needs its own
        // check.
        if (!before_reveal(*passage, q.scene->passage)) return std::unexpected(kFaultUnconfirmed);
        // A reason that is missing, blank or not a string falls back to the default instead of
        // costing the candidate; a longer one is cut to kClueReasonChars.
        std::string reason(kDefaultClueReason);
        if (const auto it = item.find("reason"); it != item.end() && it->is_string()) {
          const std::string_view trimmed = text::trim_white(it->get_ref<const std::string&>());
          if (!trimmed.empty()) reason = first_chars(trimmed, kClueReasonChars);
        }
        return ClueCandidate{std::string(clue_kind_word(*kind)),
                             std::move(passage->chapter_title),
                             std::move(passage->quote),
                             passage->chapter_id,
                             passage->start_offset,
                             passage->end_offset,
                             std::move(reason)};
      });
}

// `last_window` is inclusive, so callers with an exclusive end pass end - 1. An index past the
// source or a window without parts gives no span.
std::optional<ScanSpan> span_of_windows(const ScanSource& source, std::size_t first_window,
                                        std::size_t last_window) {
  if (first_window >= source.windows.size() || last_window >= source.windows.size())
    return std::nullopt;
  const auto& first = source.windows[first_window].parts;
  const auto& last = source.windows[last_window].parts;
  if (first.empty() || last.empty()) return std::nullopt;
  return ScanSpan{first.front().place + 1, last.back().place + 1, first.front().number + 1,
                  last.back().number + 1};
}

// Direct choices come first, then lower windows first: direct 7, other 2, direct 4 become 4, 7, 2.
// The search takes from the front until its room is used up, so this order decides what is reread.
void sort_window_choices(std::vector<WindowChoice>& choices) {
  std::ranges::stable_sort(choices, [](const WindowChoice& a, const WindowChoice& b) {
    const bool ad = a.kind == ClueKind::Direct;
    const bool bd = b.kind == ClueKind::Direct;
    if (ad != bd) return ad;
    return a.window < b.window;
  });
}

// Equal ends print once: 3 and 3 give "3", while 3 and 5 give "3 至 5".
std::string format_number_range(std::uint64_t a, std::uint64_t b) {
  if (a == b) return std::to_string(a);
  return std::to_string(a) + " 至 " + std::to_string(b);
}

// Compares with the word that clue_kind_word put into the candidate, so the two spellings must
// stay the same. The order within each group is kept.
void put_direct_clues_first(std::vector<ClueCandidate>& candidates) {
  std::ranges::stable_partition(candidates,
                                [](const ClueCandidate& c) { return c.kind == "direct"; });
}

// Returns true only the first time a chapter and offset pair is seen. Kind and reason are not part
// of the key, so of two candidates for one passage the one offered first wins.
bool remember_clue_key(std::set<ClueKey>& seen, const ClueCandidate& candidate) {
  return seen.emplace(candidate.chapter_id, candidate.start_offset, candidate.end_offset).second;
}

// On success, list i belongs to scene i. Its candidates come from the later windows first, and
// they are neither sorted by kind nor freed of duplicates here.
ClueSearchResult search_clues_for_reveals(const ScanSource& source,
                                          std::span<const ReaderScene> scenes,
                                          std::span<const std::optional<std::string>> notes,
                                          const ScanModelAccess& access,
                                          const ScanProgressCallback& progress) {
  std::vector<ScanQuestion> questions;
  questions.reserve(scenes.size());
  // The number must equal the index, because `questions`, `choices`, `noteless` and `results` are
  // all indexed by it later. The questions only point at the scenes, which must stay in place
  // throughout.
  for (std::size_t i = 0; i < scenes.size(); ++i) questions.push_back({i, &scenes[i]});
  // An empty note counts as no note, and `notes` may be shorter than the list of windows.
  const auto has_note = [&](std::size_t w) {
    return w < notes.size() && notes[w].has_value() && !notes[w]->empty();
  };

  std::size_t window_count = 0;
  for (const ScanQuestion& q : questions)
    window_count = std::max(window_count, q.scene->window + 1);
  // With a single chunk of questions or fewer, pass 2 is skipped and each question rereads all
  // windows up to its own.
  const bool screen = questions.size() > kQuestionChunk;

  std::vector<std::span<const ScanQuestion>> chunks;
  if (screen)
    for (std::size_t at = 0; at < questions.size(); at += kQuestionChunk)
      chunks.push_back(std::span<const ScanQuestion>(questions).subspan(
          at, std::min(kQuestionChunk, questions.size() - at)));
  const auto chunk_top = [](std::span<const ScanQuestion> chunk) {
    std::size_t top = 0;
    for (const ScanQuestion& q : chunk) top = std::max(top, q.scene->window);
    return top;
  };
  std::uint64_t requests = 0;
  // Rounds up to match the slicing loop below: with slices of 20, a top window of 45 takes three
  // requests, for 25 to 44, 5 to 24 and 0 to 4. A top of 0 takes none.
  for (const auto& chunk : chunks) requests += (chunk_top(chunk) + kWindowSlice - 1) / kWindowSlice;

  // Each pass 2 request and each window makes one step, even a window with nothing to ask, so a
  // completed search ends with `done` equal to `total`.
  const std::uint64_t total = window_count + requests;
  std::uint64_t done = 0;
  const auto step = [&] {
    ++done;
    if (progress) progress("clues", done, total);
  };
  if (progress) progress("clues", 0, total);

  // The questions that reread each window, and each question's note-less
  // windows already on its lists.
  std::vector<std::vector<std::uint64_t>> rereads(window_count);
  std::vector<std::size_t> noteless(questions.size(), 0);
  for (const ScanQuestion& q : questions) {
    const std::size_t w = q.scene->window;
    if (!screen) {
      for (std::size_t v = 0; v <= w; ++v) rereads[v].push_back(q.number);
      continue;
    }
    // The scene's own window and the one before it are reread whatever the notes say, so pass 2
    // only has to decide about windows further back.
    rereads[w].push_back(q.number);
    if (w >= 1) rereads[w - 1].push_back(q.number);
    std::vector<std::size_t> missing;
    // Windows without a note can't be judged from the index, so they go straight onto the reread
    // list. Writing v + 2 <= w avoids the unsigned wrap that w - 2 would have for the first two
    // windows.
    for (std::size_t v = 0; v + 2 <= w; ++v)
      if (!has_note(v)) missing.push_back(v);
    // Too many windows without notes end the search before any request is sent. The check also
    // keeps `noteless` within kMaxRereadWindows, which the subtraction for `room` relies on.
    if (missing.size() > kMaxRereadWindows)
      return ScanFailure{2, MissingNotes{},
                         span_of_windows(source, missing.front(), missing.back())};
    for (std::size_t v : missing) rereads[v].push_back(q.number);
    noteless[q.number] = missing.size();
  }

  if (screen) {
    std::vector<std::vector<WindowChoice>> choices(questions.size());
    for (const auto& chunk : chunks) {
      std::size_t hi = chunk_top(chunk);
      // Slices run from the chunk's top window down to 0, each ending where the last one began, so
      // they don't overlap.
      while (hi > 0) {
        const std::size_t lo = hi < kWindowSlice ? 0 : hi - kWindowSlice;
        std::vector<ScanQuestion> asked;
        // A question has nothing to choose in a slice that starts at or after its own window. The
        // chunk's topmost question always passes, so the request is never empty.
        for (const ScanQuestion& q : chunk)
          if (q.scene->window > lo) asked.push_back(q);
        const auto build = [&](std::span<const ScanQuestion> qs) {
          // The end follows the questions actually asked, so a repeat for earlier scenes offers
          // fewer notes. `parse` works out the same end, so only windows that were offered can be
          // accepted; change both together.
          std::size_t end = 0;
          for (const ScanQuestion& q : qs) end = std::max(end, q.scene->window);
          end = std::min(end, hi);
          std::vector<std::optional<std::string>> offered;
          for (std::size_t v = lo; v < end; ++v)
            offered.push_back(has_note(v) ? notes[v] : std::nullopt);
          return std::pair{build_window_pass_request(qs, lo, offered),
                           end > lo ? span_of_windows(source, lo, end - 1) : std::nullopt};
        };
        const auto parse = [&](std::string_view answer, std::span<const ScanQuestion> qs) {
          std::size_t end = 0;
          for (const ScanQuestion& q : qs) end = std::max(end, q.scene->window);
          return parse_window_pass_reply(answer, qs, lo, std::min(end, hi));
        };
        auto got = ask_with_repeat<WindowChoice>(access, 2, kWindowPassLimit, asked, build, parse);
        if (!got) {
          if (auto* failure = std::get_if<ScanFailure>(&got.error().why)) return *failure;
          return ClueSearchCancelled{};
        }
        for (auto& [number, list] : *got)
          std::ranges::move(list, std::back_inserter(choices[number]));
        step();
        hi = lo;
      }
    }
    for (const ScanQuestion& q : questions) {
      const std::size_t w = q.scene->window;
      std::vector<WindowChoice> kept;
      for (const WindowChoice& c : choices[q.number])
        if (c.window + 1 < w && has_note(c.window)) kept.push_back(c);
      sort_window_choices(kept);
      // Windows without notes use up the same allowance: if the cap were 6 and 2 had no notes, 4
      // choices could still be added. The two nearest windows don't count.
      const std::size_t room = kMaxRereadWindows - noteless[q.number];
      std::size_t added = 0;
      for (const WindowChoice& c : kept) {
        if (added == room) break;
        auto& list = rereads[c.window];
        if (std::ranges::find(list, q.number) != list.end()) continue;
        list.push_back(q.number);
        ++added;
      }
    }
  }

  ClueLists results(questions.size());
  // Testing before the decrement lets the unsigned index reach 0 and stop there without wrapping.
  // Cancellation is looked at once per window here, besides the check inside each request.
  for (std::size_t w = window_count; w-- > 0;) {
    if (access.cancelled && access.cancelled()) return ClueSearchCancelled{};
    // Scenes name windows of this source only; anything else has no text.
    if (w >= source.windows.size()) {
      step();
      continue;
    }
    std::vector<std::uint64_t> list = rereads[w];
    // Questions were added from several places, so the list is sorted and made unique; each is
    // asked once per window, in scene order.
    std::ranges::sort(list);
    list.erase(std::ranges::unique(list).begin(), list.end());
    std::vector<ScanQuestion> asked;
    for (std::uint64_t number : list) {
      const ScanQuestion& q = questions[number];
      // In the scene's own window only the text before the reveal counts. If there is none, the
      // question is left out rather than sent without a source.
      if (q.scene->window == w && window_parts(source, w, reveal_position(q)).empty()) continue;
      asked.push_back(q);
    }
    for (std::size_t at = 0; at < asked.size(); at += kQuestionChunk) {
      const auto chunk = std::span<const ScanQuestion>(asked).subspan(
          at, std::min(kQuestionChunk, asked.size() - at));
      // The parts stay alive for the reader of each answer to point into.
      std::vector<RequestPart> parts;
      // Each build replaces `parts`, and `parse` reads the same variable, so an answer must be
      // parsed before the next request is built.
      const auto build = [&](std::span<const ScanQuestion> qs) {
        parts = window_parts(source, w, latest_reveal(qs));
        return std::pair{build_anchor_pass_request(qs, parts), span_of_parts(parts)};
      };
      const auto parse = [&](std::string_view answer, std::span<const ScanQuestion> qs) {
        return parse_anchor_pass_reply(answer, qs, parts);
      };
      auto got = ask_with_repeat<ClueCandidate>(access, 3, kAnchorPassLimit, chunk, build, parse);
      // A failure or cancellation here gives up the whole search, including the candidates already
      // found in later windows.
      if (!got) {
        if (auto* failure = std::get_if<ScanFailure>(&got.error().why)) return *failure;
        return ClueSearchCancelled{};
      }
      for (auto& [number, found] : *got)
        std::ranges::move(found, std::back_inserter(results[number]));
    }
    // Counted once per window, however many chunks it took, to agree with `total`.
    step();
  }
  return results;
}

}  // namespace quillstead::ai::foreshadow
