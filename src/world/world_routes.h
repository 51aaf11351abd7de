// The kept versions' routes taken apart from the board's compact text, so a
// page can draw the board from the smaller rest and read the routes after.
// Both work on the text alone, in one pass, without building the document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillstead::world {

// One kept version's routes: its id's and its routes' JSON texts, as stored.
struct VersionRoutesText {
  std::string_view id;  // a JSON string, quotes included
  std::string_view routes;
};

// The compact text of a document (an object, or "null") with the "routes"
// member of every kept version left out; the text unchanged when it has no
// kept versions. Nullopt when the text is not of that form.
std::optional<std::string> world_text_without_routes(std::string_view text);

// Every kept version that has an id and routes, in document order. Nullopt
// when the text is not the compact text of an object or "null".
std::optional<std::vector<VersionRoutesText>> world_version_routes(std::string_view text);

}  // namespace quillstead::world
