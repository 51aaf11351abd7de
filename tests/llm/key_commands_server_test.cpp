// The key commands and the session opener of the whole application against
// the fake model server over real TLS: what is stored, what the service is
// asked, which permits come out and what they open.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "json/value.h"
#include "llm/providers.h"
#include "prefs/prefs.h"
#include "servers/fake_model_server.h"
#include "session/ai_metering.h"
#include "support/running_app.h"

namespace quillstead::commands::key_commands_server_test {
namespace {

namespace fs = std::filesystem;
using ai::llm::Service;
using json::Json;
using session::AppState;

// The tests read and write the credential store directly under these two names, past the commands,
// so they see what was really kept.
const std::string kDeepSeek = "com.quillstead.desktop/DeepSeek";
const std::string kOpenAi = "com.quillstead.desktop/OpenAI";
constexpr std::string_view kKey = "sk-live-7f3a9c";

// Each test gets its own application, server and book. The service address is set by a free
// function that takes no application, so it has to be set in SetUp and cleared in TearDown.
class KeysOnServer : public ::testing::Test {
 protected:
  // The order matters: the server has to be up before its base URL exists, and its CA has to be on
  // disk before the address that names the file is used. The book is created last because
  // open_session refuses without one.
  void SetUp() override {
    auto started = testing::FakeModelServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    const fs::path ca = app_.root() / "ca.pem";
    ASSERT_TRUE(server_->save_ca(ca));
    ai::llm::replace_service_addresses(ai::llm::ServiceAddress{server_->base_url(), ca.string()});
    fs::create_directories(app_.root() / "books");
    auto made = app_.call("main", "create_book", {{"path", book_.string()}, {"title", "长夜"}});
    ASSERT_TRUE(made.ok) << made.value;
  }
  // Runs after a failed test or a failed SetUp too, so the next test in the process never inherits
  // the address of a server that has stopped.
  void TearDown() override { ai::llm::replace_service_addresses(std::nullopt); }

  // Every answer goes through here: none may ever show the key.
  Json call(const std::string& cmd, Json args = Json::object()) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed
    // command is reported and its answer still goes back to the test.
    auto a = app_.call("main", cmd, std::move(args));
    EXPECT_TRUE(a.ok) << a.value;
    // The search covers kKey alone. A test that saves another key and cares about leaks has to
    // search for that one itself, as RefusedKeysAreNeverStored does.
    EXPECT_EQ(a.value.dump().find(kKey), std::string::npos) << a.value;
    return a.value;
  }
  Json save(std::string_view key, std::string provider = "deepseek", bool permit = true) {
    return call("ai_save_key",
                {{"provider", provider}, {"key", std::string(key)}, {"issuePermit", permit}});
  }
  // An empty result means there is no entry under that name; a failed read throws out of value()
  // and cannot pass for an absent key.
  std::optional<std::string> stored(const std::string& target) {
    return app_.shell().credentials().read(target).value();
  }
  // Counts DeepSeek key checks by their exact target, so chat calls and OpenAI's model lookups
  // leave the figure alone.
  std::size_t balance_requests() {
    std::size_t n = 0;
    for (const auto& r : server_->requests()) n += r.target == "/user/balance";
    return n;
  }
  AppState& state() { return app_.shell().state<AppState>(); }

  // Redeems `permit` through the session opener as a streaming feature does.
  std::expected<session::OpenedAiSession, AppError> open_session(std::uint64_t permit,
                                                                 std::string_view requested) {
    // The access is read before the book lock is taken, the order that feature requests keep. What
    // follows works on this snapshot even if the settings change meanwhile.
    auto now = session::read_ai_access_now(app_.shell());
    // Held until the return, so the book that passed the check for null is the same one the
    // session is opened for.
    std::lock_guard lock(state().book_slot.mutex);
    if (!state().book_slot.value) return std::unexpected(AppError::no_book_open());
    return session::open_ai_session(app_.shell(), state(), *state().book_slot.value, permit,
                                    requested, now);
  }

  // Must stay the first member: the initializer of book_ calls app_.root(), and members are built
  // in the order they are declared.
  testing::RunningApp app_;
  std::unique_ptr<testing::FakeModelServer> server_;
  fs::path book_ = app_.root() / "books" / "长夜.dirad";
};

TEST_F(KeysOnServer, ASavedKeyIsStoredTrimmedCheckedOnceAndKnownAsValid) {
  // Blanks in front and a newline behind, as a paste may bring them. The stored value and the
  // Authorization header below must both be the bare kKey.
  Json saved = save("  " + std::string(kKey) + "\n");
  EXPECT_EQ(saved.at("status"), "valid");
  EXPECT_EQ(saved.at("source"), "saved");
  EXPECT_EQ(saved.at("provider"), "deepseek");
  EXPECT_EQ(saved.at("message"), nullptr);
  EXPECT_TRUE(saved.at("permit").is_number_unsigned());
  EXPECT_EQ(stored(kDeepSeek), std::string(kKey));

  auto requests = server_->requests();
  // ASSERT stops the test here on a wrong count, since the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/user/balance");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(kKey));

  // The check is recorded: the status says valid without asking again.
  EXPECT_EQ(
      call("ai_key_status"),
      Json::parse(
          R"({"provider":"deepseek","source":"saved","status":"valid","message":null,"permit":null})"));
  EXPECT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(prefs::load_prefs(app_.shell().folders().config).ai_provider, "deepseek");
}

// No settings command is called: the save itself moves ai_provider to "openai". The providers have
// separate credential entries, so DeepSeek's stays empty.
TEST_F(KeysOnServer, SavingForTheOtherProviderSwitchesTheSettings) {
  Json saved = save(kKey, "openai", false);
  EXPECT_EQ(saved.at("status"), "valid");
  EXPECT_EQ(saved.at("provider"), "openai");
  EXPECT_EQ(saved.at("permit"), nullptr);  // none was asked for
  EXPECT_EQ(stored(kOpenAi), std::string(kKey));
  EXPECT_EQ(stored(kDeepSeek), std::nullopt);
  EXPECT_EQ(prefs::load_prefs(app_.shell().folders().config).ai_provider, "openai");
  ASSERT_EQ(server_->requests().size(), 1u);
  // OpenAI's check looks up a model where DeepSeek's reads a balance. Comparing the prefix keeps
  // the test free of the model's name.
  EXPECT_TRUE(server_->requests()[0].target.starts_with("/v1/models/"));
}

TEST_F(KeysOnServer, AKeyWithAnEmptyAccountIsStoredButOpensNothing) {
  // This save meets the server's unscripted good answer, which yields a working permit to try
  // again after the second save.
  const auto earlier = save(kKey).at("permit").get<std::uint64_t>();
  ASSERT_TRUE(
      server_->script({{"route", "balance"},
                       {"json", {{"is_available", false}, {"balance_infos", Json::array()}}}}));
  Json saved = save("sk-live-empty");
  EXPECT_EQ(saved.at("status"), "noBalance");
  EXPECT_EQ(saved.at("message"), "API Key 已通过验证，DeepSeek 账户余额不足");
  EXPECT_EQ(saved.at("permit"), nullptr);  // asked for, but only a valid key earns one
  EXPECT_EQ(stored(kDeepSeek), "sk-live-empty");
  // The permit of the earlier key went with the save.
  {
    // The inner scope gives the mutex back before open_session runs, so the permit is looked up
    // without this thread holding the lock.
    std::lock_guard lock(state().ai_permits.mutex);
    EXPECT_TRUE(state().ai_permits.value.queue.empty());
  }
  // A revoked permit reads the same as a spent one: APermitOpensOneSessionOnly gets this text on
  // its second try.
  auto opened = open_session(earlier, "deepseek");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "请重新打开 AI 整理并验证 API Key");
}

TEST_F(KeysOnServer, RefusedKeysAreNeverStored) {
  struct Case {
    const char* provider;
    std::string key;
    Json reply;  // null: the service must not be asked
    const char* status;
    const char* message;
  };
  // Three ways to be refused. "OpenAI" is not the settings' spelling "openai", so it counts as
  // unavailable and the message names DeepSeek. A blank inside the key cannot be trimmed away, so
  // it is invalid without a request. The last key is well formed and fails on the service's 401,
  // with the same message as the second.
  const Case cases[] = {
      {"OpenAI", std::string(kKey), nullptr, "unavailable",
       "DeepSeek 暂时无法验证 API Key，请稍后再试"},
      {"deepseek", "sk-live 7f3a9c", nullptr, "invalid",
       "DeepSeek 无法识别这个 API Key，请检查或更换"},
      {"deepseek",
       std::string(kKey),
       {{"route", "balance"}, {"status", 401}},
       "invalid",
       "DeepSeek 无法识别这个 API Key，请检查或更换"},
  };
  for (const auto& c : cases) {
    // Gives each case a request count of its own, so the expected 0 or 1 further down does not
    // depend on the cases before it.
    server_->reset();
    if (!c.reply.is_null()) {
      ASSERT_TRUE(server_->script(c.reply));
    }
    Json a = save(c.key, c.provider);
    EXPECT_EQ(a.at("status"), c.status) << c.provider << " " << c.key;
    EXPECT_EQ(a.at("message"), c.message) << c.provider << " " << c.key;
    EXPECT_EQ(a.at("source"), nullptr);
    EXPECT_EQ(a.at("permit"), nullptr);
    // call() looked for kKey; the key with the blank is a different string and needs this search.
    EXPECT_EQ(a.dump().find(c.key), std::string::npos);
    EXPECT_EQ(server_->requests().size(), c.reply.is_null() ? 0u : 1u) << c.key;
    EXPECT_EQ(stored(kDeepSeek), std::nullopt);
    EXPECT_EQ(stored(kOpenAi), std::nullopt);
  }
  EXPECT_EQ(call("ai_key_status").at("status"), "missing");
}

TEST_F(KeysOnServer, TwoChecksAtOnceAskTheServiceOnce) {
  // Written straight to the store, so no check is on record and the balance count starts at zero.
  // Going through save() would already have asked once.
  ASSERT_TRUE(app_.shell().credentials().write(kDeepSeek, std::string(kKey)));
  // The first check waits for the service long enough for the second to
  // queue behind it.
  ASSERT_TRUE(server_->script(
      {{"route", "balance"}, {"delayMs", 400}, {"json", {{"is_available", true}}}}));
  auto check = [this] { return app_.call("main", "ai_check_key", {{"issuePermit", true}}); };
  // launch::async forces a thread for each check. The default policy may defer them until get(),
  // which would run them one after the other and ask the service twice.
  auto first = std::async(std::launch::async, check);
  auto second = std::async(std::launch::async, check);
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a.ok && b.ok) << a.value << b.value;
  EXPECT_EQ(a.value.at("status"), "valid");
  EXPECT_EQ(b.value.at("status"), "valid");
  EXPECT_EQ(balance_requests(), 1u);
  // Each caller still gets a permit of its own.
  ASSERT_TRUE(a.value.at("permit").is_number() && b.value.at("permit").is_number());
  EXPECT_NE(a.value.at("permit"), b.value.at("permit"));

  // A later check is not a waiting one: it asks again.
  EXPECT_EQ(call("ai_check_key", {{"issuePermit", false}}).at("status"), "valid");
  EXPECT_EQ(balance_requests(), 2u);
}

TEST_F(KeysOnServer, APermitOpensOneSessionOnly) {
  Json saved = save(kKey);
  ASSERT_EQ(saved.at("status"), "valid");
  const auto permit = saved.at("permit").get<std::uint64_t>();

  // The page's idea of the provider must be the settings' own name.
  auto wrong = open_session(permit, "DeepSeek");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "AI 设置已有变化，请重新尝试。");

  // The permit is the one just refused for "DeepSeek": a provider that does not match leaves it
  // unspent, while this successful opening uses it up.
  auto opened = open_session(permit, "deepseek");
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->provider, Service::DeepSeek);
  EXPECT_EQ(opened->client->name(), "DeepSeek");

  auto again = open_session(permit, "deepseek");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "请重新打开 AI 整理并验证 API Key");
  EXPECT_EQ(again.error().text().find(kKey), std::string::npos);

  // The session's client is metered: a chat on it grows today's spend.
  ASSERT_TRUE(server_->script(
      {{"route", "chat"},
       {"chat",
        {{"content", "好"}, {"usage", {{"hit", 1000}, {"miss", 2000}, {"output", 500}}}}}}));
  auto answer = opened->client->chat({"系统", std::string(3000, 'x'), std::nullopt, 500}, {});
  ASSERT_TRUE(answer) << answer.error().diagnostic();
  // The scripted usage of 1000 hit, 2000 miss and 500 output tokens costs 8,040,000 billionths of
  // a yuan, or 0.00804 yuan. The exact match also shows that the balance check made by the save
  // books nothing.
  EXPECT_EQ(call("ai_spend_today"), 8'040'000);
}

TEST_F(KeysOnServer, NoSessionOpensWhileTheDaysSpendCannotBeBooked) {
  Json saved = save(kKey);
  const auto permit = saved.at("permit").get<std::uint64_t>();
  const fs::path store = app_.shell().folders().config / "现实素材" / "materials.db";
  // SQLite cannot open a folder as a database, so the day's spend can neither be read nor booked.
  fs::create_directories(store);  // a folder where the file should be
  auto refused = open_session(permit, "deepseek");
  ASSERT_FALSE(refused);
  const std::string text = refused.error().text();
  // Just the two ends are compared, because the text between them is the database's own error.
  EXPECT_TRUE(text.starts_with("无法记录今天的 AI 费用：读写现实素材库时出错：")) << text;
  EXPECT_TRUE(text.ends_with("，暂停付费调用")) << text;
  // The permit was not spent on the refusal.
  fs::remove(store);
  auto opened = open_session(permit, "deepseek");
  EXPECT_TRUE(opened) << opened.error().text();
}

// One opened client is stored in two sessions of the book, continue and world, with a request
// under way on the first and a job running beside them. The second save must reach the request,
// the job and the continue session, and leave the world session usable.
TEST_F(KeysOnServer, ASavedKeyEndsTheSessionsOfTheOldKeyAndCancelsTheAnalysis) {
  Json saved = save(kKey);
  auto opened = open_session(saved.at("permit").get<std::uint64_t>(), "deepseek");
  ASSERT_TRUE(opened) << opened.error().text();
  runtime::CancelFlag run;
  std::string continuing, world;
  // One time point serves every call, so no session can age during the test and a refusal cannot
  // come from expiry.
  const auto t = std::chrono::steady_clock::now();
  ai::llm::SessionGrant request;
  {
    std::lock_guard lock(state().book_slot.mutex);
    auto& book = *state().book_slot.value;
    continuing =
        ai::llm::store_ai_session(book.continue_session, opened->provider, opened->client, t);
    world = ai::llm::store_ai_session(book.world_session, opened->provider, opened->client, t);
    auto began = ai::llm::begin_session_request(book.continue_session, continuing, "r1",
                                                Service::DeepSeek, t);
    ASSERT_TRUE(began);
    // Copied out so that its cancel flag can still be watched once the lock is gone.
    request = *began;
  }
  {
    std::lock_guard lock(state().running_job.mutex);
    // The job gets a copy of the flag. Copies share one state, so raising the job's flag shows in
    // run.
    state().running_job.value.current.emplace().cancel = run;
  }

  // Both locks are free by now; the save has to reach the book's sessions and the running job
  // itself.
  ASSERT_EQ(save("sk-live-second")["status"], "valid");
  EXPECT_TRUE(request.cancel.raised());
  EXPECT_TRUE(run.raised());
  std::lock_guard lock(state().book_slot.mutex);
  auto& book = *state().book_slot.value;
  EXPECT_EQ(
      ai::llm::begin_session_request(book.continue_session, continuing, "r2", Service::DeepSeek, t),
      std::unexpected(ai::llm::SessionRefusal::Gone));
  // World tasks keep theirs.
  EXPECT_TRUE(
      ai::llm::begin_session_request(book.world_session, world, "w1", Service::DeepSeek, t));
}

TEST_F(KeysOnServer, AKeyChangedInTheStoreMeanwhileRefusesTheOldPermit) {
  Json saved = save(kKey);
  // Changing the key behind the commands revokes nothing, so the refusal has to come from
  // comparing the permit's key with the one now stored.
  ASSERT_TRUE(app_.shell().credentials().write(kDeepSeek, "sk-live-other"));
  auto opened = open_session(saved.at("permit").get<std::uint64_t>(), "deepseek");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "请重新打开 AI 整理并验证 API Key");
  // The status no longer reports the old check for the new key.
  EXPECT_EQ(call("ai_key_status").at("status"), "unchecked");
}

TEST_F(KeysOnServer, ASessionEndsWhenTheSettingsChooseAnotherProvider) {
  Json saved = save(kKey);
  auto opened = open_session(saved.at("permit").get<std::uint64_t>(), "deepseek");
  ASSERT_TRUE(opened) << opened.error().text();
  const auto t = std::chrono::steady_clock::now();
  std::string id;
  {
    std::lock_guard lock(state().book_slot.mutex);
    id = ai::llm::store_ai_session(state().book_slot.value->continue_session, opened->provider,
                                   opened->client, t);
  }
  {
    // The choice is made by a key save for the other provider; the settings
    // file is what every request reads it from.
    const auto& config = app_.shell().folders().config;
    // The file is edited directly because a key save would end the session by itself. Loading
    // first keeps the other preferences as they were.
    prefs::Prefs record = prefs::load_prefs(config);
    record.ai_provider = "openai";
    ASSERT_TRUE(prefs::save_prefs(config, record));
  }
  // What a feature's request does: the provider chosen now, read before the lock.
  const Service chosen = session::read_ai_access_now(app_.shell()).chosen;
  std::lock_guard lock(state().book_slot.mutex);
  auto& slot = state().book_slot.value->continue_session;
  EXPECT_EQ(ai::llm::begin_session_request(slot, id, "r1", chosen, t),
            std::unexpected(ai::llm::SessionRefusal::Gone));
  // The refused request also empties the slot, so going back to the first provider would not
  // revive the session.
  EXPECT_FALSE(slot.has_value());
}

TEST_F(KeysOnServer, ASessionRunsOnTheDefaultModelWhateverTheDeveloperFileNames) {
  ::setenv("QUILLSTEAD_DEV", "1", 1);
  // The destructor clears the variable on every way out, including the early return of a failed
  // ASSERT, so later tests do not run in developer mode.
  struct Unset {
    ~Unset() { ::unsetenv("QUILLSTEAD_DEV"); }
  } unset;
  {
    // The scope closes the stream, so the whole file is on disk before the save and the session
    // can read it.
    std::ofstream dev(app_.shell().folders().config / "ai-dev.json");
    dev << R"({"model":" deepseek-pro "})";
  }
  Json saved = save(kKey);
  ASSERT_EQ(saved.at("status"), "valid");
  auto opened = open_session(saved.at("permit").get<std::uint64_t>(), "deepseek");
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(server_->script({{"route", "chat"}, {"chat", {{"content", "好"}}}}));
  ASSERT_TRUE(opened->client->chat({"系统", "你好", std::nullopt, 0}, {}));
  auto requests = server_->requests();
  // The first request is the balance check of the save and the second is the chat, whose body
  // carries the model.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Json::parse(requests[1].body).at("model"), "deepseek-flash");
}

}  // namespace
}  // namespace quillstead::commands::key_commands_server_test
