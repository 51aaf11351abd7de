// A required argument that is a record with a reader of its own, for the
// command handlers of every subject.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/args.h"
#include "lib/dispatch.h"

namespace quillstead::lib {

// The argument `key` read by `read` (a value or its problem text); either
// failure is the shell's argument text naming `key`.
template <class Read>
auto read_record_arg(const CommandContext& ctx, std::string_view key, Read&& read)
    -> std::expected<typename std::invoke_result_t<Read&, const json::Json&>::value_type,
                     std::string> {
  auto raw = json::required_arg<json::Json>(ctx.args, ctx.name, key);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto value = read(*raw);
  if (!value) return std::unexpected(json::invalid_args_text(ctx.name, key, value.error()));
  return std::move(*value);
}

}  // namespace quillstead::lib
