// The desktop's key store against a real Secret Service (gnome-keyring in a
// D-Bus session of its own, see scripts/with-keyring).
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

}  // namespace
}  // namespace quillstead::platform::gtk
