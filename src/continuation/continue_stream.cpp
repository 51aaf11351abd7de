/*
 * Runs the model call on the blocking pool while the job waits in a loop that wakes on a
 * notification or a short poll. The pool task and the delta handler write into one `StreamState`
 * under its mutex, and the loop reads it under the same mutex. When the loop ends it sets
 * `closed`, which cuts the handler off from everything the job owns.
 */
#include "continuation/continue_stream.h"

#include <stop_token>
#include <utility>

namespace quillstead::continuation {

namespace {

// A cancel flag cannot wake anyone and an injected clock moves without
// notice, so the wait looks at both this often.
constexpr std::chrono::milliseconds kPollEvery{20};

}  // namespace

struct LatestWrite::State {
  std::mutex mutex;
  std::condition_variable idle;
  std::function<void()> write;
  bool running = false;
  bool asked = false;
  std::uint64_t runs = 0;
};

LatestWrite::LatestWrite(std::function<void()> write) : state_(std::make_shared<State>()) {
  state_->write = std::move(write);
}

// Waits out a running write, so what `write` refers to need only outlive this object. `write`
// itself must not call `settle`: it would wait for its own end.
LatestWrite::~LatestWrite() { settle(); }

void LatestWrite::ask() {
  {
    std::lock_guard lock(state_->mutex);
    state_->asked = true;
    // The running loop looks at `asked` again before it ends, so a second task is not needed.
    if (state_->running) return;
    state_->running = true;
  }
  runtime::shared().spawn_blocking([state = state_] {
    std::unique_lock lock(state->mutex);
    while (state->asked) {
      // Cleared before the write, so an ask made during it brings one more round: three asks
      // during the first write bring `runs` to 2, not 4.
      state->asked = false;
      ++state->runs;
      lock.unlock();
      state->write();
      lock.lock();
    }
    // Done under the same hold of the lock as the last look at `asked`, so no ask can slip in
    // between and be lost.
    state->running = false;
    state->idle.notify_all();
  });
}

void LatestWrite::settle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return !state_->running; });
}

std::uint64_t LatestWrite::runs() const {
  std::lock_guard lock(state_->mutex);
  return state_->runs;
}

void handle_continue_delta(DeltaContext& ctx, std::string_view piece) {
  if (piece.empty()) return;
  // Held until the piece is announced, so the page sees pieces in order.
  std::unique_lock lock(ctx.stream->mutex);
  // Once `closed` is set the job may have returned, so `clock` and `keep`, which are plain
  // pointers, must not be used before this check.
  if (ctx.stream->closed) return;
  ctx.stream->text.append(piece);
  ++ctx.stream->pieces;
  ctx.stream->last_piece = ctx.clock->now();
  ctx.stream->changed.notify_all();
  if (ctx.keep) ctx.keep->ask();
  if (ctx.announce) ctx.announce(ctx.request_id, piece);
}

StreamOutcome stream_continuation(ai::llm::SharedProvider client, ai::llm::ChatRequest request,
                                  const runtime::CancelFlag& cancel, DeltaContext delta,
                                  std::shared_ptr<ai::llm::SpendCeiling> ceiling) {
  auto stream = delta.stream;
  const runtime::SteadyClock& clock = *delta.clock;
  auto handler = std::make_shared<DeltaContext>(std::move(delta));
  auto on_delta = std::make_shared<std::function<void(std::string_view)>>(
      [handler](std::string_view piece) { handle_continue_delta(*handler, piece); });

  std::stop_source abandon;
  ai::llm::CallContext call;
  call.stop = abandon.get_token();
  call.ceiling = std::move(ceiling);
  auto deadline = clock.now() + kFirstPieceWait;
  runtime::shared().spawn_blocking([stream, client = std::move(client),
                                    request = std::move(request), on_delta = std::move(on_delta),
                                    call = std::move(call)]() mutable {
    auto result = client->chat_stream(std::move(request), std::move(on_delta), call);
    std::lock_guard lock(stream->mutex);
    stream->result = std::move(result);
    stream->changed.notify_all();
  });

  StreamOutcome out;
  std::uint64_t seen = 0;
  std::unique_lock lock(stream->mutex);
  for (;;) {
    if (cancel.raised() || cancel.holders() <= 1) {
      out.end = StreamEnd::Cancelled;
      break;
    }
    if (stream->result) {
      out.end = StreamEnd::Finished;
      out.call = std::move(stream->result);
      break;
    }
    if (stream->pieces != seen) {
      seen = stream->pieces;
      // Counted from the piece's arrival, not from this look: a piece at second 10 moves the
      // deadline to second 55.
      deadline = stream->last_piece + kNextPieceWait;
      continue;
    }
    if (clock.now() >= deadline) {
      out.end = StreamEnd::Silent;
      break;
    }
    stream->changed.wait_for(lock, kPollEvery);
  }
  stream->closed = true;
  out.received = stream->text;
  if (out.end != StreamEnd::Finished) {
    abandon.request_stop();
    // The wait releases the mutex, which the pool task needs to store its result. A result that
    // comes now only makes `call_ended` true; `call` stays empty.
    out.call_ended = stream->changed.wait_for(lock, kAbandonedCallWait,
                                              [&] { return stream->result.has_value(); });
  }
  return out;
}

}  // namespace quillstead::continuation
