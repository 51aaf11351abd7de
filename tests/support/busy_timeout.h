// A short busy timeout for connections opened while it lives, so a test of a
// locked file fails the lock in milliseconds instead of waiting it out.
#pragma once

#include "db/sqlite.h"

namespace quillstead::testing {

class ShortBusyTimeout {
 public:
  explicit ShortBusyTimeout(int milliseconds = 50)
      : before_(db::set_default_busy_timeout_ms(milliseconds)) {}
  ~ShortBusyTimeout() { db::set_default_busy_timeout_ms(before_); }
  ShortBusyTimeout(const ShortBusyTimeout&) = delete;
  ShortBusyTimeout& operator=(const ShortBusyTimeout&) = delete;

 private:
  int before_;
};

}  // namespace quillstead::testing
