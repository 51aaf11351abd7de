// The written scenes of a screenplay draft as the model reads them to
// suggest weave events: the scenes packed into request batches, the price
// of sending them with a `basis` that fingerprints exactly what would be
// sent and to whom, and the strict reading of the model's events. Nothing
// here writes to the book.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "weave/clock.h"
#include "weave/document.h"

namespace quillstead::ai::script_weave {

// A batch holds fewer characters than this, unless one heading and scene
// line alone pass it.
inline constexpr std::size_t kBatchChars = 12001;

inline constexpr std::string_view kNotScript = "请选择一份剧本稿";
inline constexpr std::string_view kNoTracks = "请先在故事脉络里建立一条故事线。";
inline constexpr std::string_view kNoScenes = "请先在剧本里写一些场次。";
inline constexpr std::string_view kUnreadableReply = "这次没有读出可用事件，请重试。";
inline constexpr std::string_view kNothingFits = "没有找到符合所选集号和故事线的事件。";

struct ScriptWeaveBatch {
  std::uint64_t from_episode = 0;  // 1-based ordinals, both inclusive
  std::uint64_t to_episode = 0;
  std::string text;
  friend bool operator==(const ScriptWeaveBatch&, const ScriptWeaveBatch&) = default;
};

struct ScriptWeaveInput {
  std::vector<weave::Track> tracks;
  std::vector<ScriptWeaveBatch> batches;  // never empty
};

struct ScriptWeaveQuote {
  std::string basis;     // 16 lower-case hex digits
  std::string provider;  // "DeepSeek" or "OpenAI"
  std::uint64_t characters = 0;
  std::uint64_t requests = 0;
  std::uint64_t min_fen = 0;
  std::uint64_t max_fen = 0;
  friend bool operator==(const ScriptWeaveQuote&, const ScriptWeaveQuote&) = default;
};

struct Suggestion {
  std::string title;
  std::uint64_t from_episode = 0;
  std::uint64_t to_episode = 0;
  std::string track;  // once kept: the matched story line's id
  std::string summary;
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// Only reads. Fails with kNotScript for a novel draft before the weave is
// read, kNoTracks, kNoScenes, or the neighbour reads' own errors.
std::expected<ScriptWeaveInput, AppError> collect_script_weave_input(
    db::Connection& conn, std::int64_t draft_id, const weave::WeaveClock& clock = {});

// "t1 主线、t2 暗线"; empty for no tracks.
std::string format_track_list(const std::vector<weave::Track>& tracks);

ScriptWeaveQuote quote_script_weave(const ScriptWeaveInput& input, const llm::PriceTriple& prices,
                                    std::string_view provider);

// The request of one batch.
llm::ChatRequest script_weave_request(const ScriptWeaveInput& input, const ScriptWeaveBatch& batch);

// The model's reply to `batch` read strictly; the suggestions that fit the
// batch's episodes and name a known story line, in reply order. A reply that
// is not exactly one events object fails with kUnreadableReply.
std::expected<std::vector<Suggestion>, AppError> read_script_weave_reply(
    std::string_view reply, const ScriptWeaveBatch& batch, const std::vector<weave::Track>& tracks);

// Stable by (fromEpisode, toEpisode); a suggestion equal to the one before
// it goes.
void sort_suggestions(std::vector<Suggestion>& list);

}  // namespace quillstead::ai::script_weave
