/*
 * Wires the shell together in a fixed order and then gives control to its event loop. run() sets
 * the invoke key, hands over the plugins and installs the handlers and hooks; only then does it
 * build the context on a helper thread, pass it to the shell and enter the loop. Invoked commands
 * go through the handler to the command table, while captures go through a task of their own.
 * Failures at start-up end the process here instead of being returned.
 */
#include "app/run.h"

#include <pthread.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/command_table.h"
#include "app/context.h"
#include "commands/inspiration/capture_tasks.h"
#include "lib/dispatch.h"
#include "orb/runtime.h"
#include "session/app_state.h"
#include "text/z85.h"

namespace quillstead::app {

namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "砚川无法启动：%s\n", what.c_str());
  std::exit(1);
}

struct ContextJob {
  std::expected<platform::AppContext, std::string> result = std::unexpected(std::string());
};

// The context is large constant data; it is built once on a thread with a
// generous stack and then handed to the main thread.
std::expected<platform::AppContext, std::string> build_context_on_thread() {
  // The thread writes into this stack object, so the join below must come before the result is
  // read or the function returns.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    pthread_setname_np(pthread_self(), "qs-context");
    static_cast<ContextJob*>(p)->result = build_context();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("cannot create the context thread");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

std::string make_invoke_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so each round requests only the rest,
    // behind the bytes already there.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) fatal("no system random source");
    got += static_cast<std::size_t>(n);
  }
  // Z85 turns every 4 bytes into 5 characters and needs a multiple of 4, which the 16 bytes meet;
  // the unchecked dereference relies on that.
  return *text::z85_encode(bytes);
}

int run(platform::Shell& shell, const platform::Launch& launch) {
  shell.set_invoke_key(make_invoke_key());

  platform::Plugin single("single-instance");
  single.on_second_launch = &orb::on_second_launch;
  platform::Plugin dialog("dialog");
  platform::Plugin autostart("autostart");
  autostart.autostart_args = {"--orb"};
  platform::Plugin shortcut("global-shortcut");
  // The list holds pointers because the elements of a braced list are const and could not be moved
  // from.
  for (auto* plugin : {&single, &dialog, &autostart, &shortcut}) {
    if (auto ok = shell.register_plugin(std::move(*plugin)); !ok) fatal(ok.error());
  }

  shell.manage(std::make_shared<session::AppState>());
  // Whatever starts a capture (the orb, the tray, a shortcut, the test host)
  // runs it here and the orb reports it.
  shell.capture().set_capture_task([&shell](const std::string& kind) {
    auto notice = commands::run_capture(shell, kind);
    if (!notice) return platform::OrderedJson(nullptr);
    // The orb gets copies of the fields, so the notice is still whole for the JSON answer below.
    orb::post_orb_notice(shell, orb::OrbNotice{notice->text, notice->id, notice->failure});
    return commands::notice_json(*notice);
  });

  const lib::CommandTable& table = command_table();
  shell.set_command_handler([&table, &shell](platform::InvokeCall& call) {
    return lib::command_window_guard(table, shell, call);
  });
  shell.set_own_reader_args([&table](std::string_view command, std::string_view key) {
    return table.reads_own_arg(command, key);
  });
  std::vector<std::string> args = launch.args;
  shell.set_setup_hook([args](platform::Shell& s) { return orb::setup_hook(s, args); });
  shell.set_window_event_hook(&orb::guard_window_close);

  auto context = build_context_on_thread();
  if (!context) {
    std::fprintf(stderr, "砚川无法建立应用配置：%s\n", context.error().c_str());
    std::exit(101);
  }
  if (auto built = shell.build(std::move(*context)); !built) fatal(built.error());
  return shell.run(&orb::handle_run_event);
}

}  // namespace quillstead::app
