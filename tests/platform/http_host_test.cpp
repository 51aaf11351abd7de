// The HTTP host over real loopback sockets.
#include "platform/headless/http_host.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>

#include "lib/run.h"
#include "support/running_app.h"

namespace quillstead::platform::headless {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Reply {
  unsigned status = 0;
  std::string content_type, csp, body;
};

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::point_folders_at(dir_.path());
    Options options;
    options.single_instance = false;
    options.before_loop = [this](HeadlessShell& s) {
      auto started = HttpHost::start(s, 0);
      ASSERT_TRUE(started) << started.error();
      host_ = std::move(*started);
      ready_.set_value();
    };
    shell_.emplace(Launch{{"quillstead"}, "/"}, options);
    thread_ = std::thread([this] { lib::run(*shell_, {{"quillstead"}, "/"}); });
    ready_.get_future().wait();
  }
  void TearDown() override {
    shell_->exit(0);
    thread_.join();
    host_.reset();
  }

  Reply request(http::verb verb, const std::string& target, const std::string& body = "",
                std::optional<std::string> token = std::nullopt) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), host_->port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (token) req.set(http::field::authorization, "Bearer " + *token);
    if (!body.empty()) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
    }
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);  // the fonts are larger than the default limit
    http::read(stream, buffer, parser);
    auto res = parser.release();
    return {res.result_int(), std::string(res[http::field::content_type]),
            std::string(res["Content-Security-Policy"]), res.body()};
  }
  Reply invoke(const nlohmann::json& body) {
    return request(http::verb::post, "/ipc/invoke", body.dump(), host_->token());
  }

  testing::TempDir dir_;
  std::optional<HeadlessShell> shell_;
  std::unique_ptr<HttpHost> host_;
  std::promise<void> ready_;
  std::thread thread_;
};

TEST_F(HostFixture, ServesTheEmbeddedPagesWithTheirTypeAndPolicy) {
  auto page = request(http::verb::get, "/?token=" + host_->token());
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("startup-status"), std::string::npos);
  std::string origin = "http://127.0.0.1:" + std::to_string(host_->port());
  EXPECT_EQ(page.csp, "default-src 'self'; img-src 'self' data: asset: " + origin +
                          "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: " + origin);
  auto css = request(http::verb::get, "/theme/studio.css");
  EXPECT_EQ(css.status, 200u);
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");
  auto font = request(http::verb::get, "/fonts/editor-serif.woff2");
  EXPECT_EQ(font.status, 200u);
  EXPECT_EQ(font.content_type, "font/woff2");
  EXPECT_EQ(font.body.substr(0, 4), "wOF2");
  EXPECT_EQ(request(http::verb::get, "/nothing-here.js").status, 404u);
  EXPECT_EQ(request(http::verb::get, "/%zz").status, 400u);
}

TEST_F(HostFixture, EveryIpcRequestNeedsTheToken) {
  const std::string call = R"({"window":"main","cmd":"close_main_window","args":{"quit":false}})";
  for (auto token : {std::optional<std::string>(), std::optional<std::string>("wrong"),
                     std::optional<std::string>(std::string(32, '0'))}) {
    EXPECT_EQ(request(http::verb::post, "/ipc/invoke", call, token).status, 401u);
    EXPECT_EQ(request(http::verb::post, "/ipc/test/dialogs", "[\"/x\"]", token).status, 401u);
    EXPECT_EQ(request(http::verb::get, "/ipc/events?window=main", "", token).status, 401u);
  }
  // Nothing ran: the main window is still there.
  EXPECT_TRUE(shell_->has_window("main"));
}

TEST_F(HostFixture, InvokeAnswersValuesAndFailures) {
  auto ok = invoke({{"window", "main"}, {"cmd", "orb_pending_close"}, {"args", nlohmann::json::object()}});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(nlohmann::json::parse(ok.body), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  auto refused = invoke({{"window", "orb"}, {"cmd", "orb_pending_close"}});
  EXPECT_EQ(nlohmann::json::parse(refused.body),
            (nlohmann::json{{"ok", false}, {"error", "灵感球不能调用此命令。"}}));
  auto unknown = invoke({{"window", "main"}, {"cmd", "nope_nope"}});
  EXPECT_EQ(nlohmann::json::parse(unknown.body)["error"], "Command nope_nope not found");
  EXPECT_EQ(request(http::verb::post, "/ipc/invoke", "not json", host_->token()).status, 400u);
  EXPECT_EQ(invoke({{"cmd", "orb_pending_close"}}).status, 400u);
}

TEST_F(HostFixture, DialogAnswersComeFromTheTestQueue) {
  EXPECT_EQ(request(http::verb::post, "/ipc/test/dialogs", R"(["/tmp/x.dirad", null])", host_->token()).status, 200u);
  auto open = [&] { return nlohmann::json::parse(invoke({{"window", "main"}, {"cmd", "plugin:dialog|open"}}).body); };
  EXPECT_EQ(open()["value"], "/tmp/x.dirad");
  EXPECT_EQ(open()["value"], nullptr);
  EXPECT_EQ(open()["value"], nullptr);
  EXPECT_EQ(request(http::verb::post, "/ipc/test/dialogs", "{}", host_->token()).status, 400u);
}

TEST_F(HostFixture, EventsStreamAsServerSentEvents) {
  ASSERT_TRUE(nlohmann::json::parse(invoke({{"window", "main"}, {"cmd", "plugin:event|listen"},
                                            {"args", {{"event", "demo"}}}}).body)["ok"].get<bool>());
  // Emitted before the stream connects: kept for it.
  invoke({{"window", "main"}, {"cmd", "plugin:event|emit"}, {"args", {{"event", "demo"}, {"payload", {{"n", 1}}}}}});

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), host_->port()));
  std::string req = "GET /ipc/events?window=main&token=" + host_->token() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  std::string got;
  auto read_until = [&](const std::string& needle) {
    char buf[1024];
    while (got.find(needle) == std::string::npos) {
      auto n = socket.read_some(asio::buffer(buf));
      got.append(buf, n);
    }
  };
  read_until("data: {\"n\":1}\n\n");
  EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(got.find("event: demo\ndata: {\"n\":1}\n\n"), std::string::npos);
  invoke({{"window", "main"}, {"cmd", "plugin:event|emit"}, {"args", {{"event", "demo"}, {"payload", "二"}}}});
  read_until("data: \"二\"\n\n");
  EXPECT_NE(got.find("event: demo\ndata: \"二\"\n\n"), std::string::npos);
}

}  // namespace
}  // namespace quillstead::platform::headless
