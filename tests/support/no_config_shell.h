// A headless shell whose configuration folder could not be resolved.
#pragma once

#include "platform/headless/headless_shell.h"

namespace quillstead::testing {

class NoConfigShell : public platform::headless::HeadlessShell {
 public:
  NoConfigShell() : HeadlessShell({{"quillstead"}, "/"}, options()) {}
  const platform::Folders& folders() const override { return none_; }

 private:
  static platform::headless::Options options() {
    platform::headless::Options o;
    o.single_instance = false;
    return o;
  }
  platform::Folders none_;
};

}  // namespace quillstead::testing
