// The desktop's key store against a real Secret Service (gnome-keyring in a
// D-Bus session of its own, see scripts/with-keyring), and where there is none.
#include <gtest/gtest.h>

#include "platform/gtk/secret_credentials.h"

namespace quillstead::platform::gtk {
namespace {

TEST(SecretServiceStore, KeepsReplacesAndRemovesOneKeyPerTarget) {
  auto store = make_secret_service_store();
  const std::string deepseek = "com.quillstead.desktop/DeepSeek";
  const std::string openai = "com.quillstead.desktop/OpenAI";
  ASSERT_TRUE(store->remove(deepseek)) << "no Secret Service in this session";
  EXPECT_EQ(store->read(deepseek).value(), std::nullopt);

  ASSERT_TRUE(store->write(deepseek, "sk-first 密钥"));
  ASSERT_TRUE(store->write(deepseek, "sk-second"));
  ASSERT_TRUE(store->write(openai, std::string(kMaxCredentialBytes, 'o')));
  EXPECT_EQ(store->read(deepseek).value(), "sk-second");
  EXPECT_EQ(store->read(openai).value(), std::string(kMaxCredentialBytes, 'o'));

  // Refused keys leave the stored one as it was.
  for (const std::string& bad :
       {std::string(), std::string(kMaxCredentialBytes + 1, 'x'), std::string("sk-\0cut", 7)})
    EXPECT_FALSE(store->write(deepseek, bad));
  EXPECT_EQ(store->read(deepseek).value(), "sk-second");

  ASSERT_TRUE(store->remove(deepseek));
  EXPECT_EQ(store->read(deepseek).value(), std::nullopt);
  EXPECT_EQ(store->read(openai).value(), std::string(kMaxCredentialBytes, 'o'));
  ASSERT_TRUE(store->remove(openai));
}

// Run on a session bus with no keyring to start, and with no session bus at
// all (see tests/CMakeLists.txt): every call says that there is no store.
TEST(NoSecretService, EveryCallReportsThatThereIsNoStore) {
  auto store = make_secret_service_store();
  const std::string target = "com.quillstead.desktop/DeepSeek";
  auto read = store->read(target);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().no_store()) << read.error().text;
  auto wrote = store->write(target, "sk-typed");
  ASSERT_FALSE(wrote);
  EXPECT_TRUE(wrote.error().no_store()) << wrote.error().text;
  EXPECT_EQ(wrote.error().text.find("sk-typed"), std::string::npos);
  auto removed = store->remove(target);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().no_store()) << removed.error().text;
}

}  // namespace
}  // namespace quillstead::platform::gtk
