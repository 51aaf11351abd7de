// A rectangle of the virtual desktop in physical pixels.
#pragma once

#include <cstdint>

namespace quillstead::platform {

// Right and bottom lie just outside.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace quillstead::platform
