// What paid calls leave in the day's spend, through the real providers over
// real TLS against the fake model server and into real "materials.db" files:
// usages no request could cost, streams cut after text arrived, and stores
// that are damaged, gone, a folder or read-only, across restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

#include "json/value.h"
#include "llm/chat_fixture.h"
#include "llm/error_text.h"
#include "llm/metered_client.h"
#include "llm/providers.h"
#include "materials/materials_db.h"
#include "materials/spend_record.h"
#include "session/ai_metering.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace quillstead::ai::llm {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::frame;
using testing::json_reply;
using testing::sse_reply;

// 21 + 15 bytes of prompt and 100 output tokens: input may count up to
// 36 + 256 = 292 tokens. An estimate counts its 12 code points of prompt.
const ChatRequest kRequest{"你是写作助手。", "写一句开头", std::nullopt, 100};
const std::string kText = "夜色渐深。";  // 5 code points
// At DeepSeek's prices (40, 2000, 8000): 12 × 2000 for the prompt and
// 5 × 8000 for the text that came back.
constexpr std::int64_t kFullEstimate = 64'000;

std::string answer_body(const std::string& usage) {
  return R"({"choices":[{"message":{"content":")" + kText +
         R"("},"finish_reason":"stop"}],"usage":)" + usage + "}";
}

Json stream_reply(const std::string& usage) {
  return sse_reply({frame("夜色"), frame("渐深。"),
                    "data: {\"choices\":[],\"usage\":" + usage + "}\n\n", "data: [DONE]\n\n"});
}

std::int64_t today() {
  return materials::local_day_number(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
}

class MeteredOnServer : public ::testing::Test {
 protected:
  testing::ChatFixture fx;
  testing::TempDir home;  // the user's folders, kept across restarts

  fs::path store_folder() const {
    return home.path() / "config" / "com.quillstead.desktop" / "现实素材";
  }

  // A fresh start of the application on the same folders.
  std::unique_ptr<testing::RunningApp> start() {
    auto app =
        std::make_unique<testing::RunningApp>(std::vector<std::string>{"quillstead"}, home.path());
    EXPECT_EQ(app->shell().folders().config / "现实素材", store_folder());
    return app;
  }
  SharedProvider client(testing::RunningApp& app) {
    return session::new_metered_client(app.shell(), std::make_shared<DeepSeekProvider>(fx.parts()));
  }
  static testing::Answer spend(testing::RunningApp& app) {
    return app.call("main", "ai_spend_today");
  }
  static std::int64_t spent(testing::RunningApp& app) {
    auto a = spend(app);
    EXPECT_TRUE(a.ok) << a.value;
    return a.ok ? a.value.get<std::int64_t>() : -1;
  }
  LlmResult<ChatAnswer> stream(const SharedProvider& client, std::string* received = nullptr) {
    auto on_delta =
        std::make_shared<std::function<void(std::string_view)>>([received](std::string_view piece) {
          if (received) *received += piece;
        });
    return client->chat_stream(kRequest, on_delta, {});
  }
  // The day's figure in the record beside the store.
  std::optional<materials::SpendRecord> record() const {
    return materials::read_spend_record(store_folder());
  }
};

TEST_F(MeteredOnServer, AUsageIsBelievedOnlyUpToWhatTheRequestCouldCost) {
  struct Case {
    const char* name;
    std::string usage;
    bool answered;
    std::int64_t chat_booked;
    std::int64_t stream_booked;
  };
  const std::vector<Case> cases = {
      {"plausible",
       R"({"prompt_tokens":30,"completion_tokens":50,"prompt_cache_hit_tokens":10,"prompt_cache_miss_tokens":20})",
       true, 440'400, 440'400},
      {"at the bound", R"({"prompt_tokens":292,"completion_tokens":100})", true, 1'384'000,
       1'384'000},
      // An unreadable usage is no completion: nothing shows what the plain
      // chat was charged, so nothing is booked; the streamed text shows work
      // done and books its estimate.
      {"negative", R"({"prompt_tokens":-5,"completion_tokens":50})", false, 0, kFullEstimate},
      {"2^63-1 output", R"({"prompt_tokens":30,"completion_tokens":9223372036854775807})", false,
       kFullEstimate, kFullEstimate},
      {"2^63-1 input", R"({"prompt_tokens":9223372036854775807,"completion_tokens":5})", false,
       kFullEstimate, kFullEstimate},
      {"input just over", R"({"prompt_tokens":293,"completion_tokens":100})", false, kFullEstimate,
       kFullEstimate},
      {"output just over", R"({"prompt_tokens":292,"completion_tokens":101})", false, kFullEstimate,
       kFullEstimate},
      // No usage at all: the plain chat shows no charge; the stream's text
      // shows work done.
      {"none", "null", true, 0, kFullEstimate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path() / "config");
    fx.script(Json::array({json_reply(200, answer_body(c.usage)), stream_reply(c.usage)}));
    auto app = start();
    auto metered = client(*app);

    auto chatted = metered->chat(kRequest, {});
    EXPECT_EQ(chatted.has_value(), c.answered);
    if (!chatted) {
      EXPECT_EQ(chatted.error().kind(), LlmError::Kind::BadReply);
    }
    EXPECT_EQ(spent(*app), c.chat_booked);

    std::string received;
    auto streamed = stream(metered, &received);
    EXPECT_EQ(streamed.has_value(), c.answered);
    EXPECT_EQ(received, kText);
    const std::int64_t total = c.chat_booked + c.stream_booked;
    EXPECT_EQ(spent(*app), total);
    EXPECT_EQ(record(), (materials::SpendRecord{today(), total}));
    app.reset();
    EXPECT_EQ(spent(*start()), total);  // after a restart too
  }
}

TEST_F(MeteredOnServer, AStreamCutAfterTextBooksItsEstimateAndKeepsItAcrossARestart) {
  Json cut = sse_reply({frame("夜色"), frame("渐深。")});
  cut["drop"] = "midBody";
  fx.script(cut);
  {
    auto app = start();
    std::string received;
    auto streamed = stream(client(*app), &received);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), LlmError::bad_reply("续写连接中断"));
    EXPECT_EQ(received, kText);
    EXPECT_EQ(spent(*app), kFullEstimate);
  }
  EXPECT_EQ(spent(*start()), kFullEstimate);
}

// Replies no working service gives, each asked once through the retrying
// calls: what they book never passes what the request could cost, and a
// reply that is not the protocol at all books nothing and is not asked again.
TEST_F(MeteredOnServer, AHostileReplyBooksAtMostWhatItsRequestCouldCostAndIsNotAskedAgain) {
  // 292 input tokens at 2000 and 100 output tokens at 8000.
  constexpr std::int64_t kRequestBound = 1'384'000;
  // The prompt's 12 code points and `max_tokens` of output, whatever came.
  constexpr std::int64_t kCutAtMaxTokens = 12 * 2000 + 100 * 8000;
  const Json html = {{"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
                     {"body", "<!DOCTYPE html>\n<html><body><h1>Welcome</h1></body></html>\n"}};
  const Json endless = {
      {"headers", {{"Content-Type", "application/json"}}},
      {"chunks", Json::array({{{"data", std::string(64 * 1024, 'x')}, {"repeat", 100'000'000}}})}};
  const Json huge = {
      {"headers", {{"Content-Type", "application/json"}}},
      {"chunks", Json::array({{{"data", R"({"choices":[{"message":{"content":")"}},
                              {{"data", std::string(1 << 20, 'x')}, {"repeat", 64}}})}};
  const Json endless_stream = {
      {"headers", {{"Content-Type", "text/event-stream"}}},
      {"chunks", Json::array({{{"data", frame("xxxx")}, {"repeat", 100'000'000}}})}};
  struct Case {
    const char* name;
    Json reply;
    bool streamed;
    std::int64_t booked;
  };
  const std::vector<Case> cases = {
      {"an HTML page", html, false, 0},
      {"an endless body", endless, false, 0},
      {"64 MB", huge, false, 0},
      {"an HTML page for a stream", html, true, 0},
      // Text came, thousands of code points of it: an estimate, but never
      // more output than `max_tokens`.
      {"an endless stream", endless_stream, true, kCutAtMaxTokens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path() / "config");
    fx.server().reset();
    fx.script(Json::array({c.reply, c.reply, c.reply}));
    auto app = start();
    auto metered = client(*app);
    const auto began = std::chrono::steady_clock::now();
    auto answer = c.streamed ? stream(metered) : metered->chat_with_retry(kRequest, {});
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), LlmError::Kind::BadReply) << answer.error().diagnostic();
    if (!c.streamed) {
      EXPECT_TRUE(ends_paid_work(answer.error()));
    }
    EXPECT_EQ(fx.server().requests().size(), 1u);
    EXPECT_EQ(spent(*app), c.booked);
    EXPECT_LE(spent(*app), kRequestBound);
  }
}

TEST_F(MeteredOnServer, TheDaysSpendOutlivesItsStoreAndNoPaidCallGoesUnbooked) {
  const std::string plausible =
      R"({"prompt_tokens":30,"completion_tokens":50,"prompt_cache_hit_tokens":10,"prompt_cache_miss_tokens":20})";
  constexpr std::int64_t kCall = 440'400;
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> harm;
    bool usable;              // paid calls may go on
    std::string refused_for;  // otherwise the reason in the refusal
  };
  const std::vector<Case> cases = {
      {"damaged",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a database any more";
       },
       true, ""},
      {"missing", [](const fs::path& file) { fs::remove(file); }, true, ""},
      {"a folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       },
       false, "读写现实素材库时出错：打不开文件。请检查它所在的文件夹是否存在、能否读写"},
      // A write version past 2 in the header: SQLite opens such a file for reading only.
      {"read-only",
       [](const fs::path& file) {
         std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(18);
         f.put('\x03');
       },
       false, "读写现实素材库时出错：文件是只读的，无法写入"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.path() / "config");
    fx.server().reset();
    fx.script(stream_reply(plausible));
    {
      auto app = start();
      ASSERT_TRUE(stream(client(*app)));
      ASSERT_EQ(spent(*app), kCall);
    }
    c.harm(store_folder() / "materials.db");

    auto app = start();
    auto metered = client(*app);
    fx.script(stream_reply(plausible));
    auto second = stream(metered);
    if (c.usable) {
      EXPECT_TRUE(second) << second.error().diagnostic();
      EXPECT_EQ(spent(*app), 2 * kCall);
      EXPECT_EQ(fx.server().requests().size(), 2u);
      continue;
    }
    if (second) {
      ADD_FAILURE() << "the call went unbooked";
      continue;
    }
    const std::string told = describe_llm_error(second.error(), metered->name());
    EXPECT_TRUE(told.starts_with("无法记录今天的 AI 费用：" + c.refused_for)) << told;
    EXPECT_TRUE(told.ends_with("，暂停付费调用")) << told;
    EXPECT_EQ(fx.server().requests().size(), 1u);  // the second call never left
    auto shown = spend(*app);
    if (shown.ok) {
      EXPECT_EQ(shown.value, kCall);
    } else {
      EXPECT_TRUE(shown.value.get<std::string>().starts_with("读写现实素材库时出错："))
          << shown.value;
    }
  }
}

}  // namespace
}  // namespace quillstead::ai::llm
