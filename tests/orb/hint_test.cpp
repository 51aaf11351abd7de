// The orb's hint: where it goes beside the orb window, how much text it
// keeps, and the command that the orb page calls.
#include "orb/hint.h"

#include <gtest/gtest.h>

#include "support/host_process.h"
#include "support/running_app.h"
#include "support/saved_prefs.h"
#include "support/temp_dir.h"

namespace quillstead::orb::hint_test {

using Json = nlohmann::json;

// The work area runs from (100, 50) to (2020, 1090). Its corner is not the origin, so a place
// reckoned from the screen's corner instead of the work area's would show.
OrbPlacement monitor(double scale) {
  return OrbPlacement{"DP-1", scale, 100, 50, 2020, 1090, 0, 0};
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HintPlace, LeftOfTheOrbWhenThereIsRoomElseRightOfItWithinTheWorkArea) {
  struct Case {
    const char* name;
    double scale;
    platform::ScreenRect orb;
    HintPlace want;
  };
  // At scale 1 the hint starts 218 px left of the orb, as in 319 - 218 = 101, and only if that is
  // strictly inside the work area: 318 - 218 = 100 is the border itself, so the hint goes 6 px
  // right of the orb, 374 + 6 = 380. The top is kept between 50 and 1090 - 60 = 1030. All
  // distances grow with the scale and fractions are dropped: at 125 % the gap of 7.5 gives 170 + 7
  // = 177 and the width of 262.5 gives 262.
  for (const Case& c : {
           Case{"docked left", 1, {100, 400, 156, 456}, {162, 400, 210}},
           Case{"exactly 218 from the left", 1, {318, 400, 374, 456}, {380, 400, 210}},
           Case{"219 from the left", 1, {319, 400, 375, 456}, {101, 400, 210}},
           Case{"near the bottom", 1, {1900, 1060, 1956, 1116}, {1682, 1030, 210}},
           Case{"above the top", 1, {1900, 10, 1956, 66}, {1682, 50, 210}},
           Case{"at 150 %", 1.5, {1000, 1070, 1084, 1154}, {673, 1000, 315}},
           Case{"at 125 % docked", 1.25, {100, 300, 170, 370}, {177, 300, 262}},
       }) {
    EXPECT_EQ(hint_place(c.orb, monitor(c.scale)), c.want) << c.name;
  }
}

// The limit counts code points, not bytes or UTF-16 units: 100 of the three-byte characters and
// 100 of the four-byte emoji both survive whole.
TEST(HintText, KeepsTheFirstHundredCharacters) {
  EXPECT_EQ(first_chars(repeat("灵", 120), 100), repeat("灵", 100));
  EXPECT_EQ(first_chars(repeat("a", 150), 100), repeat("a", 100));
  EXPECT_EQ(first_chars(repeat("😀", 101), 100), repeat("😀", 100));
  EXPECT_EQ(first_chars("单击随手记 · 右键菜单", 100), "单击随手记 · 右键菜单");
  EXPECT_EQ(first_chars("", 100), "");
}

class HintCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::settings_applied(app)); }
  // Reads the fake popups on the main loop and waits for the result. The wait also keeps the
  // promise alive, which the posted lambda holds by reference.
  Json hint() {
    std::promise<Json> seen;
    app.shell().post_main([&] { seen.set_value(app.shell().fake_popups().snapshot()["hint"]); });
    return seen.get_future().get();
  }
  // Gives the popups and the recorded placement the same orb, at (1800, 500) on a 1920 x 1040 work
  // area, because the window alone sets neither of them.
  void make_orb() {
    platform::WindowEntry orb;
    orb.label = "orb";
    orb.page = "orb.html";
    ASSERT_TRUE(app.shell().create_window(orb));
    std::promise<void> set;
    app.shell().post_main([&] {
      app.shell().fake_popups().set_bounds("orb", platform::ScreenRect{1800, 500, 1856, 556});
      set.set_value();
    });
    set.get_future().get();
    // The runtime state is shared with the shell's thread, so the placement is written under its
    // lock.
    auto& rt = app.shell().state<Runtime>();
    std::lock_guard lock(rt.state_lock);
    rt.state.placement = OrbPlacement{"DP-1", 1, 0, 0, 1920, 1040, 1800, 500, OrbEdge::Right};
  }
  Json call(Json args) {
    auto answer = app.call("orb", "orb_hint", std::move(args));
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }
  // Declared before the app, whose initialiser uses the path; the folder is also removed only
  // after the app has gone.
  testing::TempDir root;
  testing::RunningApp app{{"quillstead"}, testing::orb_switched_off(root.path())};
};

TEST_F(HintCommand, WithoutAnOrbWindowShowsNothing) {
  EXPECT_EQ(call({{"text", "单击随手记"}}), nullptr);
  EXPECT_TRUE(hint().is_null());
}

TEST_F(HintCommand, ShowsReplacesAndRemovesTheHint) {
  make_orb();
  EXPECT_EQ(call({{"text", "第一条"}}), nullptr);
  EXPECT_EQ(call({{"text", repeat("灵", 120)}}), nullptr);
  Json shown = hint();
  EXPECT_EQ(shown["text"], repeat("灵", 100));
  // 1800 - 218 = 1582, level with the orb's top. The text is the second one, cut from 120 to 100
  // characters.
  EXPECT_EQ(shown["position"], Json::array({1582, 500}));
  EXPECT_EQ(shown["maxWidth"], 210);
  EXPECT_EQ(shown["owner"], "orb");

  EXPECT_EQ(call({{"text", nullptr}}), nullptr);
  EXPECT_TRUE(hint().is_null());
  // A missing text means the same as a null one, and removing a hint that is not there is no
  // error.
  EXPECT_EQ(call(Json::object()), nullptr);  // nothing shown: still nothing
  EXPECT_TRUE(hint().is_null());
}

TEST_F(HintCommand, ANonTextArgumentIsRefusedWithTheBridgeText) {
  make_orb();
  auto answer = app.call("orb", "orb_hint", {{"text", 7}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(
      answer.value.get<std::string>().starts_with("invalid args `text` for command `orb_hint`"))
      << answer.value;
  EXPECT_TRUE(hint().is_null());
}

TEST_F(HintCommand, TheOrbWindowGoingTakesTheHint) {
  make_orb();
  call({{"text", "单击随手记"}});
  ASSERT_FALSE(hint().is_null());
  app.shell().destroy_window("orb");
  EXPECT_TRUE(hint().is_null());
}

// The test host's route for the popups: set up as a whole or not at all.
TEST(PopupRoute, ReportsThePopupsAndRefusesABadSetUpWhole) {
  testing::TempDir dir;
  testing::HostProcess host{testing::orb_switched_off(dir.path())};
  auto [status, text] = host.request("GET", "/ipc/test/popups");
  ASSERT_EQ(status, 200) << text;
  EXPECT_EQ(Json::parse(text), (Json{{"spark", nullptr}, {"made", 0}, {"hint", nullptr}}));

  // In turn: not an object, a box of three numbers, a number for a boolean beside valid bounds,
  // and a string for a boolean.
  for (const char* bad : {R"([])", R"({"bounds": {"orb": [1, 2, 3]}})",
                          R"({"bounds": {"orb": [0, 0, 9, 9]}, "hidden": {"orb": 1}})",
                          R"({"faults": {"make": "yes"}})"}) {
    auto [code, why] = host.request("POST", "/ipc/test/popups", bad);
    EXPECT_EQ(code, 400) << bad;
    // The default of true makes an answer without an "ok" field fail the check.
    EXPECT_EQ(Json::parse(why, nullptr, false).value("ok", true), false) << why;
  }
  auto [ok, _] = host.request("POST", "/ipc/test/popups",
                              R"({"bounds": {"orb": [0, 0, 56, 56]}, "hidden": {"orb": false},
                                  "faults": {"make": false, "present": false}})");
  EXPECT_EQ(ok, 200);
  // Without an orb window nothing is shown whatever the orb page asks.
  EXPECT_EQ(host.call("orb_hint", {{"text", "单击随手记"}}, "orb").value, nullptr);
  EXPECT_EQ(host.call("orb_spark_area", Json::object(), "orb").value, nullptr);
  std::tie(status, text) = host.request("GET", "/ipc/test/popups");
  EXPECT_EQ(Json::parse(text)["hint"], nullptr);
}

}  // namespace quillstead::orb::hint_test
