/*
 * Combines a newly proposed plan with the previous one so that earlier decisions win: the logline,
 * skeleton, people and merges already there stay, while the proposal adds new names and fills gaps
 * in biographies. Plan fields not set here come from the proposal.
 */
#include "screenplay/architect_merge.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "lore/biography_layout.h"

namespace quillstead::screenplay {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Surgery merge_surgery(const Surgery& previous, const Surgery& proposed) {
  Surgery out = previous;
  for (const auto& name : proposed.cut_branches)
    if (!listed(out.cut_branches, name)) out.cut_branches.push_back(name);

  // Names merged away earlier count as used from the start: with B already merged into A, a
  // proposed merge of B and D into C adds only D.
  std::set<std::string> used;
  for (const auto& merge : previous.merged) used.insert(merge.from.begin(), merge.from.end());
  for (const auto& merge : proposed.merged) {
    std::vector<std::string> fresh;
    for (const auto& name : merge.from) {
      if (name == merge.into || used.contains(name)) continue;
      used.insert(name);  // a name survives once, even within one list
      fresh.push_back(name);
    }
    // A merge with no new names left would only add an empty entry.
    if (fresh.empty()) continue;
    auto same = std::find_if(out.merged.begin(), out.merged.end(),
                             [&](const Merge& m) { return m.into == merge.into; });
    if (same != out.merged.end())
      same->from.insert(same->from.end(), fresh.begin(), fresh.end());
    else
      out.merged.push_back({merge.into, std::move(fresh)});
  }
  return out;
}

Plan merge_with_previous_plan(const Plan& previous, Plan proposed) {
  Plan out = std::move(proposed);
  out.logline = previous.logline;
  out.skeleton = previous.skeleton;
  std::vector<PlanPerson> people = previous.people;
  // A name repeated within the proposal finds the person just added, so its second entry only
  // fills gaps.
  for (auto& person : out.people) {
    auto same = std::find_if(people.begin(), people.end(),
                             [&](const PlanPerson& p) { return p.name == person.name; });
    if (same == people.end())
      people.push_back(std::move(person));
    else
      lore::fill_biography_gaps(same->biography, person.biography, out.biography_layout);
  }
  out.people = std::move(people);
  out.surgery = merge_surgery(previous.surgery, out.surgery);
  return out;
}

}  // namespace quillstead::screenplay
