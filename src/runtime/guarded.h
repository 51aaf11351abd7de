// A value and the mutex that guards it, for state shared between commands
// and background tasks.
#pragma once

#include <mutex>

namespace quillstead::runtime {

template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

}  // namespace quillstead::runtime
