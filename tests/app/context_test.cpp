/*
 * Builds the application context afresh in each test and pins what it holds: the identity and
 * window entry, the exact policy and asset scope strings, and the table of commands granted to
 * each window label. The grants are checked from two sides, by walking the table and by asking
 * `granted()` about chosen commands, so table and lookup have to agree.
 */
#include "app/context.h"

#include <gtest/gtest.h>

#include <set>

namespace quillstead::app {
namespace {

TEST(Context, IdentityAndTheMainWindowEntry) {
  auto ctx = build_context();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->identity.product_name, "砚川");
  EXPECT_EQ(ctx->identity.version, "0.2.0");
  EXPECT_EQ(ctx->identity.identifier, "com.quillstead.desktop");
  ASSERT_EQ(ctx->windows.size(), 1u);
  const auto* main = ctx->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->title, "砚川");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 820);
  EXPECT_EQ(main->min_width, 960);
  EXPECT_EQ(main->min_height, 640);
  EXPECT_FALSE(main->create_at_start);
  EXPECT_FALSE(main->shell_drag_drop);
  // A label without a window entry answers null, even though "orb" does appear as a label in the
  // grants.
  EXPECT_EQ(ctx->window("orb"), nullptr);
}

TEST(Context, PolicyHasSevenDirectivesAndNoScriptSource) {
  auto ctx = build_context();
  // Comparing the whole string makes a reordered directive fail too. Without a script-src, scripts
  // fall under default-src 'self', which lacks the 'unsafe-inline' that styles get.
  EXPECT_EQ(ctx->content_security_policy,
            "default-src 'self'; img-src 'self' data: asset: http://asset.localhost; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost; frame-src 'self'; frame-ancestors 'self'");
  EXPECT_EQ(ctx->asset_scope, "$APPDATA/灵感/图片/**");
}

TEST(Context, GrantsResolveToNinetySixBuiltIns) {
  auto ctx = build_context();
  std::size_t main_only = 0, both = 0;
  for (auto& [name, labels] : ctx->grants) {
    std::set<std::string> s(labels.begin(), labels.end());
    // A set drops duplicates, so {"main", "main"} would otherwise pass as a main-only grant.
    EXPECT_EQ(s.size(), labels.size()) << name;
    if (s == std::set<std::string>{"main"})
      ++main_only;
    else if (s == std::set<std::string>{"main", "orb"})
      ++both;
    else
      ADD_FAILURE() << name;
  }
  EXPECT_EQ(ctx->grants.size(), 96u);
  EXPECT_EQ(main_only, 94u);
  EXPECT_EQ(both, 2u);
  struct Case {
    const char* command;
    bool main, orb;
  };
  const Case cases[] = {
      {"plugin:event|listen", true, true},       {"plugin:event|unlisten", true, true},
      {"plugin:event|emit", true, false},        {"plugin:dialog|open", true, false},
      {"plugin:dialog|save", true, false},       {"plugin:dialog|message", true, false},
      {"plugin:window|destroy", true, false},    {"plugin:window|set_size", false, false},
      {"plugin:window|close", false, false},     {"plugin:app|exit", false, false},
      {"plugin:autostart|enable", false, false}, {"plugin:global-shortcut|register", false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ctx->granted(c.command, "main"), c.main) << c.command;
    EXPECT_EQ(ctx->granted(c.command, "orb"), c.orb) << c.command;
    EXPECT_FALSE(ctx->granted(c.command, "other")) << c.command;
  }
}

}  // namespace
}  // namespace quillstead::app
