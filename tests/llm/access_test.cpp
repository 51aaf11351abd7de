/*
 * Checks which API key and model a request to an AI service gets. The stored credential is asked
 * first, then the environment, then for DeepSeek the developer file, and the first source that
 * holds a key settles the matter even when that key is malformed. Sources keeps the store and the
 * environment in maps and the files in a temporary folder; a test fills them and calls resolve,
 * which passes them on through get(). The result is an access, an empty optional when no source
 * has a key, or an error.
 */
#include "llm/access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "prefs/ai_provider.h"
#include "support/temp_dir.h"

namespace quillstead::ai::llm {
namespace {

// A credential store and an environment of the test's own, on a real
// configuration folder where the developer file lives.
struct Sources {
  testing::TempDir dir;
  // A target's secret; a target mapped to none fails like a store that cannot
  // be reached.
  std::map<std::string, std::optional<std::string>> store;
  // Set from the start, so the developer file counts unless a test erases this entry.
  std::map<std::string, std::string> env{{"QUILLSTEAD_DEV", "1"}};
  // Every target asked for, in order, including reads that fail.
  std::vector<std::string> store_reads;
  // A desktop with no key store at all: every read fails as such.
  bool no_store = false;

  // The stream is a temporary and closes at the end of the statement, so the text is on disk when
  // this returns.
  void dev_file(const std::string& text) { std::ofstream(dir.path() / "ai-dev.json") << text; }
  // The callbacks hold this object's address, so it must outlive the result; they look into the
  // maps when called, not when get() runs.
  AccessSources get() {
    return {dir.path(),
            [this](std::string_view target) {
              store_reads.emplace_back(target);
              using Read = platform::CredentialResult<std::optional<std::string>>;
              if (no_store)
                return Read(std::unexpected(platform::CredentialError(
                    platform::CredentialError::Kind::NoStore, "no Secret Service")));
              auto it = store.find(std::string(target));
              // A target missing from the map is a successful read that found nothing, which lets
              // the search go on to the environment. The error on the next line ends the search
              // instead.
              if (it == store.end()) return Read(std::nullopt);
              if (!it->second) return Read(std::unexpected("store locked"));
              return Read(it->second);
            },
            [this](std::string_view name) -> std::optional<std::string> {
              auto it = env.find(std::string(name));
              if (it == env.end()) return std::nullopt;
              return it->second;
            }};
  }
  auto resolve(Service p) { return resolve_ai_access(p, get()); }
};

constexpr auto kDs = Service::DeepSeek;
constexpr auto kOa = Service::OpenAi;

TEST(AiAccess, StoredCredentialWinsTrimmedAndReadUnderTheProvidersTarget) {
  Sources s;
  s.store["com.quillstead.desktop/OpenAI"] = "  sk-open\n";
  s.env["OPENAI_API_KEY"] = "sk-env";
  auto got = s.resolve(kOa);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, (AiAccess{"sk-open", "gpt-5.4-mini", kOa, KeySource::Saved}));
  // One read, under the OpenAI target alone: the other provider's entry is not touched. The model
  // in the result is the default, as there is no developer file to name one.
  EXPECT_EQ(s.store_reads, std::vector<std::string>{"com.quillstead.desktop/OpenAI"});
}

TEST(AiAccess, BrokenStoredCredentialIsAStoreErrorEvenWithAnEnvironmentKey) {
  const std::string too_long(kMaxKeyBytes + 1, 'k');
  // Stored secrets that cannot be a key at all: empty, one byte over the limit, and bytes that are
  // not UTF-8. The good key in the environment must not hide any of them.
  for (const std::string& blob : {std::string(), too_long, std::string("sk-\xff\xfe")}) {
    Sources s;
    s.store["com.quillstead.desktop/DeepSeek"] = blob;
    s.env["DEEPSEEK_API_KEY"] = "sk-env";
    auto got = s.resolve(kDs);
    ASSERT_FALSE(got) << blob.size();
    EXPECT_EQ(got.error(), AiAccessError::CredentialStore);
  }
  Sources failing;
  failing.store["com.quillstead.desktop/DeepSeek"] = std::nullopt;
  failing.env["DEEPSEEK_API_KEY"] = "sk-env";
  EXPECT_EQ(failing.resolve(kDs).error(), AiAccessError::CredentialStore);
}

// No key store is not a broken one: the other sources still count, and
// only when none holds a key does the missing store become the answer.
TEST(AiAccess, WithoutAKeyStoreTheOtherSourcesStillServe) {
  Sources env;
  env.no_store = true;
  env.env["OPENAI_API_KEY"] = " sk-env ";
  auto got = env.resolve(kOa);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->api_key, "sk-env");
  EXPECT_EQ((*got)->source, KeySource::Environment);

  Sources dev;
  dev.no_store = true;
  dev.dev_file(R"({"deepseekKey":"sk-dev"})");
  got = dev.resolve(kDs);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->source, KeySource::DevFile);

  Sources none;
  none.no_store = true;
  // With a store that can be read, sources this empty give an empty optional; here the missing
  // store is reported as the error for either provider.
  EXPECT_EQ(none.resolve(kOa).error(), AiAccessError::NoCredentialStore);
  EXPECT_EQ(none.resolve(kDs).error(), AiAccessError::NoCredentialStore);
  EXPECT_NE(access_error_text_of(AiAccessError::NoCredentialStore),
            access_error_text_of(AiAccessError::CredentialStore));
}

// Trimming takes off only the ends, so a space or tab inside the key stays and makes it malformed.
// The good key in the next source is then not used: the environment's in the first case, the
// developer file's in the second.
TEST(AiAccess, MalformedKeyInTheFirstSourceNeverFallsThrough) {
  Sources stored;
  stored.store["com.quillstead.desktop/DeepSeek"] = "sk has space";
  stored.env["DEEPSEEK_API_KEY"] = "sk-env";
  EXPECT_EQ(stored.resolve(kDs).error(), AiAccessError::MalformedKey);

  Sources env;
  env.env["DEEPSEEK_API_KEY"] = "sk-\tx";
  env.dev_file(R"({"deepseekKey":"sk-dev"})");
  EXPECT_EQ(env.resolve(kDs).error(), AiAccessError::MalformedKey);
}

TEST(AiAccess, BlankEnvironmentFallsToTheDevFileForDeepSeekOnly) {
  Sources s;
  // Blank after trimming counts as not set, so the search moves on instead of reporting a
  // malformed key.
  s.env["DEEPSEEK_API_KEY"] = " \t ";
  s.env["OPENAI_API_KEY"] = "  ";
  s.dev_file(R"({"deepseekKey":" sk-dev ","model":"  deepseek-big ","openaiModel":"gpt-x"})");
  auto ds = s.resolve(kDs);
  ASSERT_TRUE(ds && *ds);
  EXPECT_EQ(**ds, (AiAccess{"sk-dev", "deepseek-big", kDs, KeySource::DevFile}));
  auto oa = s.resolve(kOa);
  // The outer value is present and the inner one empty: having no key is an answer, not an error.
  ASSERT_TRUE(oa);
  EXPECT_FALSE(*oa) << "the developer file holds no OpenAI key";
}

// Key and model are looked up separately: the key comes from the environment while the developer
// file still names the model. The unknown member "other" is ignored, though its value is a number.
TEST(AiAccess, EnvironmentKeyKeepsTheDevFilesModel) {
  Sources s;
  s.env["OPENAI_API_KEY"] = "sk-env\n";
  s.dev_file(R"({"openaiModel":" gpt-big ","other":1})");
  auto got = s.resolve(kOa);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, (AiAccess{"sk-env", "gpt-big", kOa, KeySource::Environment}));
}

TEST(AiAccess, DevFileIsIgnoredOutsideADevelopersMachine) {
  Sources s;
  s.env.erase("QUILLSTEAD_DEV");
  s.dev_file(R"({"deepseekKey":"sk-dev","model":"deepseek-big"})");
  auto got = s.resolve(kDs);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  // The file is there and well formed, but without QUILLSTEAD_DEV neither its key nor its model is
  // read.
  EXPECT_EQ(read_dev_config(s.dir.path(), s.get().env), DevConfig{});
}

TEST(AiAccess, BrokenDevFilesReadAsEmpty) {
  // A fault anywhere empties the whole result: in the second case the model "a" is dropped too,
  // although it comes before the trailing text. In the fourth, C3 opens a two-byte character and
  // 28 cannot continue it.
  const std::string cases[] = {
      R"({"model":"a","model":"b"})",  // repeated key
      R"({"model":"a"} x)",            // trailing text
      R"({"model":7})",                // not a string
      "{\"model\":\"\xc3\x28\"}",      // not UTF-8
      R"(["model"])",
      "",
  };
  for (const auto& text : cases) {
    Sources s;
    s.dev_file(text);
    EXPECT_EQ(read_dev_config(s.dir.path(), s.get().env), DevConfig{}) << text;
  }
  Sources none;
  EXPECT_EQ(read_dev_config(std::nullopt, none.get().env), DevConfig{});
}

// The second field names the model for DeepSeek and the third the one for OpenAI. A blank field
// counts as unset, and one provider's model is not lent to the other: "deepseek-x" leaves OpenAI
// on its default.
TEST(AiAccess, ChooseModelFallsBackToTheDefaults) {
  EXPECT_EQ(choose_model({"", "   ", ""}, kDs), "deepseek-flash");
  EXPECT_EQ(choose_model({"", "deepseek-x", "   "}, kOa), "gpt-5.4-mini");
  EXPECT_EQ(choose_model({"", "deepseek-x", ""}, kDs), "deepseek-x");
}

TEST(AiAccess, KeyFormAtTheLimits) {
  struct Case {
    std::string key;
    bool ok;
  };
  // The characters '!' and '~' are the ends of printable ASCII without the space, and 7F is the
  // first byte past them. The Chinese character is valid UTF-8 and still refused. Blank keys are
  // malformed here, whereas resolve passes over a blank environment variable before it judges the
  // form.
  const Case cases[] = {
      {std::string(kMaxKeyBytes, '~'), true},
      {std::string(kMaxKeyBytes + 1, '!'), false},
      {"  sk-1 \r\n", true},
      {"sk-\x7f", false},
      {"sk-\xe4\xb8\xad", false},
      {"   ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto got = validate_access(kDs, c.key, "m", KeySource::Environment);
    EXPECT_EQ(got.has_value(), c.ok) << c.key.size();
    if (!got) {
      EXPECT_EQ(got.error(), AiAccessError::MalformedKey);
    }
  }
  // An overlong key is malformed when it comes from the environment; the same length in the
  // credential store is a CredentialStore error.
  Sources s;
  s.env["DEEPSEEK_API_KEY"] = std::string(kMaxKeyBytes + 1, 'k');
  EXPECT_EQ(s.resolve(kDs).error(), AiAccessError::MalformedKey);
}

TEST(AiAccess, ErrorTextsAndProviderNames) {
  EXPECT_EQ(access_error_text(AiAccessError::MalformedKey).text(), "请检查 API Key 是否输入完整");
  EXPECT_EQ(access_error_text(AiAccessError::CredentialStore).text(),
            "无法访问系统凭据管理器，请稍后再试");
  EXPECT_EQ(access_error_text(AiAccessError::HttpClient).text(),
            "无法初始化与 AI 服务的连接，请稍后再试");
  EXPECT_EQ(access_error_text(static_cast<AiAccessError>(9)).text(), "暂不支持此 AI 服务商");
  EXPECT_EQ(provider_switched_error().text(), "AI 服务商已切换，请重新发送");
  EXPECT_EQ(provider_from_name("openai"), kOa);
  EXPECT_EQ(provider_from_name("deepseek"), kDs);
  EXPECT_EQ(provider_from_name("OpenAI"), std::nullopt);
}

TEST(AiAccess, SettingsChooseOpenAiOnlyByItsExactName) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"aiProvider":"openai"})", true},
      {R"({"aiProvider":"OpenAI"})", false},
      {R"({"aiProvider":"deepseek"})", false},
      {"{not json", false},
  };
  for (const auto& [text, openai] : cases) {
    Sources s;
    std::ofstream(s.dir.path() / "prefs.json") << text;
    // Both keys are set, so the key that comes back tells which provider the settings chose.
    // Anything but the exact name, unreadable settings included, leads to DeepSeek.
    s.env["OPENAI_API_KEY"] = "sk-open";
    s.env["DEEPSEEK_API_KEY"] = "sk-deep";
    EXPECT_EQ(prefs::prefers_openai(s.dir.path()), openai) << text;
    auto got = prefs::resolve_ai_access(s.get());
    ASSERT_TRUE(got && *got) << text;
    EXPECT_EQ((*got)->api_key, openai ? "sk-open" : "sk-deep") << text;
  }
  EXPECT_FALSE(prefs::prefers_openai(std::nullopt));
}

}  // namespace
}  // namespace quillstead::ai::llm
