// An episode's scenes read slice by slice (a scene's own lines of the text
// and its own line records), so that after an edit only the slices whose
// bytes changed are read again. Pure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/scene_blocks.h"

namespace quillstead::script {

struct SceneSlice {
  std::string text;     // its lines, without the line break after the last
  std::string records;  // its records, without the comma after the last
  bool headed = true;   // false: the lines before the first heading
  std::size_t lines = 0;
  std::optional<std::string> own_id;  // the id its heading record carries
};
using SceneSlices = std::vector<std::shared_ptr<const SceneSlice>>;

struct SlicedScenes {
  SceneSlices slices;
  // Per slice: the index of the same slice in `kept` (each taken at most
  // once), else none and its scene in `fresh`, whose id the whole episode
  // gives (scene_slice_ids).
  std::vector<std::optional<std::size_t>> kept_at;
  std::vector<Scene> fresh;
};

// The scenes script_scene_blocks reads from `text` with the synced records
// of `records` (the stored column), one slice each; a slice of `kept` with
// the same bytes is not read again. nullopt when the column cannot be read
// slice by slice for the same answer (no heading, a record that does not
// read, records out of step with the text): read it whole then.
std::optional<SlicedScenes> read_scene_slices(std::string_view text, std::string_view records,
                                              const SceneSlices* kept);

// The id each slice's scene has in the whole episode, in order.
std::vector<std::string> scene_slice_ids(const SceneSlices& slices);

}  // namespace quillstead::script
