// Each mode of a continuation once with the real client against the fake
// model server on 127.0.0.1: a checked key's permit opens the session, the
// answer streams as server-sent events, and the pieces, the answer, the
// request that went out, the day's spend and the recovery row are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.h"
#include "json/value.h"
#include "llm/providers.h"
#include "servers/fake_model_server.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/model_services.h"
#include "support/rows.h"

namespace quillstead::commands::continue_server_test {
namespace {

using json::Json;
using namespace std::chrono_literals;

// The chapter's whole content. Its length of 11 is also the insertOffset in request(), so the
// continuation is asked for at the very end of the chapter.
const std::string kText = "夜深了，林照还没有睡。";  // 11 UTF-16 units

// BookCommandsTest supplies the application, the open book, side() for SQL and call() for
// commands. This fixture adds the model server and readers for what a run leaves behind: events,
// spend, recovery rows and sent requests.
class ContinueOnServer : public quillstead::testing::BookCommandsTest {
 protected:
  // The base runs first because the insert needs the book it sets up. Chapter 41 must hold exactly
  // kText, as the request sends the same string as its baseText.
  void SetUp() override {
    BookCommandsTest::SetUp();
    side("INSERT INTO chapters (id, title, sort, content, draft_id) VALUES (41, '一', 10, '" +
         kText + "', 1)");
    // Listening starts before a run does, since deltas() later picks the streamed pieces out of
    // the recorded events.
    ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "ai-continue://delta"}}).ok);
    // The meme sync and the wiki detail fetch go to the local server as well; its own CA file
    // comes with the address so that the client can check the certificate.
    app.shell().state<session::AppState>().meme_state.wiki.address = {server->base_url(),
                                                                      server.ca().string()};
  }

  // Trades a saved key for a permit and the permit for a session id. A failed step is reported
  // with EXPECT and gives an empty id, because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::string open_session() {
    auto key =
        app.call("main", "ai_save_key",
                 {{"provider", "deepseek"}, {"key", "sk-live-7f3a9c"}, {"issuePermit", true}});
    EXPECT_TRUE(key.ok) << key.value.dump();
    if (!key.ok) return "";
    auto opened =
        call("ai_continue_open", {{"permit", key.value.at("permit")}, {"provider", "deepseek"}});
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    return opened.ok ? opened.value.get<std::string>() : "";
  }
  // One request shape serves the preview, the prose run and the frame detail, so their quotes and
  // limits can be compared. Only the note varies. The target of 100 characters is the number the
  // max_tokens expectation is worked out from.
  static Json request(const std::string& note = "有人来访") {
    return {{"chapterId", 41}, {"insertOffset", 11}, {"baseText", kText},  {"frameId", "f-new"},
            {"title", "夜访"}, {"note", note},       {"scope", "partial"}, {"targetChars", 100}};
  }
  // Opens a new session for each run, so no case depends on the session of an earlier one. The
  // default of 1000 fen is 10 yuan, far above the cost of these short answers, and keeps the price
  // check out of tests that are not about it.
  quillstead::testing::Answer run(const std::string& command, const std::string& id,
                                  double accepted_fen = 1000, const Json& req = request()) {
    return call(command, {{"session", open_session()},
                          {"requestId", id},
                          {"request", req},
                          {"acceptedFen", accepted_fen}});
  }
  // The local meme catalogue, synced from the fake wiki: one entry, "躺平".
  void sync_memes() {
    // The catalogue has to be in place at the server before the sync starts, or there would be no
    // entry to fetch.
    ASSERT_TRUE(server->set_wiki({{"entries",
                                   {{{"slug", "tangping"},
                                     {"title", "躺平"},
                                     {"summary", "不再争"},
                                     {"tags", {"2021"}},
                                     {"updated_at", "2024-05-01T12:00:00Z"}}}}}));
    ASSERT_TRUE(app.call("main", "meme_sync_start", {{"mode", "auto"}}).ok);
    // The start command answers before the list is necessarily in, so the status is polled until
    // its phase leaves "list". With 3000 rounds of 10 ms the wait is bounded at about 30 seconds
    // of sleep.
    for (int i = 0; i < 3000; ++i) {
      auto status = app.call("main", "meme_sync_status");
      if (status.ok && status.value["phase"] != "list") break;
      std::this_thread::sleep_for(10ms);
    }
  }
  // The day's spend in billionths of a yuan, as the materials store holds it.
  std::vector<std::string> spend_rows() {
    const auto file = app.shell().folders().config / "现实素材" / "materials.db";
    // A missing store reads as no spend instead of failing on the open.
    if (!std::filesystem::exists(file)) return {};
    // Gives one string for each stored row. The tests compare against a single element, so they
    // also check that several runs add up in one row and do not each make their own.
    return quillstead::testing::rows_of(file, "SELECT cost FROM ai_costs WHERE day >= 0");
  }
  // Waits for at least n pieces of one request, for about 5 seconds at most (1000 rounds of 5 ms).
  // On a timeout it returns what has come, so a comparison with the expected pieces fails and
  // shows which are missing.
  std::vector<std::string> deltas(const std::string& id, std::size_t n) {
    std::vector<std::string> out;
    for (int i = 0; i < 1000 && out.size() < n; ++i) {
      // Each round reads the whole event record again, so the pieces gathered in the round before
      // must go or they would be counted twice.
      out.clear();
      for (const auto& e : app.events())
        if (e.event == "ai-continue://delta" && e.payload["requestId"] == id)
          out.push_back(e.payload["text"].get<std::string>());
      if (out.size() < n) std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  // Joins text, request id and mode with bars, so that one string comparison covers a row. It
  // reads the book file through a connection of its own, and so sees what was committed and not
  // what the application holds in memory.
  std::vector<std::string> recoveries() {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    EXPECT_TRUE(c);
    std::vector<std::string> out;
    // A step that fails ends the loop just as the last row does, through value_or(false).
    auto st =
        c->prepare("SELECT text || '|' || request_id || '|' || mode FROM ai_continue_recoveries");
    while (st && st->step().value_or(false)) out.push_back(st->text(0));
    return out;
  }
  // The body of the latest chat request, or null if none went out. Wiki requests reach the same
  // server and are passed over by their target.
  Json sent_body() {
    Json last = nullptr;
    for (const auto& r : server->requests())
      if (r.target == "/chat/completions") last = Json::parse(r.body);
    return last;
  }
  // Joins the content of all messages, so a search does not depend on which message of the prompt
  // carries the passage.
  std::string sent_text() {
    std::string out;
    const Json body = sent_body();
    for (const auto& m : body["messages"]) out += m["content"].get<std::string>();
    return out;
  }

  // Built from app.root(), which is there already because app belongs to the base class. As a
  // member of the derived class the server is also destroyed before the application.
  quillstead::testing::ModelServices server{app.root()};
};

// Follows one successful run to each place it shows: the answer, the events, the recovery row and
// the request at the server.
TEST_F(ContinueOnServer, AProseRunStreamsIntoThePageAndTheRecovery) {
  const std::vector<std::string> pieces = {"她推开窗，", "看见院子里站着一个穿黑衣的人，",
                                           "手里提着一盏灯。"};
  // The reply is scripted before the run, since the request goes out while run() is still waiting
  // for its answer.
  ASSERT_TRUE(server->script({{"route", "chat"},
                              {"stream",
                               {{"pieces", pieces},
                                {"delayMs", 20},
                                {"usage", {{"hit", 0}, {"miss", 900}, {"output", 40}}}}}}));
  auto got = run("ai_continue_start", "r-prose");
  ASSERT_TRUE(got.ok) << got.value.dump();
  const std::string text = pieces[0] + pieces[1] + pieces[2];
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], text);
  EXPECT_EQ(got.value["usage"], Json({{"cacheHit", 0}, {"cacheMiss", 900}, {"output", 40}}));
  // Prices are in billionths of a yuan a token: 900 misses at 2000 make 1,800,000 and 40 output
  // tokens at 8000 make 320,000. The sum of 2,120,000 divided by 1e9 is yuan, and times 100 it is
  // 0.212 fen.
  EXPECT_DOUBLE_EQ(got.value["fen"].get<double>(), (900.0 * 2000 + 40.0 * 8000) / 1e9 * 100);
  EXPECT_EQ(deltas("r-prose", 3), pieces);
  // The row holds the joined text, not the last piece. The mode is stored as a JSON string, hence
  // the quotes around frame.
  EXPECT_EQ(recoveries(), std::vector<std::string>{text + "|r-prose|\"frame\""});
  const Json body = sent_body();
  // sent_body() gives null when no request went out; stopping here keeps the lookups below from
  // working on null.
  ASSERT_TRUE(body.is_object());
  // In numbers, 3 * 125 + 1 is 376, half of that is 188 (187.5 rounded up), and the fixed 120 on
  // top makes 308.
  EXPECT_EQ(body["stream"], true);
  // 100 characters: the high bound 125 and half as much again, rounded up.
  EXPECT_EQ(body["max_tokens"], (3 * 125 + 1) / 2 + 120);
}

// The same request as a prose run, sent through the other start command. Its pieces stream over
// the same event, but nothing is written for recovery.
TEST_F(ContinueOnServer, AFrameDetailStreamsThePointsAndKeepsNoRow) {
  const std::vector<std::string> pieces = {"1. 有人叩门\n", "2. 林照持灯相迎\n", "3. 来人递上信\n"};
  ASSERT_TRUE(server->script(
      {{"route", "chat"},
       {"stream", {{"pieces", pieces}, {"usage", {{"hit", 5}, {"miss", 5}, {"output", 5}}}}}}));
  auto got = run("ai_frame_detail_start", "r-detail");
  ASSERT_TRUE(got.ok) << got.value.dump();
  EXPECT_EQ(got.value["status"], "done");
  EXPECT_EQ(got.value["text"], pieces[0] + pieces[1] + pieces[2]);
  EXPECT_EQ(got.value["guard"]["length"], Json({{"kind", "ok"}}));
  EXPECT_EQ(deltas("r-detail", 3), pieces);
  EXPECT_TRUE(recoveries().empty());
  // The limit is 400 although the request still names 100 characters, which gave 308 for prose:
  // here it does not follow from the target.
  EXPECT_EQ(sent_body()["max_tokens"], 400);
}

// The preview comes first because its high end is the amount the author accepts. The cases then
// run with that amount or with half of it.
TEST_F(ContinueOnServer, ARunBooksNoMoreThanTheQuoteTheAuthorAcceptedAndSaysWhatItBooked) {
  auto preview = call("ai_continue_preview", {{"request", request()}});
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  const double high = preview.value["fenHigh"].get<double>();
  const auto input_chars = preview.value["inputChars"].get<std::uint64_t>();
  const auto max_tokens = preview.value["maxTokens"].get<std::uint64_t>();
  // The quote's high end in billionths of a yuan: one and a half tokens a
  // character at the cache-miss price, and the whole answer limit.
  const std::uint64_t ceiling = (input_chars * 3 + 1) / 2 * 2000 + max_tokens * 8000;
  // For example, 1001 input characters count as 1502 tokens and cost 3,004,000; with 308 output
  // tokens at 8000, or 2,464,000, the ceiling is 5,468,000 billionths. Dividing by 1e7 turns
  // billionths of a yuan into fen: 0.5468.
  ASSERT_DOUBLE_EQ(high, static_cast<double>(ceiling) / 1e7);
  const std::vector<std::string> pieces = {"她推开窗，", "看见院子里站着一个人。"};

  // A booked value of 0 means that no exact figure is expected. For the refused case nothing is
  // booked at all; for the cut stream only the bounds are checked.
  struct Case {
    const char* what;
    double accepted;
    Json reply;          // the server's reply, a stream
    std::string status;  // of the answer
    bool called;         // the service was asked
    std::uint64_t booked;
  };
  // The first case reports two miss tokens a character where the quote allowed one and a half, so
  // the plain price would pass the ceiling and the booking has to stop there. The second accepts
  // half the quote and must end before the service is asked. The third sends one text frame and
  // drops the connection, so there is no usage to price.
  const Case cases[] = {
      {"a usage past the quote, believable by the bytes sent",
       high,
       {{"stream",
         {{"pieces", pieces},
          {"usage", {{"hit", 0}, {"miss", input_chars * 2}, {"output", max_tokens}}}}}},
       "done",
       true,
       ceiling},
      {"a quote below what would be sent now", high / 2, Json::object(), "error", false, 0},
      {"a stream cut after text and before its usage",
       high,
       {{"headers", {{"Content-Type", "text/event-stream"}}},
        {"chunks",
         {"data: " +
          Json(
              {{"choices",
                {{{"index", 0}, {"delta", {{"content", pieces[0]}}}, {"finish_reason", nullptr}}}}})
              .dump() +
          "\n\n"}},
        {"drop", "midBody"}},
       "interrupted",
       true,
       0},  // an estimate, checked below
  };
  // The running total over the cases. They share one fixture and therefore one store, so the
  // stored row grows from case to case.
  std::uint64_t day = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The server's request record also grows over the cases; the count taken here lets the scan
    // below look at this run's requests alone.
    const auto asked = server->requests().size();
    Json reply = {{"route", "chat"}};
    reply.update(c.reply);
    // No reply is queued for the case that must not call, so none is left waiting when the next
    // case starts.
    if (c.called) {
      ASSERT_TRUE(server->script(reply));
    }
    auto got = run("ai_continue_start", std::string("r-") + c.what, c.accepted);
    // A refusal over the price is still an answer: the command succeeds, and the refusal is told
    // in its status and error text.
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["status"], c.status) << got.value.dump();
    bool chat = false;
    for (std::size_t i = asked; i < server->requests().size(); ++i)
      chat = chat || server->requests()[i].target == "/chat/completions";
    EXPECT_EQ(chat, c.called);
    if (!c.called) {
      EXPECT_EQ(got.value["error"], "这次续写的费用超过了刚才确认的上限，请重新确认。");
      EXPECT_FALSE(got.value.contains("bookedFen"));
      // The total is left as it was. The next case compares the stored row with that total, and so
      // would also notice a booking made by the refused run.
      continue;
    }
    ASSERT_TRUE(got.value.contains("bookedFen")) << got.value.dump();
    const double booked = got.value["bookedFen"].get<double>();
    if (c.booked != 0) {
      EXPECT_DOUBLE_EQ(booked, static_cast<double>(c.booked) / 1e7);
    }
    // These bounds hold for the estimate too: a stream that was cut still costs something, but
    // never more than was accepted.
    EXPECT_GT(booked, 0);
    EXPECT_LE(booked, high);
    // For a finished run the price shown and the amount booked must agree, also in the case where
    // the ceiling cut the price down.
    if (c.status == "done") {
      EXPECT_DOUBLE_EQ(got.value["fen"].get<double>(), booked);
    }
    EXPECT_FALSE(got.value.contains("bookingOpen"));
    // Converts fen back to whole billionths of a yuan, 0.5468 to 5,468,000. Rounding is needed
    // because the product in floating point may lie just below the integer, and a plain cast would
    // then lose one.
    day += static_cast<std::uint64_t>(std::llround(booked * 1e7));
    EXPECT_EQ(spend_rows(), std::vector<std::string>{std::to_string(day)});
  }
}

// Replies the client does not take, after text came: the text is kept and
// the answer says what cut it off, not a network that was fine; each books
// the estimate of what was sent and what came, as does a stream that never
// told its usage.
TEST_F(ContinueOnServer, AReplyTheClientRefusesAfterTextSaysWhyAndEveryRunBooksWhatItUsed) {
  const std::vector<std::string> pieces = {"她推开窗，", "看见院子里站着一个穿黑衣的人。"};
  // A server-sent event is a data line ended by an empty line; without the second newline the
  // client would not see the frame as complete.
  const auto frame_of = [](const Json& body) { return "data: " + body.dump() + "\n\n"; };
  const auto piece = [&](const std::string& text) {
    return frame_of(
        {{"choices",
          {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}});
  };
  // Sends hand-made chunks, which allows frames that the "stream" form of the script, built from
  // pieces and a usage, is not used for here. The content type has to be given explicitly.
  const auto sse = [](Json chunks) {
    return Json{{"headers", {{"Content-Type", "text/event-stream"}}},
                {"chunks", std::move(chunks)}};
  };
  // A complete, well-formed stream in which only the usage varies: two text pieces, a frame with
  // empty choices that carries the usage, and the end mark. The text has therefore arrived before
  // the client meets the usage it refuses.
  const auto usage = [&](Json told) {
    return sse({piece(pieces[0]), piece(pieces[1]),
                frame_of({{"choices", Json::array()}, {"usage", std::move(told)}}),
                "data: [DONE]\n\n"});
  };
  struct Case {
    const char* what;
    Json reply;
    std::string status;
    std::string cause;  // none for "done"
  };
  // 2^62 tokens times a price of 2000 would not fit in 64 bits, while a million would, yet both
  // are more than this prompt can hold and get the same cause. A negative count is reported as a
  // malformed stream instead. The overlong stream repeats a frame of more than 1024 bytes 1000
  // times, over a million bytes. The last case has no usage and still counts as done.
  const Case cases[] = {
      {"a usage of 2^62",
       usage({{"prompt_tokens", std::uint64_t{1} << 62}, {"completion_tokens", 5}}), "interrupted",
       "服务商报告的用量超出了这次请求可能的上限"},
      {"more prompt tokens than the prompt holds",
       usage({{"prompt_tokens", 1'000'000}, {"completion_tokens", 5}}), "interrupted",
       "服务商报告的用量超出了这次请求可能的上限"},
      {"a negative usage", usage({{"prompt_tokens", -5}, {"completion_tokens", 5}}), "interrupted",
       "流式回答格式有误"},
      {"a stream past its bound",
       sse({piece(pieces[0]), {{"data", piece(std::string(1024, 'x'))}, {"repeat", 1000}}}),
       "interrupted", "续写的回复太长"},
      {"no usage frame", Json{{"stream", {{"pieces", pieces}, {"usage", nullptr}}}}, "done", ""},
  };
  std::uint64_t day = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json reply = {{"route", "chat"}};
    reply.update(c.reply);
    ASSERT_TRUE(server->script(reply));
    const std::string id = std::string("r-") + c.what;
    auto got = run("ai_continue_start", id);
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["status"], c.status) << got.value.dump();
    // Only the first piece is common to all cases: the overlong stream goes on with other text,
    // and how much of that is kept is left open.
    EXPECT_TRUE(got.value["text"].get<std::string>().starts_with(pieces[0]));
    if (c.status == "interrupted") {
      // The reason is the same word for every refused reply; the cause is what tells the author
      // which of them happened.
      EXPECT_EQ(got.value["reason"], "network");
      EXPECT_EQ(got.value.value("cause", ""), c.cause) << got.value.dump();
    } else {
      EXPECT_FALSE(got.value.contains("cause"));
      EXPECT_DOUBLE_EQ(got.value["fen"].get<double>(), got.value["bookedFen"].get<double>());
    }
    const double booked = got.value["bookedFen"].get<double>();
    EXPECT_GT(booked, 0);
    // Each run must add its own amount to the day's row, so a run that booked nothing, or booked
    // twice, shows at its own case.
    day += static_cast<std::uint64_t>(std::llround(booked * 1e7));
    EXPECT_EQ(spend_rows(), std::vector<std::string>{std::to_string(day)});
    bool kept = false;
    // The bars on both sides make the id match as a whole field. All rows are searched, since
    // earlier cases write to the same table.
    for (const auto& r : recoveries()) kept = kept || r.find("|" + id + "|") != std::string::npos;
    EXPECT_TRUE(kept);
  }
}

TEST_F(ContinueOnServer, AMemeNamedAtTheCursorGoesInWithItsWikiDetailsWithinTheQuote) {
  // The catalogue must be local before the preview, because the preview prices the prompt with the
  // entry's summary in it.
  sync_memes();
  // The note contains the entry's title, 躺平; this is what brings the meme into the prompt.
  const Json asked = request("他想躺平了");
  auto preview = call("ai_continue_preview", {{"request", asked}});
  ASSERT_TRUE(preview.ok) << preview.value.dump();
  const double high = preview.value["fenHigh"].get<double>();
  // The wiki's explanation, fetched once and kept: far longer than the
  // catalogue's summary the preview priced.
  ASSERT_TRUE(
      server->script({{"route", "wikiDetail"},
                      {"json",
                       {{"schema_version", 1},
                        {"item", {{"content_html", "<p>" + std::string(600, 'x') + "</p>"}}}}}}));
  struct Case {
    const char* what;
    double accepted;
    bool detailed;  // the prompt holds the wiki's text, else the catalogue's summary
  };
  // Both runs draw on the one wiki reply scripted above. The first has the details at hand but may
  // not spend more than the preview's high end, so it falls back to the summary; the second has
  // 1000 fen and can send them.
  const Case cases[] = {
      {"details dearer than the accepted quote give way to the summary", high, false},
      {"details within a generous quote", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server->script(
        {{"route", "chat"},
         {"stream",
          {{"pieces", {"他躺在床上。"}}, {"usage", {{"hit", 0}, {"miss", 10}, {"output", 5}}}}}}));
    auto got = run("ai_continue_start", std::string("r-") + c.what, c.accepted, asked);
    ASSERT_TRUE(got.ok) << got.value.dump();
    EXPECT_EQ(got.value["status"], "done") << got.value.dump();
    const std::string sent = sent_text();
    EXPECT_NE(sent.find("梗词库参考"), std::string::npos);
    EXPECT_NE(sent.find("躺平"), std::string::npos);
    // Eight x's in a row can only come from the 600 in the wiki's text. Comparing the two truth
    // values checks presence in one case and absence in the other.
    EXPECT_EQ(sent.find("xxxxxxxx") != std::string::npos, c.detailed);
    if (!c.detailed) {
      EXPECT_NE(sent.find("不再争"), std::string::npos);
    }
  }
  // Every scripted reply was used: the wiki was really asked, also though the first run did not
  // send what it got.
  EXPECT_EQ(server->pending(), 0u);
}

}  // namespace
}  // namespace quillstead::commands::continue_server_test
