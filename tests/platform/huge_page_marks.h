// Whether the kernel was asked for huge pages over the mapping that holds
// an address, as /proc/self/smaps shows it ("hg" among its VmFlags).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace quillstead::testing {

inline bool huge_pages_supported() {
  return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
}

// nullopt when no mapping holds the address.
inline std::optional<bool> marked_for_huge_pages(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's first line: "start-end perms offset dev inode path".
    const auto dash = line.find('-');
    const auto space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      const auto start = std::stoull(line.substr(0, dash), nullptr, 16);
      const auto end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
      inside = start <= at && at < end;
      continue;
    }
    if (!inside || !line.starts_with("VmFlags:")) continue;
    std::istringstream flags(line.substr(8));
    for (std::string flag; flags >> flag;)
      if (flag == "hg") return true;
    return false;
  }
  return std::nullopt;
}

}  // namespace quillstead::testing
