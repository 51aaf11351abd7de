// The asynchronous runtime: one pool for command and job tasks, one for
// blocking work (file dialogs, captures), and small signalling helpers.
#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>

namespace quillstead::runtime {

class Runtime {
 public:
  Runtime(unsigned task_threads, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Detached: nothing keeps a handle; the task owns what it needs.
  void spawn(std::move_only_function<void()> task);
  void spawn_blocking(std::move_only_function<void()> task);

  boost::asio::thread_pool& tasks() { return tasks_; }

 private:
  boost::asio::thread_pool tasks_;
  boost::asio::thread_pool blocking_;
};

// The process's shared runtime, created at its first use and living until the
// process ends.
Runtime& shared();

// A shared cancel flag: the job that checks it and the slot that raises it
// each hold a reference.
class CancelFlag {
 public:
  CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void raise() const { flag_->store(true, std::memory_order_release); }
  bool raised() const { return flag_->load(std::memory_order_acquire); }
  long holders() const { return flag_.use_count(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace quillstead::runtime
