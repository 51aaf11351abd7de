// Pass 1 of the foreshadow scan: one window of the chosen chapters read in
// order for twists and reveals, each with an open question about what
// earlier text could prepare it. The requests carry the running summary of
// the story so far; long scans also ask for a note of checkable details per
// window, which pass 2 screens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foreshadow_scan/protocol/request.h"
#include "foreshadow_scan/source/scan_source.h"

namespace quillstead::ai::foreshadow {

inline constexpr std::size_t kReaderMaxScenes = 5;
inline constexpr std::size_t kReaderMemoryChars = 600;
inline constexpr std::size_t kReaderNotesChars = 420;
inline constexpr std::size_t kSceneTitleChars = 48;
inline constexpr std::size_t kSceneQuestionChars = 100;
inline constexpr std::size_t kSceneSuggestionChars = 160;

struct ReaderScene {
  Passage passage;
  std::string kind;  // "twist" or "reveal"
  std::string title;
  std::string question;
  std::string suggestion;
  std::size_t window = 0;
};

struct ReaderReply {
  std::vector<ReaderScene> scenes;  // at most kReaderMaxScenes, reply order
  // Parts whose scenes failed, ascending; empty with a fault means all.
  std::vector<std::uint64_t> repeat_parts;
  std::optional<ReplyFault> fault;  // the first failure met
  std::optional<std::string> memory;
  std::optional<std::string> notes;
};

// Notes are asked for once a scan has three windows or more.
inline bool reader_needs_notes(std::size_t windows) { return 5 * windows >= 11; }

ScanModelRequest build_reader_pass_request(std::span<const RequestPart> parts,
                                           std::string_view memory, bool need_notes);

// Fails only with the whole-reply fault 0; an answer cut at the output limit
// must not reach it.
std::expected<ReaderReply, ReplyFault> parse_reader_pass_reply(std::string_view answer,
                                                               std::span<const RequestPart> parts,
                                                               std::size_t window);

// The first `max_chars` characters of `text`.
std::string first_chars(std::string_view text, std::size_t max_chars);

}  // namespace quillstead::ai::foreshadow
