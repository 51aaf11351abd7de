/*
 * Checks how the state of an API key is reported and how a new key is saved. The first tests cover
 * the status record, its JSON text and messages, and the mapping of failures and check results to
 * a status; the next covers the in-memory credential store that the save tests use.
 * store_key_then_prefs takes the settings write as a callback, so a test can make it fail or see
 * whether it ran. Key and settings change together: when the settings cannot be written, the store
 * goes back to what it held.
 */
#include "llm/api_keys.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/headless/memory_credentials.h"
#include "prefs/prefs.h"
#include "support/temp_dir.h"

namespace quillstead::ai::llm {
namespace {

namespace fs = std::filesystem;
using platform::headless::MemoryCredentialStore;

const std::string kDeepSeek = "com.quillstead.desktop/DeepSeek";

// A failed read is recorded as a test failure before it turns into an empty result, so a
// comparison with nullopt cannot pass unnoticed on a broken store.
std::optional<std::string> secret_of(platform::CredentialStore& store, const std::string& target) {
  auto read = store.read(target);
  EXPECT_TRUE(read.has_value());
  return read ? *read : std::nullopt;
}

TEST(KeyStatusRecord, AnswersItsKeysInOrderWithNullsAndNamedMessages) {
  struct Case {
    KeyStatus status;
    const char* json;
  };
  // make_key_status leaves the permit empty, so it is set afterwards. This is the one row whose
  // JSON has a number there.
  KeyStatus with_permit = make_key_status(Service::OpenAi, KeySource::Saved, KeyStatusKind::Valid);
  with_permit.permit = 7;
  const Case cases[] = {
      {make_key_status(Service::DeepSeek, std::nullopt, KeyStatusKind::Missing),
       R"({"provider":"deepseek","source":null,"status":"missing","message":"还没有配置 API Key","permit":null})"},
      {with_permit,
       R"({"provider":"openai","source":"saved","status":"valid","message":null,"permit":7})"},
      {make_key_status(Service::OpenAi, KeySource::Environment, KeyStatusKind::NoBalance),
       R"({"provider":"openai","source":"environment","status":"noBalance","message":"API Key 已通过验证，OpenAI 账户余额不足","permit":null})"},
      // A refused new key is named with the provider already configured.
      {make_key_status(Service::DeepSeek, KeySource::Saved, KeyStatusKind::Invalid,
                       Service::OpenAi),
       R"({"provider":"deepseek","source":"saved","status":"invalid","message":"OpenAI 无法识别这个 API Key，请检查或更换","permit":null})"},
      {make_key_status(Service::DeepSeek, std::nullopt, KeyStatusKind::RegionBlocked),
       R"({"provider":"deepseek","source":null,"status":"regionBlocked","message":"DeepSeek 不支持当前网络所在的地区","permit":null})"},
  };
  // Compared as text, because comparing parsed objects would not notice a change in the order of
  // the members.
  for (const auto& c : cases) EXPECT_EQ(key_status_json(c.status).dump(), c.json);
}

// Codes 1, 2 and 4 have statuses of their own, while 0 and 3 both end as Unavailable. Keeping 2
// apart from 4 lets the message tell a store that failed from a computer that has none.
TEST(KeyStatusRecord, AccessFailureCodesMapToStatuses) {
  EXPECT_EQ(status_for_access_failure(1), KeyStatusKind::Invalid);
  EXPECT_EQ(status_for_access_failure(2), KeyStatusKind::StorageError);
  EXPECT_EQ(status_for_access_failure(0), KeyStatusKind::Unavailable);
  EXPECT_EQ(status_for_access_failure(3), KeyStatusKind::Unavailable);
  EXPECT_EQ(status_for_access_failure(4), KeyStatusKind::NoKeyStore);
  EXPECT_EQ(
      key_status_json(make_key_status(Service::OpenAi, std::nullopt, KeyStatusKind::NoKeyStore))
          .dump(),
      R"({"provider":"openai","source":null,"status":"noKeyStore","message":"这台电脑没有可用的密钥环，无法读取或保存 API Key","permit":null})");
  // No text at all, which the record writes as a null message.
  EXPECT_EQ(key_status_message(KeyStatusKind::Unchecked, "DeepSeek"), std::nullopt);
  // The provider's name is passed in but does not appear: this message is about the computer, not
  // the service.
  EXPECT_EQ(key_status_message(KeyStatusKind::StorageError, "OpenAI"),
            "无法读取或保存本机的 API Key，请稍后再试");
}

TEST(KeyStatusRecord, AccountCheckOutcomesMapToStatuses) {
  // Failures that the user can act on keep a status each. A server error, a reply that cannot be
  // read and a refusal all become Unavailable.
  const std::pair<LlmResult<std::monostate>, KeyStatusKind> cases[] = {
      {std::monostate{}, KeyStatusKind::Valid},
      {std::unexpected(LlmError::network("timeout")), KeyStatusKind::NetworkError},
      {std::unexpected(LlmError::bad_key()), KeyStatusKind::Invalid},
      {std::unexpected(LlmError::no_balance()), KeyStatusKind::NoBalance},
      {std::unexpected(LlmError::rate_limited()), KeyStatusKind::RateLimited},
      {std::unexpected(LlmError::region()), KeyStatusKind::RegionBlocked},
      {std::unexpected(LlmError::server(503)), KeyStatusKind::Unavailable},
      {std::unexpected(LlmError::bad_reply("x")), KeyStatusKind::Unavailable},
      {std::unexpected(LlmError::refused()), KeyStatusKind::Unavailable},
  };
  for (const auto& [outcome, kind] : cases) EXPECT_EQ(status_for_check(outcome), kind);
}

TEST(MemoryCredentials, ReplacesRemovesAndRefusesBadSizesWithoutChange) {
  MemoryCredentialStore store;
  EXPECT_EQ(secret_of(store, kDeepSeek), std::nullopt);
  ASSERT_TRUE(store.write(kDeepSeek, "sk-one"));
  ASSERT_TRUE(store.write(kDeepSeek, "sk-two"));
  EXPECT_EQ(secret_of(store, kDeepSeek), "sk-two");
  EXPECT_EQ(secret_of(store, "com.quillstead.desktop/OpenAI"), std::nullopt);

  // Zero bytes and one over the limit are the nearest sizes outside the accepted range. A refused
  // write must leave "sk-two" in place, not clear it.
  for (const std::string& bad :
       {std::string(), std::string(platform::kMaxCredentialBytes + 1, 'k')}) {
    EXPECT_FALSE(store.write(kDeepSeek, bad));
    EXPECT_EQ(secret_of(store, kDeepSeek), "sk-two");
  }
  // The limit itself is still accepted.
  ASSERT_TRUE(store.write(kDeepSeek, std::string(platform::kMaxCredentialBytes, 'k')));
  ASSERT_TRUE(store.remove(kDeepSeek));
  // Removing what is already gone succeeds, so a caller need not look first.
  ASSERT_TRUE(store.remove(kDeepSeek));
  EXPECT_EQ(secret_of(store, kDeepSeek), std::nullopt);
}

// Each test gets a fresh folder for the settings and an empty store.
class StoreKey : public ::testing::Test {
 protected:
  // The real settings writer, as the save command runs it.
  std::function<std::expected<void, std::string>()> switch_provider(const fs::path& folder) {
    // The folder is captured by copy, so the callback does not depend on the argument's lifetime.
    // It sets the provider to "openai" whichever key is being stored; the DeepSeek test can use it
    // because its write is meant to fail.
    return [folder]() -> std::expected<void, std::string> {
      prefs::Prefs p;
      p.ai_provider = "openai";
      auto saved = prefs::save_prefs(folder, p);
      if (!saved) return std::unexpected(saved.error().text());
      return {};
    };
  }
  testing::TempDir dir_;
  MemoryCredentialStore store_;
};

TEST_F(StoreKey, StoresTheTrimmedKeyAndTheProvider) {
  // Only the ends are trimmed and the space inside stays. The form of the key is not judged at
  // this step: validation would call such a key malformed.
  ASSERT_TRUE(store_key_then_prefs(store_, Service::OpenAi, " \tsk-new key\n ",
                                   switch_provider(dir_.path())));
  EXPECT_EQ(secret_of(store_, "com.quillstead.desktop/OpenAI"), "sk-new key");
  EXPECT_EQ(prefs::load_prefs(dir_.path()).ai_provider, "openai");
}

TEST_F(StoreKey, ASettingsFailurePutsTheEarlierCredentialBack) {
  // A file where the configuration folder should be: the settings cannot be saved.
  const fs::path blocked = dir_.path() / "config";
  { std::ofstream(blocked) << "not a folder"; }
  ASSERT_TRUE(store_.write(kDeepSeek, "sk-old"));

  auto failed = store_key_then_prefs(store_, Service::DeepSeek, "sk-new", switch_provider(blocked));
  ASSERT_FALSE(failed);
  // The error text must not carry the new key, as it may be shown or logged.
  EXPECT_EQ(failed.error().text.find("sk-new"), std::string::npos);
  // The earlier secret is back, not merely the new one removed. The OpenAI case below is the other
  // half: nothing was there before, so nothing may be left.
  EXPECT_EQ(secret_of(store_, kDeepSeek), "sk-old");

  // With nothing stored before, the new key does not stay behind either.
  ASSERT_FALSE(store_key_then_prefs(store_, Service::OpenAi, "sk-new", switch_provider(blocked)));
  EXPECT_EQ(secret_of(store_, "com.quillstead.desktop/OpenAI"), std::nullopt);
}

// A store that is not there: reads and writes fail as such.
class AbsentStore final : public platform::CredentialStore {
 public:
  // Fails instead of answering with an empty optional, which would look like a working store that
  // holds no key.
  platform::CredentialResult<std::optional<std::string>> read(std::string_view) override {
    return std::unexpected(absent());
  }
  platform::CredentialResult<void> write(std::string_view, std::string_view) override {
    // Counted before failing, so that even an attempt to write would show.
    ++writes;
    return std::unexpected(absent());
  }
  platform::CredentialResult<void> remove(std::string_view) override {
    return std::unexpected(absent());
  }
  int writes = 0;

 private:
  static platform::CredentialError absent() {
    return {platform::CredentialError::Kind::NoStore, "no Secret Service"};
  }
};

TEST_F(StoreKey, NoKeyStoreIsReportedAsSuchAndTheSettingsStayAsTheyWere) {
  AbsentStore absent;
  bool prefs_written = false;
  // This callback would succeed, so the failure can come only from the store. It must not run at
  // all: settings naming a provider whose key was not stored would leave the two out of step.
  auto failed = store_key_then_prefs(absent, Service::OpenAi, "sk-new", [&] {
    prefs_written = true;
    return std::expected<void, std::string>();
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().no_store());
  EXPECT_FALSE(prefs_written);
  // The save gives up before it tries to write.
  EXPECT_EQ(absent.writes, 0);

  // A settings failure is a plain one, never mistaken for a missing store.
  const fs::path blocked = dir_.path() / "config";
  { std::ofstream(blocked) << "not a folder"; }
  // The store works here and only the settings write fails, so no_store() has to be false: that
  // flag speaks of the key store alone.
  auto plain = store_key_then_prefs(store_, Service::OpenAi, "sk-new", switch_provider(blocked));
  ASSERT_FALSE(plain);
  EXPECT_FALSE(plain.error().no_store());
}

}  // namespace
}  // namespace quillstead::ai::llm
