/*
 * Runs the shell on one io_context. Window closing, events, exits and command calls are posted to
 * it and handled one after another by the thread in run(), while the window labels, dialog
 * answers, opened targets and event sink sit behind a mutex so that other threads can reach them.
 * Commands go out through deliver() with a reply object that posts the answer back to the same
 * loop. The usual order is register_plugin(), build(), run(), then stop(), which turns the loop
 * itself until the running tasks are done.
 */
#include "platform/headless/headless_shell.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quillstead::platform::headless {

namespace {

constexpr const char* kIdentifier = "com.quillstead.desktop";

// 64-bit FNV-1a as 16 hex digits. Unlike std::hash, whose values need only agree within one run,
// it gives the same text in each process, which the instance folder's name depends on. The
// multiplication wraps modulo 2^64 by design of the hash, and the buffer's 17th char is the
// terminator.
std::string fnv_hex(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// A reply that carries the answer back onto the loop thread. It shares the
// loop, so a command that answers after the shell is gone (a test ending while
// a task still runs) posts into a stopped loop instead of freed memory.
class LoopReply : public Reply {
 public:
  LoopReply(std::shared_ptr<boost::asio::io_context> io, HeadlessShell::Answer done)
      : io_(std::move(io)), done_(std::move(done)) {}
  void resolve(OrderedJson value) override { finish(true, std::move(value)); }
  void reject(OrderedJson failure) override { finish(false, std::move(failure)); }

 private:
  void finish(bool ok, OrderedJson value) {
    // Without a callback nobody waits for the answer, so nothing is posted.
    if (!done_) return;
    boost::asio::post(*io_, [done = std::move(done_), ok, value = std::move(value)]() mutable {
      done(ok, std::move(value));
    });
  }
  std::shared_ptr<boost::asio::io_context> io_;
  HeadlessShell::Answer done_;
};

// A reply whose answer leaves as the envelope's text, written on the
// command's thread: the loop thread only hands it on.
class TextLoopReply : public Reply {
 public:
  TextLoopReply(std::shared_ptr<boost::asio::io_context> io, HeadlessShell::TextAnswer done)
      : io_(std::move(io)), done_(std::move(done)) {}
  void resolve(OrderedJson value) override { send(answer_envelope(true, std::move(value))); }
  void reject(OrderedJson failure) override { send(answer_envelope(false, std::move(failure))); }
  void resolve_text(json::JsonText value) override { send(answer_envelope(std::move(value))); }

 private:
  void send(std::string text) {
    if (!done_) return;
    boost::asio::post(*io_, [done = std::move(done_), text = std::move(text)]() mutable {
      done(std::move(text));
    });
  }
  std::shared_ptr<boost::asio::io_context> io_;
  HeadlessShell::TextAnswer done_;
};

}  // namespace

// capture_ is never null after this: without a given capture it becomes a FakeCapture, which is
// what lets fake_capture() find one.
HeadlessShell::HeadlessShell(Launch launch, Options options)
    : launch_(std::move(launch)),
      options_(options),
      folders_(resolve_folders(kIdentifier)),
      capture_(options.capture ? options.capture : std::make_shared<FakeCapture>()) {}

HeadlessShell::~HeadlessShell() { stop(); }

void HeadlessShell::stop() {
  // A second call ends here, so the destructor may follow an explicit stop().
  if (tasks().closed()) return;
  tasks().close();
  // With no task running there is nothing to wait for, and the loop is not turned again.
  if (tasks().wait_idle_for(std::chrono::milliseconds(0))) return;
  do {
    // A stopped io_context runs no handlers until it is restarted, and poll() itself leaves it
    // stopped when it runs out of work, hence the restart on each round. Polling between the 5 ms
    // waits lets a task finish that is waiting for something it posted to the loop.
    io_->restart();
    io_->poll();
  } while (!tasks().wait_idle_for(std::chrono::milliseconds(5)));
  // The last tasks' answers and events, already posted, still go out.
  io_->restart();
  io_->poll();
}

std::expected<void, std::string> HeadlessShell::register_plugin(Plugin plugin) {
  if (auto ok = check_plugin_name(plugin); !ok) return ok;
  if (plugin.name == "single-instance" && options_.single_instance) {
    // The folder's name carries 12 hex digits of the configuration path's hash, so shells with
    // different configuration folders do not take each other for a second launch.
    auto folder = folders_.runtime / (std::string(kIdentifier) + "-host-" +
                                      fnv_hex(folders_.config.string()).substr(0, 12));
    auto callback = plugin.on_second_launch;
    auto acquired = SingleInstance::acquire(folder, launch_, [this, callback](Launch l) {
      // Posted so that the plugin's callback runs on the loop thread, whichever thread reports the
      // launch.
      post_main([this, callback, l = std::move(l)]() mutable {
        if (callback) callback(*this, std::move(l.args), std::move(l.cwd));
      });
    });
    if (!acquired) return std::unexpected(acquired.error());
    // A second process ends here with code 0; the caller never gets a result.
    if ((*acquired)->role() == SingleInstance::Role::Secondary) std::exit(0);
    instance_ = std::move(*acquired);
  }
  return {};
}

std::expected<void, std::string> HeadlessShell::build(AppContext context) {
  // Checked before the assignment, so a refused context leaves context_ untouched.
  if (!context.window("main")) return std::unexpected(std::string("no main window entry"));
  context_ = std::move(context);
  return {};
}

int HeadlessShell::run(std::function<void(Shell&, RunEvent&)> on_run_event) {
  auto before_loop = [this] {
    if (options_.before_loop) options_.before_loop(*this);
  };
  // When start() fails the loop is never entered and the exit code is 1.
  if (!start(std::move(on_run_event), before_loop)) return 1;
  // Without the guard run() would return as soon as no handler was pending; with it the loop lasts
  // until stop_loop().
  auto guard = boost::asio::make_work_guard(*io_);
  io_->run();
  return exit_code_;
}

void HeadlessShell::stop_loop() {
  // Answers already on their way are still written before the loop ends.
  post_main([this] { io_->stop(); });
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

std::expected<void, std::string> HeadlessShell::create_window(const WindowEntry& entry) {
  std::lock_guard lock(mutex_);
  // The label is the window's whole identity, so a duplicate is an error and changes nothing.
  if (!windows_.insert(entry.label).second)
    return std::unexpected("a window labelled " + entry.label + " already exists");
  return {};
}

void HeadlessShell::destroy_window(std::string_view label) {
  post_main([this, label = std::string(label)] {
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      // Two requests for the same label may both be queued; the second erases nothing and returns,
      // so the destroyed event goes out once.
      if (windows_.erase(label) == 0) return;
      // Read under the same lock as the erase. With two windows open, destroying one gives false
      // and destroying the other gives true.
      last = windows_.empty();
    }
    // Done after the lock is released, because what follows may ask has_window(), which takes the
    // same non-recursive mutex.
    orb_window_->forget(label);
    popups_.owner_gone(label);
    window_destroyed_event(label, last);
  });
}

void HeadlessShell::request_window_close(std::string label) {
  post_main([this, label = std::move(label)] {
    // Checked on the loop, since the window may have gone between the request and its turn.
    if (!has_window(label)) return;
    if (!close_prevented(label)) destroy_window(label);
  });
}

void HeadlessShell::request_window_quit(std::string label) {
  post_main([this, label = std::move(label)] {
    if (has_window(label)) quit_requested(label);
  });
}

void HeadlessShell::deliver_event(const std::string& label, const std::string& event,
                                  const OrderedJson& payload) {
  post_main([this, label, event, payload] {
    // The sink is looked up at delivery, so an event posted before set_event_sink() goes to the
    // new sink. It is called on a copy outside the lock and may therefore replace itself.
    EventSink sink;
    {
      std::lock_guard lock(mutex_);
      sink = sink_;
    }
    if (sink) sink(label, event, payload);
  });
}

void HeadlessShell::set_event_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void HeadlessShell::exit(int code) {
  post_main([this, code] { request_exit(code); });
}

// Posting never runs fn inside this call, even on the loop thread, so callers can rely on their
// own step finishing first.
void HeadlessShell::post_main(std::function<void()> fn) { boost::asio::post(*io_, std::move(fn)); }

std::expected<void, std::error_code> HeadlessShell::open_external(const std::string& target) {
  std::lock_guard lock(mutex_);
  opened_.push_back(target);
  return {};
}

std::vector<std::string> HeadlessShell::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void HeadlessShell::queue_dialog_answers(const Json& answers) {
  std::lock_guard lock(mutex_);
  // An array is spread over several dialogs: ["a", "b"] answers two. To answer one dialog with a
  // list, wrap it: [["a", "b"]] queues the single answer ["a", "b"].
  if (answers.is_array()) {
    for (auto& a : answers) dialog_answers_.push_back(a);
  } else {
    dialog_answers_.push_back(answers);
  }
}

namespace {
Json pop_answer(std::mutex& m, std::deque<Json>& q) {
  std::lock_guard lock(m);
  if (q.empty()) return nullptr;  // an empty queue answers as cancelled
  Json a = std::move(q.front());
  q.pop_front();
  return a;
}
}  // namespace

// The three kinds of dialog draw from one queue, so answers must be queued in the order the
// dialogs open. done runs before the call returns, with the mutex already released, so it may open
// the next dialog.
void HeadlessShell::open_dialog(std::string_view, OpenDialogOptions, DialogDone done) {
  done(pop_answer(mutex_, dialog_answers_));
}
void HeadlessShell::save_dialog(std::string_view, SaveDialogOptions, DialogDone done) {
  done(pop_answer(mutex_, dialog_answers_));
}
void HeadlessShell::message_dialog(std::string_view, MessageDialogOptions, DialogDone done) {
  done(pop_answer(mutex_, dialog_answers_));
}

void HeadlessShell::invoke(std::string window, std::string command, Json args, Answer done) {
  deliver(std::move(window), std::move(command), std::move(args),
          std::make_unique<LoopReply>(io_, std::move(done)));
}

void HeadlessShell::invoke_text(std::string window, std::string command, Json args, TextAnswer done,
                                std::size_t message_bytes) {
  deliver(std::move(window), std::move(command), std::move(args),
          std::make_unique<TextLoopReply>(io_, std::move(done)), message_bytes);
}

void HeadlessShell::deliver(std::string window, std::string command, Json args, ReplyPtr reply,
                            std::size_t message_bytes) {
  // Straight onto the loop: a reply is not copyable, as post_main's function would be.
  boost::asio::post(
      *io_, [this, window = std::move(window), command = std::move(command), args = std::move(args),
             reply = std::move(reply), message_bytes]() mutable {
        // Absent arguments arrive as null and are turned into an empty object, so a command finds
        // an object in either case.
        InvokeCall call{std::move(window), std::move(command),
                        args.is_null() ? Json::object() : std::move(args), std::move(reply),
                        message_bytes};
        deliver_call(std::move(call));
      });
}

}  // namespace quillstead::platform::headless
