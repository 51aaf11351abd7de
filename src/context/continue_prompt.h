// The parts of a continuation prompt: its labelled sections, with what the
// budget needs to cut them, and what the receipt keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillstead::context {

struct ContextEntry {
  std::string head;
  std::string detail;
  bool operator==(const ContextEntry&) const = default;
};

enum class PieceClass : std::uint8_t {
  Fixed = 0,      // must fit whole, else the prompt overflows
  Neighbour = 1,  // never trimmed for the budget
  Trimmable = 2,
};

// How a text is shortened to a limit; any other value drops it.
enum class Cut : std::uint8_t { Drop = 0, Head = 1, Tail = 2, Lines = 3 };

struct ContextPiece {
  std::variant<std::string, std::vector<ContextEntry>> body;
  std::string display_label;  // names the section in every list that leaves the system
  std::string label;          // the heading it is sent under
  std::size_t limit = 0;
  std::size_t min = 0;
  PieceClass klass = PieceClass::Trimmable;
  std::uint8_t priority = 0;  // trimmable sections are cut lowest first
  Cut cut = Cut::Head;
};

struct Omitted {
  std::string label;
  std::string reason;
  bool operator==(const Omitted&) const = default;
};

struct ReceiptLine {
  std::string label;
  std::size_t chars = 0;
  bool operator==(const ReceiptLine&) const = default;
};

// The world era a prompt used, and the text of it that was sent.
struct Source {
  std::string id;
  std::string title;
  std::string when;
  std::int64_t world_revision = 0;
  std::string sent;
  bool operator==(const Source&) const = default;
};

// What a fitted prompt carried and left out.
struct Receipt {
  std::optional<Source> world;
  std::vector<ReceiptLine> used;
  std::vector<Omitted> omitted;
  bool operator==(const Receipt&) const = default;
};

}  // namespace quillstead::context
