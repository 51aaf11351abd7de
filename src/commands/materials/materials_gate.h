// The availability gate of the materials library and its frameworks. The
// library is built switched off: each gated command reads its arguments by
// the shell's rules, reads the preferences, and answers the gate text; it
// opens no store and writes nothing. `materials_links` is not gated.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/args.h"
#include "lib/dispatch.h"

namespace quillstead::commands {

// Fixed for the build; the front end's module table carries the same value.
inline constexpr bool kMaterialsAvailable = false;
inline constexpr std::string_view kMaterialsGateText = "当前版本不提供此功能";

// How one argument of a gated command is read: its key, whether it must be
// there (an optional one may also be null), and the check of its value,
// which answers the reader's problem text.
using ArgCheck = std::optional<std::string> (*)(const json::Json&);
struct ArgSpec {
  std::string_view key;
  bool required = true;
  ArgCheck check = nullptr;
};

template <class T>
std::optional<std::string> check_kind(const json::Json& v) {
  T value{};
  return json::Kind<T>::read(v, value);
}

template <auto Reader>
std::optional<std::string> check_record(const json::Json& v) {
  auto record = Reader(v);
  if (!record) return std::move(record.error());
  return std::nullopt;
}

// The shell's argument text of the first argument, in table order, that is
// missing or does not read; none when all read.
std::optional<std::string> read_arguments(const json::Json& args, std::string_view command,
                                          std::span<const ArgSpec> specs);

// A gated command: its arguments, then the preferences (read and dropped),
// then the gate text as the Materials error.
lib::CommandResult gated_command(lib::CommandContext& ctx, std::span<const ArgSpec> specs);

}  // namespace quillstead::commands
