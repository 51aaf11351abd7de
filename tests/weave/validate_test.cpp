/*
 * Tests the rules a weave document must keep, mostly as tables of small edits. Each row takes a
 * fresh copy of a document that passes, edits it, and names the message expected, or none when the
 * edit is allowed. Only one fault is reported per document, so rows with two faults pin down which
 * rule speaks first. The tables run validate_weave_document, which leaves overlapping scenes
 * alone; the last test shows check_weave_document adding that rule.
 */
#include "weave/validate.h"

#include <gtest/gtest.h>

#include <functional>

#include "weave/messages.h"
#include "weave_docs.h"

namespace quillstead::weave {
namespace {

using docs_testing::event;
using docs_testing::kDay;
using docs_testing::scene;
using docs_testing::small_weave;

// One row of a table. fails_with is compared with the whole error, so a document refused for
// another reason fails the row; script turns on the rules for a screenplay.
struct Case {
  const char* what;
  std::function<void(Document&)> change;
  std::string fails_with;  // empty: passes
  bool script = false;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Edits address this document by position: facts[0] is event e1, facts[1] and facts[2] are its
    // scenes s1 and s2, and facts[3] is event e2. A change of that order in small_weave would
    // shift what many rows test.
    Document d = small_weave();
    c.change(d);
    auto checked = validate_weave_document(d, c.script);
    if (c.fails_with.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that has none.
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().data();
    } else {
      // A fatal failure returns from run, so the rows after it are not tried; the expectations
      // around it let the table go on.
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error(), AppError::story_weave(c.fails_with)) << c.what;
    }
  }
}

// Needed because a string_view does not turn into a std::string by itself. Messages built by a
// function, such as msg::bad_id, go in without it.
std::string s(std::string_view v) { return std::string(v); }

TEST(WeaveValidation, TheSmallWeavePasses) {
  run({{"as made", [](Document&) {}, ""}});
}

TEST(WeaveValidation, VersionAxisAndFolds) {
  // A range must start and end on whole days, have some length and stay within the calendar;
  // minutes below zero are ordinary. Folds are freer: they may start at any minute and lie outside
  // the range, but need some length, must not overlap and must not start before the calendar.
  run({
      {"version 2", [](Document& d) { d.version = 2; }, s(msg::kVersion)},
      {"one-day range",
       [](Document& d) {
         d.axis_range = AxisRange{kDay, 2 * kDay};
       },
       ""},
      {"empty range",
       [](Document& d) {
         d.axis_range = AxisRange{kDay, kDay};
       },
       s(msg::kAxisRange)},
      {"range off a day",
       [](Document& d) {
         d.axis_range = AxisRange{1, kDay};
       },
       s(msg::kAxisRange)},
      {"negative whole days",
       [](Document& d) {
         d.axis_range = AxisRange{-2 * kDay, -kDay};
       },
       ""},
      {"range at the calendar's end",
       [](Document& d) {
         // Both bounds are whole days in the right order, so only the calendar's limit can refuse
         // this range.
         d.axis_range = AxisRange{kAfterLastMinute, kAfterLastMinute + kDay};
       },
       s(msg::kAxisRange)},
      {"touching folds, before the range and off days",
       [](Document& d) {
         // The end of a fold is not part of it, so one ending at 5 and one starting at 5 do not
         // overlap.
         d.time_folds = {{-7, 5, true}, {5, 9, false}};
       },
       ""},
      {"empty fold",
       [](Document& d) {
         d.time_folds = {{5, 5, true}};
       },
       s(msg::kTimeFolds)},
      {"overlapping folds",
       [](Document& d) {
         // These two share minute 8, which is enough to refuse them.
         d.time_folds = {{0, 9, true}, {8, 10, true}};
       },
       s(msg::kTimeFolds)},
      {"fold before the calendar",
       [](Document& d) {
         d.time_folds = {{kFirstMinute - 1, 0, true}};
       },
       s(msg::kTimeFolds)},
  });
}

TEST(WeaveValidation, IdsTheirCharactersAndScopes) {
  // The scope of an id depends on its kind: facts, units and tellings are unique in the whole
  // document, while beats and plot slots are unique only within the fact or telling that holds
  // them. Different kinds may share an id.
  run({
      {"mixed id",
       [](Document& d) {
         d.tracks[0].id = "aZ-09_x";
         // Facts name their track by id, so they must follow the new name, or the unknown track
         // would be reported instead.
         for (auto& f : d.facts)
           if (f.track == "t1") f.track = "aZ-09_x";
       },
       ""},
      {"space", [](Document& d) { d.tracks[1].id = "t 2"; }, msg::bad_id(msg::kKindTrack)},
      {"dot", [](Document& d) { d.facts[3].id = "e.2"; }, msg::bad_id(msg::kKindFact)},
      {"chinese", [](Document& d) { d.parts[0].id = "篇"; }, msg::bad_id(msg::kKindPart)},
      {"empty", [](Document& d) { d.beat_links[0].id = ""; }, msg::bad_id(msg::kKindLink)},
      {"same fact id", [](Document& d) { d.facts[3].id = "s1"; }, msg::bad_id(msg::kKindFact)},
      {"same beat id in two facts", [](Document&) {}, ""},
      {"same beat id in one fact",
       [](Document& d) {
         d.facts[1].beats.push_back({"b1", ""});
       },
       msg::bad_id(msg::kKindBeat)},
      {"same slot id in one scene",
       [](Document& d) {
         d.facts[1].plot_slots->push_back({"ps1", "", {}});
       },
       msg::bad_id(msg::kKindPlotSlot)},
      {"track and fact share an id", [](Document& d) { d.facts[3].id = "t1"; }, ""},
      {"same unit id in two parts",
       [](Document& d) {
         Part p;
         p.id = "p2";
         p.units = {{"u1", ""}};
         d.parts.push_back(p);
       },
       msg::bad_id(msg::kKindUnit)},
      {"same telling id in two parts",
       [](Document& d) {
         // The second telling sits in a part of its own, so the repeated o1 shows that telling ids
         // are compared across parts.
         Part p;
         p.id = "p2";
         p.occurrences = {{"o1", "e2", {}, 0, 1, "", {}}};
         d.parts.push_back(p);
       },
       msg::bad_id(msg::kKindTelling)},
      {"same beat id in one telling",
       [](Document& d) {
         d.parts[0].occurrences[0].beats = {{"x", ""}, {"x", ""}};
       },
       msg::bad_id(msg::kKindBeat)},
  });
}

TEST(WeaveValidation, FactsInTheirOrderOfRules) {
  // facts[3] has no clocks, which is why a second or a start off midnight is refused there. Plot
  // slots that are set but empty still count as present: fine on a scene, refused on an event. A
  // scene may stand before its event in the array, as the swap shows.
  run({
      {"unknown line", [](Document& d) { d.facts[3].track = "t9"; }, s(msg::kFactTrack)},
      {"lower-case colour", [](Document& d) { d.facts[0].color = "#a0b1c2"; }, ""},
      {"colour without #", [](Document& d) { d.facts[0].color = "4275A4A"; }, s(msg::kFactColor)},
      {"colour of five digits", [](Document& d) { d.facts[0].color = "#4275A"; },
       s(msg::kFactColor)},
      {"colour with a seventh non-digit", [](Document& d) { d.facts[0].color = "#4275AG"; },
       s(msg::kFactColor)},
      {"colour on a scene", [](Document& d) { d.facts[1].color = "#4275A4"; }, s(msg::kFactColor)},
      {"bad colour before bad time",
       [](Document& d) {
         // Two faults in one fact: the colour is looked at before the times.
         d.facts[0].color = "x";
         d.facts[0].start = 7;
       },
       s(msg::kFactColor)},
      {"instant seconds 10 then 5",
       [](Document& d) {
         Fact& f = d.facts[2];
         // Start and end share a minute, so the seconds decide: 10 then 5 would end before it
         // starts.
         f.start = f.end = 700;
         f.start_second = 10;
         f.end_second = 5;
       },
       s(msg::kFactTimes)},
      {"instant seconds 5 then 10",
       [](Document& d) {
         Fact& f = d.facts[2];
         f.start = f.end = 700;
         // The same minute with 5 then 10 lasts five seconds and is allowed.
         f.start_second = 5;
         f.end_second = 10;
       },
       ""},
      {"second 75", [](Document& d) { d.facts[1].start_second = 75; }, s(msg::kFactTimes)},
      {"start second without clock", [](Document& d) { d.facts[3].start_second = 30; },
       s(msg::kFactTimes)},
      {"end second without clock", [](Document& d) { d.facts[3].end_second = 30; },
       s(msg::kFactTimes)},
      {"ends at the calendar's end", [](Document& d) { d.facts[3].end = kAfterLastMinute; }, ""},
      {"clocked end at the calendar's end",
       [](Document& d) {
         // This minute is already outside the calendar. It may close a fact without a clock, as
         // the end of the last day, but is no time a clock can show.
         d.facts[3].end = kAfterLastMinute;
         d.facts[3].end_clock = true;
       },
       s(msg::kFactTimes)},
      {"starts at the calendar's end",
       [](Document& d) { d.facts[3].start = d.facts[3].end = kAfterLastMinute; },
       s(msg::kFactTimes)},
      {"starts before the calendar", [](Document& d) { d.facts[3].start = kFirstMinute - kDay; },
       s(msg::kFactTimes)},
      {"starts on the first minute", [](Document& d) { d.facts[3].start = kFirstMinute; }, ""},
      {"ends before it starts", [](Document& d) { d.facts[3].end = 0; }, s(msg::kFactTimes)},
      {"day start off midnight", [](Document& d) { d.facts[3].start = kDay + 1; },
       s(msg::kFactTimes)},
      {"opening on a scene", [](Document& d) { d.facts[1].opening = "x"; },
       s(msg::kEventBoundaries)},
      {"scene ending on an event", [](Document& d) { d.facts[0].scene_ending = "x"; },
       s(msg::kSceneBoundaries)},
      {"empty slots on an event",
       [](Document& d) { d.facts[0].plot_slots = std::vector<PlotSlot>{}; },
       s(msg::kPlotSlotsOnEvent)},
      {"empty slots on a scene",
       [](Document& d) { d.facts[2].plot_slots = std::vector<PlotSlot>{}; }, ""},
      {"scene before its event", [](Document& d) { std::swap(d.facts[0], d.facts[2]); }, ""},
      {"scene of a scene", [](Document& d) { d.facts[2].parent_id = "s1"; }, s(msg::kSceneParent)},
      {"scene of nothing", [](Document& d) { d.facts[2].parent_id = "zz"; }, s(msg::kSceneParent)},
      {"fact fault before a parent fault",
       [](Document& d) {
         // The bad parent is at index 2 and the bad track at index 3, yet the track is reported.
         // Parents are judged only after each fact has passed its own rules, which also lets a
         // parent stand later in the array.
         d.facts[2].parent_id = "zz";
         d.facts[3].track = "t9";
       },
       s(msg::kFactTrack)},
  });
}

TEST(WeaveValidation, Relations) {
  // An endpoint without a scene is pending: it names an event and a beat id only. It may be a
  // target but not a source, and its event must exist, be a real event and differ from the
  // source's.
  auto pending = [](Document& d) { d.beat_links[0].to = {"e2", std::nullopt, "pb1"}; };
  run({
      {"pending target in another event", pending, ""},
      {"pending source",
       [](Document& d) {
         d.beat_links[0].from = {"e1", std::nullopt, "pb1"};
       },
       s(msg::kPendingTarget)},
      {"pending target in the source's event",
       [](Document& d) {
         d.beat_links[0].to = {"e1", std::nullopt, "pb1"};
       },
       s(msg::kPendingTarget)},
      {"pending target in a scene",
       [](Document& d) {
         // s2 exists but is a scene, so it cannot stand where an event is expected.
         d.beat_links[0].to = {"s2", std::nullopt, "pb1"};
       },
       s(msg::kPendingTarget)},
      {"pending target in nothing",
       [](Document& d) {
         d.beat_links[0].to = {"zz", std::nullopt, "pb1"};
       },
       s(msg::kPendingTarget)},
      {"pending beat ids repeat",
       [&](Document& d) {
         pending(d);
         // The second link needs a source that exists and differs from the first link's, so s1
         // gets a beat b2. That leaves the repeated pb1 as the only fault.
         d.facts[1].beats.push_back({"b2", ""});
         d.beat_links.push_back({"l2", {"e1", "s1", "b2"}, {"e2", std::nullopt, "pb1"}});
       },
       msg::bad_id(msg::kKindPendingBeat)},
      {"self", [](Document& d) { d.beat_links[0].to = d.beat_links[0].from; },
       s(msg::kLinkSelfOrRepeat)},
      {"repeat under another id",
       [](Document& d) {
         d.beat_links.push_back(d.beat_links[0]);
         // With a new id the copy is still a repeat, since links are compared by their two ends.
         // Without the new id the repeated link id would be a second fault.
         d.beat_links[1].id = "l2";
       },
       s(msg::kLinkSelfOrRepeat)},
      {"reverse is no repeat",
       [](Document& d) {
         // Direction counts: from and to exchanged make a different link.
         d.beat_links.push_back({"l2", d.beat_links[0].to, d.beat_links[0].from});
       },
       ""},
      {"scene under the wrong event", [](Document& d) { d.beat_links[0].to.event = "e2"; },
       s(msg::kLinkEndpoint)},
      {"beat of another scene", [](Document& d) { d.beat_links[0].to.beat = "b9"; },
       s(msg::kLinkEndpoint)},
      {"an event as a scene",
       [](Document& d) {
         d.beat_links[0].to = {"e2", "e2", "b1"};
       },
       s(msg::kLinkEndpoint)},
  });
}

TEST(WeaveValidation, ReadingOrder) {
  // The returned function captures by copy because the arguments are gone by the time run calls
  // it. A part without a planned count takes a telling only at 0, with a span up to the maximum.
  auto open_part = [](std::uint32_t from, std::uint32_t span) {
    return [=](Document& d) {
      d.parts[0].chapters.reset();
      d.parts[0].occurrences = {{"o1", "e1", {}, from, span, "", {}}};
    };
  };
  // Replaces the tellings but keeps the part's planned count, which {8, 3} passes by reaching 11.
  // {4294967295, 1} would wrap to 0 in 32 bits and look as if it fitted, so the sum must not wrap.
  // After chapters 0 to 2 a telling may start at 2, the last of them; going on from there to 1
  // steps back, which only a screenplay allows.
  auto tellings = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> at) {
    return [=](Document& d) {
      d.parts[0].occurrences.clear();
      // Numbered ids keep the rule against repeated telling ids out of these rows.
      int i = 0;
      for (auto [from, span] : at)
        d.parts[0].occurrences.push_back(
            {"o" + std::to_string(++i), "e1", std::nullopt, from, span, "", {}});
    };
  };
  // Gives back a function too, so rows can apply it at once to the document they are editing.
  auto add_part = [](std::optional<std::uint32_t> chapters) {
    return [=](Document& d) {
      Part p;
      p.id = "p2";
      p.chapters = chapters;
      d.parts.push_back(p);
    };
  };
  run({
      {"17543 and an open part",
       [&](Document& d) {
         // The first part uses up the whole allowance; a part without a count adds nothing to the
         // total.
         d.parts[0].chapters = kMaxPlannedChapters;
         add_part(std::nullopt)(d);
       },
       ""},
      {"two parts of 10000",
       [&](Document& d) {
         // Neither part is too long by itself; the limit applies to their sum, 20000.
         d.parts[0].chapters = 10000;
         add_part(10000)(d);
       },
       msg::total_chapters()},
      {"total saturates",
       [&](Document& d) {
         // The true sum does not fit in 32 bits and must still be reported as too many chapters in
         // total, not as a fault of one part.
         d.parts[0].chapters = 4294967295u;
         add_part(4294967295u)(d);
       },
       msg::total_chapters()},
      {"zero chapters", [](Document& d) { d.parts[0].chapters = 0; }, s(msg::kPartChapters)},
      {"open part, whole range", open_part(0, kMaxPlannedChapters), ""},
      {"open part, one too many", open_part(0, kMaxPlannedChapters + 1), s(msg::kTellingExtent)},
      {"open part, placed", open_part(1, 1), s(msg::kTellingPlacedInOpenPart)},
      {"span 0", tellings({{0, 0}}), s(msg::kTellingExtent)},
      {"past the count", tellings({{8, 3}}), s(msg::kTellingExtent)},
      {"overflow", tellings({{4294967295u, 1}}), s(msg::kTellingExtent)},
      {"starts on the last chapter before", tellings({{0, 3}, {2, 1}}), ""},
      {"steps back", tellings({{0, 3}, {2, 1}, {1, 1}}), s(msg::kTellingPosition)},
      {"steps back in a screenplay", tellings({{0, 3}, {2, 1}, {1, 1}}), "", true},
      {"unknown fact", [](Document& d) { d.parts[0].occurrences[1].fact_id = "zz"; },
       s(msg::kTellingFact)},
      {"a scene told", [](Document& d) { d.parts[0].occurrences[0].fact_id = "s1"; }, ""},
      {"no unit then a unit",
       [](Document& d) {
         // Before the swap the telling with a unit comes first. Within a part, tellings without a
         // unit may not stand ahead of one that has a unit.
         std::swap(d.parts[0].occurrences[0].unit_id, d.parts[0].occurrences[1].unit_id);
       },
       s(msg::kTellingUnitOrder)},
      {"unit of another part",
       [&](Document& d) {
         // The unit u2 exists, but in the new part, and a telling may only name units of its own
         // part.
         add_part(1)(d);
         d.parts[1].units = {{"u2", ""}};
         d.parts[0].occurrences[1].unit_id = "u2";
       },
       s(msg::kTellingUnit)},
      {"part's faults before its tellings",
       [](Document& d) {
         // The count of the part is checked before its tellings are looked at, so the unknown fact
         // goes unreported.
         d.parts[0].chapters = 0;
         d.parts[0].occurrences[0].fact_id = "zz";
       },
       s(msg::kPartChapters)},
  });
}

TEST(WeaveValidation, TheFullCheckAddsSceneOverlaps) {
  Document d = small_weave();
  d.facts[2].start = 599;
  // 599 is not midnight, so the start needs its clock, or the rule on times would answer before
  // the overlap is reached.
  d.facts[2].start_clock = true;
  // Scene s2 now starts a minute before s1 ends at 600. This function accepts that, so passing it
  // does not mean the scenes are free of collisions.
  EXPECT_TRUE(validate_weave_document(d, false));
  auto checked = check_weave_document(d, false);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), AppError::story_weave(msg::scene_collision("s1", "s2")));
}

}  // namespace
}  // namespace quillstead::weave
