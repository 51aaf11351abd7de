// The spark renderer on the recording popups, and the spark commands as the
// orb page calls them through the whole application.
#include "orb/spark.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cmath>

#include "orb/popup_commands.h"
#include "platform/raw_body.h"
#include "support/running_app.h"
#include "support/saved_prefs.h"

namespace quillstead::orb::spark_test {

using Json = nlohmann::json;
using platform::headless::FakePopups;
using Clock = std::chrono::steady_clock;

// Four bytes for each pixel, all with the same value. The product is computed in `size_t` so that
// a large size cannot overflow 32 bits.
std::string frame(std::uint32_t size, unsigned char fill = 200) {
  return std::string(std::size_t{size} * size * 4, static_cast<char>(fill));
}

// The renderer on recording popups, without an application. `io` comes before `popups` because the
// popups are built on it, and the owner check reads `orb_exists` each time it is asked.
struct Popups {
  boost::asio::io_context io;
  bool orb_exists = true;
  FakePopups popups{io, [this](std::string_view label) { return orb_exists && label == "orb"; }};
  bool draw(std::string pixels, std::uint32_t size, std::int32_t x = 10, std::int32_t y = 20) {
    return draw_spark_frame(popups, SparkFrameRequest{"orb", std::move(pixels), size, x, y});
  }
  // Null when no spark is shown.
  Json spark() { return popups.snapshot()["spark"]; }
  // Counts the windows made so far, including those that are gone, so an unchanged number means
  // that a window was reused.
  int made() { return popups.snapshot()["made"].get<int>(); }
};

// The result is one number with alpha in the top byte, then red, green and blue, each colour
// multiplied by alpha / 255. For {200, 100, 50, 64} that gives 50.2, 25.1 and 12.5, so 0x32, 0x19
// and 0x0D after 0x40.
TEST(SparkPremultiply, RoundsEachChannelToNearest) {
  struct Case {
    std::array<unsigned char, 4> rgba;
    std::uint32_t want;
  };
  for (const Case& c :
       {Case{{0, 0, 0, 0}, 0u}, Case{{255, 40, 7, 0}, 0u}, Case{{10, 20, 30, 255}, 0xFF0A141Eu},
        Case{{255, 255, 255, 128}, 0x80808080u}, Case{{200, 100, 50, 64}, 0x4032190Du},
        Case{{1, 128, 254, 1}, 0x01000101u}}) {
    // Starts at 1 so that an expected 0 shows that the value was written.
    std::uint32_t out = 1;
    premultiply(std::string_view(reinterpret_cast<const char*>(c.rgba.data()), 4), &out);
    EXPECT_EQ(out, c.want) << int(c.rgba[0]) << "," << int(c.rgba[1]) << "," << int(c.rgba[2])
                           << "," << int(c.rgba[3]);
  }
}

// A frame needs a size from 1 to the largest and exactly size * size * 4 bytes. A single zero byte
// ends the spark and counts as success. Anything else answers false and also takes down the spark
// that was there.
TEST(SparkRenderer, FramesOfEveryShapeAnswerAndLeaveTheSparkAsTheyShould) {
  struct Case {
    const char* name;
    std::string pixels;
    std::uint32_t size;
    bool answer;
    bool spark_left;
  };
  const std::uint32_t big = kMaxSparkSize;
  for (const Case& c : {
           Case{"a good frame", frame(16), 16, true, true},
           Case{"the largest frame", frame(big), big, true, true},
           Case{"a size over the largest", frame(big + 1), big + 1, false, false},
           Case{"size 0", std::string(), 0, false, false},
           Case{"one byte short", frame(16).substr(1), 16, false, false},
           Case{"one byte over", frame(16) + '\1', 16, false, false},
           Case{"the end byte", std::string(1, '\0'), 16, true, false},
           Case{"one byte that is not the end", std::string(1, '\1'), 16, false, false},
       }) {
    Popups p;
    ASSERT_TRUE(p.draw(frame(16), 16));  // a spark is shown before each case
    EXPECT_EQ(p.draw(c.pixels, c.size, 30, 40), c.answer) << c.name;
    EXPECT_EQ(!p.spark().is_null(), c.spark_left) << c.name;
    if (c.spark_left) {
      EXPECT_EQ(p.spark()["size"], c.size) << c.name;
      // The first spark was drawn at (10, 20), so this position can come only from the frame under
      // test.
      EXPECT_EQ(p.spark()["position"], Json::array({30, 40})) << c.name;
    }
  }
}

// Ending is allowed when nothing is shown, and the size, here 0, is not checked for it.
TEST(SparkRenderer, EndByteWithoutSparkAnswersTrue) {
  Popups p;
  EXPECT_TRUE(p.draw(std::string(1, '\0'), 0));
  EXPECT_TRUE(p.spark().is_null());
}

TEST(SparkRenderer, KeepsItsWindowForTheSameSizeAndMovesIt) {
  Popups p;
  ASSERT_TRUE(p.draw(frame(8, 0), 8, 1, 2));
  ASSERT_TRUE(p.draw(frame(8, 255), 8, 5, 6));
  EXPECT_EQ(p.made(), 1);
  EXPECT_EQ(p.spark()["frames"], 2);
  EXPECT_EQ(p.spark()["position"], Json::array({5, 6}));
  // The second frame replaced the first: all 8 * 8 pixels are lit now, while the first frame was
  // fully transparent.
  EXPECT_EQ(p.spark()["lit"], 64);
  EXPECT_EQ(p.spark()["first"], 0xFFFFFFFFu);
  ASSERT_TRUE(p.draw(frame(9), 9, 5, 6));  // another size: a new window
  EXPECT_EQ(p.made(), 2);
  // The count of frames belongs to the window, so it starts again with the new one.
  EXPECT_EQ(p.spark()["frames"], 1);
}

// A frame that cannot be shown removes the spark of the frame before it, so no stale picture stays
// on the screen.
TEST(SparkRenderer, HiddenOwnerOrScreenFaultsLeaveNoSpark) {
  Popups p;
  ASSERT_TRUE(p.draw(frame(8), 8));
  p.popups.set_hidden("orb", true);
  EXPECT_FALSE(p.draw(frame(8), 8));
  EXPECT_TRUE(p.spark().is_null());
  p.popups.set_hidden("orb", false);

  // Each of the two faults is tried alone, and either one is enough to make the draw fail and
  // leave nothing behind.
  p.popups.set_spark_faults(true, false);
  EXPECT_FALSE(p.draw(frame(8), 8));
  EXPECT_TRUE(p.spark().is_null());
  p.popups.set_spark_faults(false, true);
  EXPECT_FALSE(p.draw(frame(8), 8));
  EXPECT_TRUE(p.spark().is_null());
}

TEST(SparkRenderer, OwnerWindowGoingTakesTheSpark) {
  Popups p;
  ASSERT_TRUE(p.draw(frame(8), 8));
  // Another window going does not matter; the spark ends with the window that owns it.
  p.popups.owner_gone("main");
  EXPECT_FALSE(p.spark().is_null());
  p.popups.owner_gone("orb");
  EXPECT_TRUE(p.spark().is_null());
}

// The time is passed in, so the limit can be tested to the millisecond without waiting: 399 ms
// keeps the spark and 400 ms ends it.
TEST(SparkWatchdog, EndsTheSparkAfter400msWithoutFrames) {
  Popups p;
  ASSERT_TRUE(p.draw(frame(8), 8));
  const platform::SparkWindow* shown = p.popups.spark.get();
  // Copied, because the spark window is gone once the watchdog has ended it.
  const auto last = shown->last_frame;
  using std::chrono::milliseconds;
  spark_watchdog(p.popups, shown, last + milliseconds(399));
  EXPECT_FALSE(p.spark().is_null());
  spark_watchdog(p.popups, shown, last - milliseconds(5000));  // a clock that went back
  EXPECT_FALSE(p.spark().is_null());
  spark_watchdog(p.popups, nullptr, last + milliseconds(5000));  // another window's tick
  EXPECT_FALSE(p.spark().is_null());
  spark_watchdog(p.popups, shown, last + milliseconds(400));
  EXPECT_TRUE(p.spark().is_null());
}

// Ticks come every 400 ms and a new frame does not shift them. A spark can therefore outlive its
// last frame by more than 400 ms: here that frame is at 300 and the end comes with the tick at
// 800.
TEST(SparkWatchdog, TicksOnTheLoopKeepASparkFedInTimeAndEndAPausedOne) {
  Popups p;
  ASSERT_TRUE(p.draw(frame(8), 8));
  p.io.run_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(p.draw(frame(8), 8));
  p.io.run_for(std::chrono::milliseconds(300));  // the tick at 400 saw a frame 100 ms old
  EXPECT_FALSE(p.spark().is_null());
  p.io.run_for(std::chrono::milliseconds(400));  // the tick at 800: 500 ms without a frame
  EXPECT_TRUE(p.spark().is_null());
  ASSERT_TRUE(p.draw(frame(8), 8));
  // The ended spark's window is not reused.
  EXPECT_EQ(p.made(), 2);
}

OrbPlacement placement(double scale, OrbEdge edge, std::int32_t x = 500, std::int32_t y = 300) {
  return OrbPlacement{"DP-1", scale, 0, 0, 1920, 1040, x, y, edge};
}

// The canvas is four times the ball and shares its centre, so its corner lies one and a half balls
// up and left: 500 - 84 = 416 at scale 1. The ball is kept inside the work area but the canvas is
// not: docked left at scale 1.25 it starts at 0 - 105 = -105. A scale that is not a number gives
// size 0 at the anchor.
TEST(SparkGeometry, SizesAndPlacesTheCanvasOnTheBall) {
  struct Case {
    OrbPlacement at;
    std::int32_t ball, canvas, ball_x, ball_y, frame_x, frame_y;
  };
  for (const Case& c : {
           Case{placement(1, OrbEdge::Free), 56, 224, 500, 300, 416, 216},
           Case{placement(1.5, OrbEdge::Right, 3), 84, 336, 1836, 300, 1710, 174},
           Case{placement(1.25, OrbEdge::Left, 900), 70, 280, 0, 300, -105, 195},
           Case{placement(1.75, OrbEdge::Free, 5000, -40), 98, 392, 1822, 0, 1675, -147},
           Case{placement(std::nan(""), OrbEdge::Free), 0, 0, 500, 300, 500, 300},
       }) {
    SparkGeometry g = spark_geometry(c.at);
    EXPECT_EQ(g.ball, c.ball) << c.at.scale;
    EXPECT_EQ(g.canvas, c.canvas) << c.at.scale;
    EXPECT_EQ(g.ball_x, c.ball_x) << c.at.scale;
    EXPECT_EQ(g.ball_y, c.ball_y) << c.at.scale;
    EXPECT_EQ(g.frame_x, c.frame_x) << c.at.scale;
    EXPECT_EQ(g.frame_y, c.frame_y) << c.at.scale;
  }
}

// Runs the commands through a whole application whose settings have the orb switched off, so the
// test decides when the window exists and where it is placed.
class SparkCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are applied first; applying them later could take away the window made here.
    ASSERT_TRUE(testing::settings_applied(app));
    platform::WindowEntry orb;
    orb.label = "orb";
    orb.page = "orb.html";
    ASSERT_TRUE(app.shell().create_window(orb));
  }
  // Passing no value makes the orb unplaced again. The lock is needed because the commands read
  // the same state.
  void place(std::optional<OrbPlacement> at) {
    auto& rt = app.shell().state<Runtime>();
    std::lock_guard lock(rt.state_lock);
    rt.state.placement = std::move(at);
  }
  // What the popups show, read on the loop after the calls before it.
  Json popups() {
    // The popups belong to the loop, so the snapshot is taken there and this thread waits for it.
    std::promise<Json> seen;
    app.shell().post_main([&] { seen.set_value(app.shell().fake_popups().snapshot()); });
    return seen.get_future().get();
  }
  Json send(const std::string& bytes, const std::string& window = "orb") {
    auto answer = app.call(window, "orb_spark_frame", platform::raw_call_args(bytes, {}));
    // A refused frame is still a successful call whose value is false.
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }
  // Declared before the application, which is started on this folder and must end before it is
  // removed.
  testing::TempDir root;
  testing::RunningApp app{{"quillstead"}, testing::orb_switched_off(root.path())};
};

// The answer is the canvas in pixels, then the room from the ball's centre to the left, top, right
// and bottom of the work area in layout units. At the right edge that is 1920 - 1878 = 42 to the
// right and 1040 - 342 = 698 below, each divided by 1.5.
TEST_F(SparkCommands, AreaAnswersTheCanvasAndTheRoomAroundTheBall) {
  EXPECT_EQ(app.call("orb", "orb_spark_area").value, nullptr);  // not placed yet
  place(placement(1.5, OrbEdge::Right));
  EXPECT_EQ(app.call("main", "orb_spark_area").value, nullptr);
  // Ball at 1836..1920, centre (1878, 342).
  EXPECT_EQ(app.call("orb", "orb_spark_area").value,
            Json::array({336, 1878 / 1.5, 342 / 1.5, 42 / 1.5, 698 / 1.5}));
  // Dividing by a scale of 0 gives no finite number, and JSON writes such values as null.
  place(placement(0, OrbEdge::Free));
  EXPECT_EQ(app.call("orb", "orb_spark_area").value,
            Json::array({0, nullptr, nullptr, nullptr, nullptr}));
}

TEST_F(SparkCommands, FramesReachTheScreenOnlyFromTheOrbAtItsSize) {
  EXPECT_EQ(send(frame(224)), false);  // not placed yet
  place(placement(1, OrbEdge::Free));
  EXPECT_EQ(send(frame(224), "main"), false);
  // The pixels have to come as a raw body; a JSON field of bytes is refused.
  EXPECT_EQ(app.call("orb", "orb_spark_frame", {{"bytes", "AAAA"}}).value, false);
  // None of the refused calls made a window.
  EXPECT_EQ(popups()["made"], 0);

  EXPECT_EQ(send(frame(224)), true);
  Json shown = popups()["spark"];
  EXPECT_EQ(shown["size"], 224);
  EXPECT_EQ(shown["position"], Json::array({416, 216}));
  EXPECT_EQ(shown["owner"], "orb");

  // Larger than any frame: refused before the renderer, the spark stays.
  EXPECT_EQ(send(std::string(896 * 896 * 4 + 1, '\1')), false);
  EXPECT_FALSE(popups()["spark"].is_null());
  // The largest frame reaches the renderer, which wants 224² now.
  EXPECT_EQ(send(frame(896)), false);
  EXPECT_TRUE(popups()["spark"].is_null());

  EXPECT_EQ(send(frame(224)), true);
  EXPECT_EQ(send(std::string(1, '\0')), true);
  EXPECT_TRUE(popups()["spark"].is_null());
}

TEST_F(SparkCommands, TheOrbWindowGoingTakesItsSpark) {
  place(placement(1, OrbEdge::Free));
  ASSERT_EQ(send(frame(224)), true);
  app.shell().destroy_window("orb");
  EXPECT_TRUE(popups()["spark"].is_null());
  // The placement is still set, but without the orb window there is no owner and the frame is
  // refused.
  EXPECT_EQ(send(frame(224)), false);
  EXPECT_TRUE(popups()["spark"].is_null());
}

}  // namespace quillstead::orb::spark_test
