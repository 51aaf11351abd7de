// The shell without a screen: windows are labels in memory, dialogs are
// answered from a queue, and events go to subscribers (the HTTP host's event
// streams, or a test's sink). The event loop is an io_context on the thread
// that calls run().
#pragma once

#include <boost/asio/io_context.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/headless/fake_capture.h"
#include "platform/headless/fake_orb_window.h"
#include "platform/headless/fake_popups.h"
#include "platform/headless/fake_resident.h"
#include "platform/headless/memory_credentials.h"
#include "platform/shell_core.h"
#include "platform/single_instance.h"

namespace quillstead::platform::headless {

struct Options {
  // Keep to one instance per configuration folder, as the desktop program
  // keeps to one per user.
  bool single_instance = true;
  // Runs on the loop thread after the setup hook, before events are delivered.
  std::function<void(class HeadlessShell&)> before_loop;
  // The desktop the captures see; none: a FakeCapture the tests set.
  std::shared_ptr<CaptureServices> capture;
};

class HeadlessShell : public ShellCore {
 public:
  HeadlessShell(Launch launch, Options options = {});
  // Stops first (below) when the owner has not.
  ~HeadlessShell() override;

  std::expected<void, std::string> register_plugin(Plugin plugin) override;
  std::expected<void, std::string> build(AppContext context) override;
  int run(std::function<void(Shell&, RunEvent&)> on_run_event) override;

  const AppContext& context() const override { return context_; }
  const Folders& folders() const override { return folders_; }
  CredentialStore& credentials() override { return credentials_; }
  CaptureServices& capture() override { return *capture_; }
  OrbWindowServices& orb_window() override { return *orb_window_; }
  ResidentServices& resident() override { return resident_; }
  OrbPopups& orb_popups() override { return popups_; }
  bool has_window(std::string_view label) const override;
  std::expected<void, std::string> create_window(const WindowEntry& entry) override;
  void show_window(std::string_view) override {}
  void destroy_window(std::string_view label) override;
  void exit(int code) override;
  void post_main(std::function<void()> fn) override;

  void open_dialog(std::string_view window, OpenDialogOptions options, DialogDone done) override;
  void save_dialog(std::string_view window, SaveDialogOptions options, DialogDone done) override;
  void message_dialog(std::string_view window, MessageDialogOptions options,
                      DialogDone done) override;
  // Recorded instead of started; opened() lists them in order.
  std::expected<void, std::error_code> open_external(const std::string& target) override;

  // ---- for the HTTP host and for tests ----------------------------------
  // Delivers a call from `window` as a page would make it; `done` runs on the
  // loop thread with ok and the value or failure.
  // The answer as the shell built it, members in their declared order.
  using Answer = std::function<void(bool ok, OrderedJson value)>;
  void invoke(std::string window, std::string command, Json args, Answer done);
  // The same call answered with the envelope's text as the bridge sends it
  // ({"ok":…,"value"|"error":…}), written on the command's thread.
  using TextAnswer = std::function<void(std::string envelope)>;
  // `message_bytes`: the size of the message the arguments came in.
  void invoke_text(std::string window, std::string command, Json args, TextAnswer done,
                   std::size_t message_bytes = 0);
  // Dialog answers for the next dialogs, in order.
  void queue_dialog_answers(const Json& answers);
  // Every address and folder handed to open_external, in order.
  std::vector<std::string> opened() const;
  // Receives every event delivered to a window's listeners (loop thread).
  using EventSink = std::function<void(const std::string& label, const std::string& event,
                                       const OrderedJson& payload)>;
  void set_event_sink(EventSink sink);
  // A close request of a window, as its frame's close button makes it.
  void request_window_close(std::string label);
  // A quit asked for from a window, as the desktop's Ctrl+Q makes it.
  void request_window_quit(std::string label);

  boost::asio::io_context& io() { return *io_; }
  // The fake desktop; none when the shell was given a real one.
  FakeCapture* fake_capture() { return dynamic_cast<FakeCapture*>(capture_.get()); }
  // The fake monitors, pointer and focus.
  FakeOrbWindow& fake_orb_window() { return *orb_window_; }
  FakeResident& fake_resident() { return resident_; }
  // The orb's popups as recorded; loop thread only.
  FakePopups& fake_popups() { return popups_; }

  // Waits for the command tasks still running and starts no new one (a call
  // then gets the stopping refusal). The loop keeps turning on the calling
  // thread meanwhile, since a task may wait for something it posted to it, so
  // call it after run() has returned (or without a run), from the thread that
  // owns the shell, while whatever the loop's handlers reach (event sinks, the
  // HTTP host) is still alive. Idempotent.
  void stop();

 protected:
  void deliver_event(const std::string& label, const std::string& event,
                     const OrderedJson& payload) override;
  void stop_loop() override;

 private:
  void deliver(std::string window, std::string command, Json args, ReplyPtr reply,
               std::size_t message_bytes = 0);

  Launch launch_;
  Options options_;
  Folders folders_;
  MemoryCredentialStore credentials_;
  std::shared_ptr<CaptureServices> capture_;
  std::shared_ptr<FakeOrbWindow> orb_window_ = std::make_shared<FakeOrbWindow>();
  FakeResident resident_{[this](std::function<void()> fn) { post_main(std::move(fn)); }};
  AppContext context_;
  std::shared_ptr<boost::asio::io_context> io_ = std::make_shared<boost::asio::io_context>();
  FakePopups popups_{*io_, [this](std::string_view label) { return has_window(label); }};
  std::unique_ptr<SingleInstance> instance_;

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;
  std::deque<Json> dialog_answers_;
  std::vector<std::string> opened_;
  EventSink sink_;
};

}  // namespace quillstead::platform::headless
