// A scope that books what a hold keeps back on every way out of it.
#pragma once

#include "llm/metered_client.h"

namespace quillstead::ai::llm {

struct SpendRelease {
  SpendHold& hold;
  ~SpendRelease() { hold.release(); }
};

}  // namespace quillstead::ai::llm
