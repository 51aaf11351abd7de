// The streamed call of a continuation run: the call runs on the blocking
// pool while the job waits for the first of a cancel, the call's end, a new
// piece or the silence limit, on the application's clock. Each piece goes to
// the window that started the run at once; keeping it in the book is left to
// a write on the blocking pool that never holds the stream up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "llm/provider.h"
#include "runtime/runtime.h"
#include "runtime/steady_clock.h"

namespace quillstead::continuation {

// The first piece must come this long after the call began, every later one
// this long after the one before.
inline constexpr std::chrono::seconds kFirstPieceWait{30};
inline constexpr std::chrono::seconds kNextPieceWait{45};

// One piece announced to the page: request id and the piece.
using PieceSink = std::function<void(std::string_view request_id, std::string_view piece)>;

// Runs `write` on the blocking pool whenever asked, one run at a time; asks
// made while one runs or waits fold into a single next run, so at most one
// write waits and it sees the newest text.
class LatestWrite {
 public:
  explicit LatestWrite(std::function<void()> write);
  ~LatestWrite();
  LatestWrite(const LatestWrite&) = delete;
  LatestWrite& operator=(const LatestWrite&) = delete;

  void ask();
  // Returns once no write runs or waits.
  void settle();
  std::uint64_t runs() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What the delta handler shares with the job: the text so far, the arrival
// of the last piece, and the call's result once it has one.
struct StreamState {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;  // the received text, without the run's preceding text
  std::uint64_t pieces = 0;
  std::chrono::steady_clock::time_point last_piece{};
  std::optional<ai::llm::LlmResult<ai::llm::ChatAnswer>> result;
  bool closed = false;  // the job stopped waiting: later pieces are dropped
};

struct DeltaContext {
  std::shared_ptr<StreamState> stream;
  std::string request_id;
  const runtime::SteadyClock* clock = nullptr;
  PieceSink announce;           // may be empty
  LatestWrite* keep = nullptr;  // the recovery write; none in frame-detail mode
};

// One streamed piece: appended, its arrival published, announced, and the
// recovery write asked for. An empty piece, or one after the job stopped
// waiting, does nothing.
void handle_continue_delta(DeltaContext& ctx, std::string_view piece);

enum class StreamEnd : std::uint8_t { Finished, Cancelled, Silent };

struct StreamOutcome {
  StreamEnd end = StreamEnd::Finished;
  std::optional<ai::llm::LlmResult<ai::llm::ChatAnswer>> call;  // set when Finished
  std::string received;
  // The call had ended (and booked what it books) when the job answered.
  bool call_ended = true;
};

// How long an abandoned call is given to end, so that the answer can say
// what it booked.
inline constexpr std::chrono::seconds kAbandonedCallWait{3};

// Calls `chat_stream` and waits, looking at the cancel flag first, then the
// call's end, then a new piece, then the deadline. A cancel flag that no one
// else holds any more counts as raised (its session is gone). A call that
// loses is abandoned; what it books when it ends is the client's affair,
// within `ceiling` when one is given.
StreamOutcome stream_continuation(ai::llm::SharedProvider client, ai::llm::ChatRequest request,
                                  const runtime::CancelFlag& cancel, DeltaContext delta,
                                  std::shared_ptr<ai::llm::SpendCeiling> ceiling = nullptr);

}  // namespace quillstead::continuation
