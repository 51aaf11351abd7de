// The argument records of the materials commands: what each command of the
// materials library and its frameworks reads before it does anything. Each
// reader answers the record or the problem text that the shell's argument
// error carries ("missing field `kind`", "unknown variant `x`, expected one
// of …", "invalid length 2, expected struct Selection with 3 elements").
//
// Records come as a JSON object by camelCase keys (unknown keys ignored) or
// as an array of their fields in declared order. Tagged records carry their
// tag in "kind", or as the array's first element.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/value.h"

namespace quillstead::commands {

template <class T>
using Read = std::expected<T, std::string>;

// The search input of the library's searches; every field may be left out.
struct SearchInput {
  std::string text;
  std::vector<std::string> motifs;
  std::optional<std::uint64_t> limit;
};
Read<SearchInput> read_search_input(const json::Json& v);

// A saved material's source item, or the wanted saved state of one.
struct SavePassage {
  std::int64_t id = 0;
};
struct SaveClue {
  std::int64_t id = 0;
};
struct SaveQuote {
  std::string token;
};
struct SaveCase {
  std::string token;
};
struct SaveToggle {
  std::int64_t id = 0;
  bool saved = false;
};
using SaveInput = std::variant<SavePassage, SaveClue, SaveQuote, SaveCase, SaveToggle>;
Read<SaveInput> read_save_input(const json::Json& v);

// What a parallels run is to do.
struct OrganizeAction {};
struct ExpandAction {};
struct CheckAction {
  std::int64_t clue_id = 0;
};
struct RecheckAction {
  std::int64_t saved_id = 0;
};
using ParallelsAction = std::variant<OrganizeAction, ExpandAction, CheckAction, RecheckAction>;

struct ParallelsRequest {
  SearchInput input;
  std::optional<std::vector<std::string>> queries;
  ParallelsAction action;
};
Read<ParallelsRequest> read_parallels_request(const json::Json& v);

struct ParallelsStart {
  std::uint64_t id = 0;
  std::uint64_t permit = 0;
  bool accept_web = false;
};
Read<ParallelsStart> read_parallels_start(const json::Json& v);

// The author's direction for a framework; every text may be left out.
struct Direction {
  std::string text, era, position, tone;
};
Read<Direction> read_direction(const json::Json& v);

struct CompareRequest {
  Direction input;
};
struct GenerateRequest {
  Direction input;
  std::string candidate;
};
struct TransformRequest {
  std::int64_t id = 0;
  std::int64_t revision = 0;
  std::string setting;
};
using FrameworkAiRequest = std::variant<CompareRequest, GenerateRequest, TransformRequest>;
Read<FrameworkAiRequest> read_framework_ai_request(const json::Json& v);

// One edit of a framework at a known revision.
struct UpdateNode {
  std::string node, title, fiction;
  std::uint8_t tension = 0;
};
struct HideNode {
  std::string node;
  bool hidden = false;
};
struct MoveNode {
  std::string node;
  std::optional<std::string> before;
};
struct SplitNode {
  std::string node;
};
struct MergeNodes {
  std::int64_t source = 0;
  std::vector<std::string> nodes;
};
struct UndoEdit {};
using FrameworkEdit = std::variant<UpdateNode, HideNode, MoveNode, SplitNode, MergeNodes, UndoEdit>;
Read<FrameworkEdit> read_framework_edit(const json::Json& v);

// The framework nodes chosen for an import, and where the import goes.
struct NodeSelection {
  std::int64_t id = 0;
  std::int64_t revision = 0;
  std::vector<std::string> nodes;
};
Read<NodeSelection> read_node_selection(const json::Json& v);

struct StoryDestination {
  std::int64_t expected_revision = 0;
};
struct LoreDestination {};
struct InspirationDestination {};
using ImportDestination = std::variant<StoryDestination, LoreDestination, InspirationDestination>;
Read<ImportDestination> read_import_destination(const json::Json& v);

// The chronicle's selection change and its lookup.
struct CandidateChange {
  std::string id;
  bool selected = false;
};
Read<CandidateChange> read_candidate_change(const json::Json& v);

struct LookupInput {
  std::string query;
  std::optional<std::int32_t> anchor;
  std::optional<std::string> region;
  std::optional<std::string> category;
  std::optional<std::uint64_t> limit;
};
Read<LookupInput> read_lookup_input(const json::Json& v);

// A motif of the library.
struct Motif {
  std::string id;
  std::string name;
  std::string group;
  std::vector<std::string> aliases;
  std::vector<std::string> terms;
  std::vector<std::string> evidence;
  std::vector<std::string> web;
  std::map<std::string, std::vector<std::string>> era_terms;
  bool custom = false;
  friend bool operator==(const Motif&, const Motif&) = default;
};
Read<Motif> read_motif(const json::Json& v);
// Members in declared order; an empty `evidence` and an empty `eraTerms` are
// left out, the keys of `eraTerms` go in byte order.
json::OrderedJson write_motif(const Motif& motif);

}  // namespace quillstead::commands
