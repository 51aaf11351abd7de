/*
 * Calls ai_key_status, ai_save_key and ai_check_key from the main window of a running application
 * and compares the JSON answers. Tests put a key straight into the shell's credential store, or
 * save settings, before the call, and afterwards look at what is stored and what a later status
 * says. As the fixture redirects both services, a check that is really sent can be told by its
 * networkError.
 */
#include <gtest/gtest.h>

#include "llm/providers.h"
#include "prefs/prefs.h"
#include "support/running_app.h"

namespace quillstead::commands::api_key_commands_test {
namespace {

using ai::llm::replace_service_addresses;
using ai::llm::ServiceAddress;

const std::string kDeepSeek = "com.quillstead.desktop/DeepSeek";
const std::string kOpenAi = "com.quillstead.desktop/OpenAI";

// The harness reads answers back unordered; the member order is checked
// with the record itself.
// Both services on a local port nothing listens on: a check fails at once
// with a network error, and nothing leaves the machine.
class KeyCommands : public ::testing::Test {
 protected:
  void SetUp() override { replace_service_addresses(ServiceAddress{"https://127.0.0.1:9", ""}); }
  // The replacement does not belong to the fixture object, so it has to be undone here or it would
  // reach later tests in the same process.
  void TearDown() override { replace_service_addresses(std::nullopt); }

  std::optional<std::string> stored(const std::string& target) {
    // value() throws when the read itself fails, so a broken store cannot pass for an empty one.
    return app_.shell().credentials().read(target).value();
  }
  testing::RunningApp app_;
};

TEST_F(KeyCommands, WithoutAnyKeyTheStatusIsMissing) {
  auto a = app_.call("main", "ai_key_status");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(
      a.value,
      nlohmann::json::parse(
          R"({"provider":"deepseek","source":null,"status":"missing","message":"还没有配置 API Key","permit":null})"));
}

TEST_F(KeyCommands, ABadProviderOrKeyStoresNothing) {
  struct Case {
    const char* provider;
    const char* key;
    const char* status;
    const char* message;
  };
  // The first row fails on the provider's name, which must be lower case, and the second on the
  // space inside the key; both messages name DeepSeek, the provider in use. Only the third gets as
  // far as the check, and its message names OpenAI.
  const Case cases[] = {
      {"OpenAI", "sk-good", "unavailable", "DeepSeek 暂时无法验证 API Key，请稍后再试"},
      {"openai", "sk-with space", "invalid", "DeepSeek 无法识别这个 API Key，请检查或更换"},
      // The check cannot reach the service: still nothing is stored.
      {"openai", "sk-good", "networkError", "暂时连不上 OpenAI，请检查网络后重试"},
  };
  for (const auto& c : cases) {
    auto a = app_.call("main", "ai_save_key",
                       {{"provider", c.provider}, {"key", c.key}, {"issuePermit", true}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value.at("status"), c.status) << c.provider << " " << c.key;
    EXPECT_EQ(a.value.at("message"), c.message) << c.provider << " " << c.key;
    EXPECT_EQ(a.value.at("permit"), nullptr);
    // The answer must not repeat the key in any member, messages included.
    EXPECT_EQ(a.value.dump().find(c.key), std::string::npos);
    EXPECT_EQ(stored(kDeepSeek), std::nullopt);
    EXPECT_EQ(stored(kOpenAi), std::nullopt);
  }
  // A refused save leaves the provider setting alone as well, even after two tries with "openai".
  EXPECT_EQ(prefs::load_prefs(app_.shell().folders().config).ai_provider, "deepseek");
}

TEST_F(KeyCommands, ASavedKeyIsUncheckedUntilChecked) {
  // Written past ai_save_key, which would have checked the key first, so the application starts
  // with a key it knows nothing about.
  ASSERT_TRUE(app_.shell().credentials().write(kDeepSeek, "sk-stored"));
  auto a = app_.call("main", "ai_key_status");
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(
      a.value,
      nlohmann::json::parse(
          R"({"provider":"deepseek","source":"saved","status":"unchecked","message":null,"permit":null})"));

  auto checked = app_.call("main", "ai_check_key", {{"issuePermit", false}});
  ASSERT_TRUE(checked.ok) << checked.value;
  EXPECT_EQ(checked.value.at("status"), "networkError");
  // The check is remembered for the same access.
  EXPECT_EQ(app_.call("main", "ai_key_status").value.at("status"), "networkError");
}

// Asking for a permit is what brings in the AI setting here. A check that ran would have left
// networkError behind, as in the test above, so "unchecked" at the end proves that none was sent.
TEST_F(KeyCommands, ACheckForAPermitWhileAiIsOffAsksNothing) {
  ASSERT_TRUE(app_.shell().credentials().write(kDeepSeek, "sk-stored"));
  prefs::Prefs off;
  off.ai_enabled = false;
  ASSERT_TRUE(prefs::save_prefs(app_.shell().folders().config, off));
  auto a = app_.call("main", "ai_check_key", {{"issuePermit", true}});
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(
      a.value,
      nlohmann::json::parse(
          R"({"provider":"deepseek","source":"saved","status":"disabled","message":"AI 整理设定已在设置里关闭","permit":null})"));
  // No check ran: the status stays unchecked.
  EXPECT_EQ(app_.call("main", "ai_key_status").value.at("status"), "unchecked");
}

}  // namespace
}  // namespace quillstead::commands::api_key_commands_test
