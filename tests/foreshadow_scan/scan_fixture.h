// Small scanned runs shared by the pass tests.
#pragma once

#include <string>
#include <vector>

#include "foreshadow_scan/source/scan_source.h"

namespace quillstead::ai::foreshadow::scan_testing {

// Two chapters in one window: anchors 0–2 in part 0, anchors 3–4 in part 1.
inline std::vector<PickedChapter> two_chapters() {
  return {{11, "起", "他把钥匙放回窗台。她没有走那条路。雨停了。"},
          {12, "承", "门开了。原来钥匙一直在窗台上。"}};
}

// Six short chapters: parts 0–4 in window 0, part 5 in window 1.
inline std::vector<PickedChapter> six_chapters() {
  std::vector<PickedChapter> run;
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    run.push_back({100 + i, "第" + n + "章", "第" + n + "章开头。线索" + n + "在这里。"});
  }
  return run;
}

}  // namespace quillstead::ai::foreshadow::scan_testing
