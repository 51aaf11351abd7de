#include "runtime/runtime.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <thread>

namespace quillstead::runtime {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : tasks_(std::max(1u, task_threads)), blocking_(std::max(1u, blocking_threads)) {}

Runtime::~Runtime() {
  tasks_.join();
  blocking_.join();
}

void Runtime::spawn(std::move_only_function<void()> task) {
  boost::asio::post(tasks_, [t = std::move(task)]() mutable { t(); });
}

void Runtime::spawn_blocking(std::move_only_function<void()> task) {
  boost::asio::post(blocking_, [t = std::move(task)]() mutable { t(); });
}

Runtime& shared() {
  // Never destroyed: tasks still running when the process ends are dropped
  // with it, and their calls are never answered.
  static Runtime* runtime = new Runtime(std::max(2u, std::thread::hardware_concurrency()), 8);
  return *runtime;
}

}  // namespace quillstead::runtime
