// Taking the store: the one lock, opening on first use and the once-a-day
// purge, in that order, for every library operation.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "inspiration/store.h"
#include "platform/shell.h"

namespace quillstead::inspiration {

namespace detail {
Result<InspirationStore*> take_store(InspirationState& state);
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// Runs `op(store)` under the lock, with the store open and today's purge
// done. `op` answers a Result; an exception marks the lock broken.
template <class Op>
auto with_inspiration_store(InspirationState& state, Op&& op)
    -> std::invoke_result_t<Op&, InspirationStore&> {
  using R = std::invoke_result_t<Op&, InspirationStore&>;
  static_assert(detail::is_result<R>::value, "an operation on the store answers a Result");
  std::lock_guard lock(state.mutex);
  auto store = detail::take_store(state);
  if (!store) return std::unexpected(store.error());
  try {
    return op(**store);
  } catch (...) {
    state.broken = true;
    throw;
  }
}

void emit_inspiration_changed(platform::Shell& shell);

}  // namespace quillstead::inspiration
