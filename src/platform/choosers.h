// What the desktop's file choosers show, as plain data the toolkit code
// turns into widgets: the filters of a page's file field and the folder a
// save chooser opens in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/shell.h"

namespace quillstead::platform {

// The glob patterns of a filter, letter case ignored ("md" gives
// "*.[mM][dD]"); "*" for all files.
std::vector<std::string> filter_patterns(const FileFilter& filter);

// The filters for a page's file field from what it accepts (".txt",
// "text/plain", as its accept attribute lists them): one for the kinds it
// names, then one for every file. No filters when it names none.
std::vector<FileFilter> accept_filters(const std::vector<std::string>& accepted);

// Where a save chooser opens: the folder of an absolute default path;
// otherwise the Documents folder when it exists, else the home folder.
std::filesystem::path save_start_folder(const std::optional<std::string>& default_path,
                                        const Folders& folders, const std::filesystem::path& home);

}  // namespace quillstead::platform
