// The whole application on the headless shell, its loop on a thread of its
// own, with the user's folders pointed into a temporary folder.
#pragma once

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/run.h"
#include "platform/headless/headless_shell.h"
#include "support/deadlines.h"
#include "support/temp_dir.h"

namespace quillstead::testing {

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

struct SeenEvent {
  std::string label, event;
  nlohmann::json payload;
};

inline void point_folders_at(const std::filesystem::path& root) {
  for (auto [name, sub] : {std::pair{"HOME", "home"},
                           {"XDG_CONFIG_HOME", "config"},
                           {"XDG_DATA_HOME", "data"},
                           {"XDG_RUNTIME_DIR", "run"},
                           {"XDG_DOCUMENTS_DIR", "docs"}}) {
    std::filesystem::create_directories(root / sub);
    ::setenv(name, (root / sub).c_str(), 1);
  }
}

// Settings written beside a running program go in whole, as the program saves
// them: a read that met half a file would set it aside as broken.
inline void write_prefs_file(const std::filesystem::path& config, const std::string& text) {
  std::filesystem::create_directories(config);
  const auto part = config / "prefs.json.part";
  std::ofstream(part, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(part, config / "prefs.json");
}

class RunningApp {
 public:
  // `root` keeps the user's folders across runs (a restart); by default each
  // app gets fresh ones. `capture`: a real desktop in place of the fake one.
  explicit RunningApp(std::vector<std::string> args = {"quillstead"},
                      std::optional<std::filesystem::path> root = std::nullopt,
                      std::shared_ptr<platform::CaptureServices> capture = nullptr)
      : launch_{std::move(args), "/"} {
    point_folders_at(root.value_or(dir_.path()));
    platform::headless::Options options;
    options.single_instance = false;
    options.capture = std::move(capture);
    shell_.emplace(launch_, options);
    shell_->set_event_sink(
        [this](const std::string& l, const std::string& e, const nlohmann::json& p) {
          std::lock_guard lock(mutex_);
          events_.push_back({l, e, p});
        });
    exit_code_ = exited_.get_future();
    thread_ = std::thread([this] { exited_.set_value(app::run(*shell_, launch_)); });
    // Calls are handled on the loop, after the setup hook has run.
    call("main", "plugin:app|name");
  }
  ~RunningApp() {
    if (!finished()) shell_->exit(0);
    thread_.join();
    // Command tasks may outlive the loop (a close answers before its last
    // steps); the shell waits for them while this app's event sink lives.
    shell_->stop();
  }

  platform::headless::HeadlessShell& shell() { return *shell_; }
  const std::filesystem::path& root() const { return dir_.path(); }

  Answer call(const std::string& window, const std::string& cmd,
              nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell_->invoke(window, cmd, std::move(args), [promise](bool ok, nlohmann::json v) {
      promise->set_value({ok, std::move(v)});
    });
    if (future.wait_for(kHangGuard) != std::future_status::ready) return {false, "no answer"};
    return future.get();
  }

  std::vector<SeenEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits for an event of that name delivered to `label`.
  bool wait_event(const std::string& label, const std::string& event,
                  std::chrono::milliseconds limit = kHangGuard) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (auto& e : events())
        if (e.label == label && e.event == event) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool finished() { return wait_exit(std::chrono::milliseconds(0)).has_value(); }
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (exit_code_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return exit_code_.get();
  }

 private:
  TempDir dir_;
  platform::Launch launch_;
  std::optional<platform::headless::HeadlessShell> shell_;
  std::promise<int> exited_;
  std::shared_future<int> exit_code_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<SeenEvent> events_;
};

}  // namespace quillstead::testing
