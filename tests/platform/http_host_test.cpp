// The HTTP host over real loopback sockets.
#include "platform/headless/http_host.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>

#include "app/run.h"
#include "chapters/catalogue.h"
#include "chapters/draft_read.h"
#include "inspiration/images.h"
#include "platform/nested_json.h"
#include "support/rows.h"
#include "support/running_app.h"

namespace quillstead::platform::headless {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The parts of an HTTP answer that the tests compare. A header the answer lacks leaves its string
// empty.
struct Reply {
  unsigned status = 0;
  std::string content_type, csp, body;
};

// Runs the whole application on a thread of its own, with the host attached to its shell, and
// talks to it from the test's thread through sockets. Each test gets a fresh application, folder
// and port.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::point_folders_at(dir_.path());
    Options options;
    options.single_instance = false;
    // Runs on the application's thread, before its loop starts. The host is therefore stored in
    // host_ by that thread and handed to the test through ready_.
    options.before_loop = [this](HeadlessShell& s) {
      // Port 0 lets the system pick a free port, so tests can run side by side; host_->port()
      // tells which one it became.
      auto started = HttpHost::start(s, 0, limits_);
      ASSERT_TRUE(started) << started.error();
      host_ = std::move(*started);
      ready_.set_value();
    };
    shell_.emplace(Launch{{"quillstead"}, "/"}, options);
    thread_ = std::thread([this] { app::run(*shell_, {{"quillstead"}, "/"}); });
    // Until this returns the other thread may still be writing host_. The future also orders that
    // write before the test's first read.
    ready_.get_future().wait();
  }
  void TearDown() override {
    // The loop has to be told to end before the join, which would otherwise wait forever.
    shell_->exit(0);
    thread_.join();
    // The host carries the answers of the tasks the shell still waits for.
    shell_->stop();
    host_.reset();
  }

  using Headers = std::vector<std::pair<std::string, std::string>>;
  Reply request(http::verb verb, const std::string& target, const std::string& body = "",
                std::optional<std::string> token = std::nullopt,
                const std::string& type = "application/json", const Headers& headers = {}) {
    // A new connection for each request, with blocking calls that throw when the connection fails.
    // A test that needs to see a connection kept open or cut off uses a socket of its own instead.
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), host_->port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (token) req.set(http::field::authorization, "Bearer " + *token);
    // A non-default type is sent even with an empty body, so an empty upload still arrives as
    // application/octet-stream. A plain GET carries no content type.
    if (!body.empty() || type != "application/json") {
      req.set(http::field::content_type, type);
      req.body() = body;
    }
    // set replaces a field of the same name, so a caller's header wins over the ones put in above.
    for (auto& [name, value] : headers) req.set(name, value);
    // Derives Content-Length from the body, and so has to come after the body is in place.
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
  // Sends the JSON envelope with window, cmd and args, with the valid token. Tests that need a
  // wrong token or a body that is not JSON call request directly.
  Reply invoke(const nlohmann::json& body) {
    return request(http::verb::post, "/ipc/invoke", body.dump(), host_->token());
  }

  // Read when SetUp starts the host. Derived fixtures change it in their constructors, which run
  // before SetUp; a change made in a test's body would come too late.
  HostLimits limits_;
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
  // The policy names the origin with its port, which differs from run to run, so the expected text
  // is put together here.
  std::string origin = "http://127.0.0.1:" + std::to_string(host_->port());
  EXPECT_EQ(page.csp,
            "default-src 'self'; img-src 'self' data: asset: " + origin +
                "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: " +
                origin + "; frame-src 'self'; frame-ancestors 'self'");
  // The story weave page, framed by the main page from the same origin.
  auto weave = request(http::verb::get, "/story-weave/index.html?sessionId=s-1");
  EXPECT_EQ(weave.status, 200u);
  EXPECT_EQ(weave.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(weave.csp, page.csp);
  EXPECT_NE(weave.body.find("weave-root"), std::string::npos);
  auto css = request(http::verb::get, "/theme/studio.css");
  EXPECT_EQ(css.status, 200u);
  EXPECT_EQ(css.content_type, "text/css; charset=utf-8");
  auto font = request(http::verb::get, "/fonts/editor-serif-001.woff2");
  EXPECT_EQ(font.status, 200u);
  EXPECT_EQ(font.content_type, "font/woff2");
  // The signature at the start of a WOFF2 file, which shows that binary content arrives as it is.
  EXPECT_EQ(font.body.substr(0, 4), "wOF2");
  EXPECT_EQ(request(http::verb::get, "/nothing-here.js").status, 404u);
  // %zz is no valid percent escape, so the target is refused as malformed instead of being looked
  // up and answered with 404.
  EXPECT_EQ(request(http::verb::get, "/%zz").status, 400u);
  // The empty page that start-up timings are measured against: same policy, no app.
  auto blank = request(http::verb::get, "/?blank");
  EXPECT_EQ(blank.status, 200u);
  EXPECT_EQ(blank.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(blank.csp, page.csp);
  EXPECT_NE(blank.body.find("id=\"blank\""), std::string::npos);
  EXPECT_EQ(blank.body.find("<script"), std::string::npos);
  // The query selects the empty page on the root path alone; with /index.html it changes nothing.
  EXPECT_EQ(request(http::verb::get, "/index.html?blank").body, page.body);
}

TEST_F(HostFixture, EveryIpcRequestNeedsTheToken) {
  // A command with a visible effect, so that the window's presence at the end can show whether one
  // of the refused calls ran after all.
  const std::string call = R"({"window":"main","cmd":"close_main_window","args":{"quit":false}})";
  // No Authorization header at all, then two wrong tokens of different length.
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
  auto ok = invoke(
      {{"window", "main"}, {"cmd", "orb_pending_close"}, {"args", nlohmann::json::object()}});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(nlohmann::json::parse(ok.body), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  // A command's failure travels with status 200 and ok false. A 4xx status is left for requests
  // the host itself turns down, such as the body without a window below. Args may be left out.
  auto refused = invoke({{"window", "orb"}, {"cmd", "orb_pending_close"}});
  EXPECT_EQ(nlohmann::json::parse(refused.body),
            (nlohmann::json{{"ok", false}, {"error", "灵感球不能调用此命令。"}}));
  auto unknown = invoke({{"window", "main"}, {"cmd", "nope_nope"}});
  EXPECT_EQ(nlohmann::json::parse(unknown.body)["error"], "Command nope_nope not found");
  EXPECT_EQ(request(http::verb::post, "/ipc/invoke", "not json", host_->token()).status, 400u);
  EXPECT_EQ(invoke({{"cmd", "orb_pending_close"}}).status, 400u);
}

// A body that is no JSON object (half of a surrogate pair kept by a page's
// string, bytes that are not UTF-8, a body broken off) keeps its status and
// says why in words the page can show.
TEST_F(HostFixture, AnUnreadableBodyIsRefusedInTheProgramsWords) {
  // Head and tail close around the text under test. Head alone ends inside the string, which gives
  // the body broken off.
  const std::string head = R"({"window":"main","cmd":"orb_pending_close","args":{"text":")";
  const std::string tail = R"("}})";
  const std::pair<const char*, std::string> cases[] = {
      {"a lone high surrogate", head + R"(\ud800)" + tail},
      {"a lone low surrogate", head + R"(\udc00 )" + tail},
      {"bytes that are not UTF-8", head + "\xff\xfe" + tail},
      {"a cut character", head + "\xe5\xb1" + tail},
      {"a body broken off", head},
      {"no JSON at all", "not json"},
      {"JSON that is no object", "[1,2]"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto reply = request(http::verb::post, "/ipc/invoke", body, host_->token());
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(nlohmann::json::parse(reply.body),
              (nlohmann::json{{"ok", false}, {"error", kUnreadableMessage}}));
  }
  // The same call with whole characters runs.
  auto whole = request(http::verb::post, "/ipc/invoke", head + "山河" + tail, host_->token());
  EXPECT_EQ(whole.status, 200u);
}

// The page receives an answer's members in the order the command declares
// them, not sorted: the settings view ends with `backupFolder`.
TEST_F(HostFixture, AnswersKeepTheirDeclaredKeyOrder) {
  auto reply = invoke({{"window", "main"}, {"cmd", "get_prefs"}});
  ASSERT_EQ(reply.status, 200u);
  // Compared as text, because nlohmann::json sorts its keys and parsing into it would hide the
  // order.
  EXPECT_TRUE(reply.body.starts_with(
      R"({"ok":true,"value":{"aiEnabled":true,"modules":{},"dormantAfter":8,"aiProvider":)"))
      << reply.body;
  EXPECT_NE(reply.body.find(R"("inspiration":{"showOrb":true,"trayOnly":false,)"),
            std::string::npos);
  // ordered_json keeps the members as they stood in the text, so keys lists them in wire order.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(reply.body);
  std::vector<std::string> keys;
  for (auto& [key, value] : parsed["value"].items()) keys.push_back(key);
  const std::vector<std::string> declared = {"aiEnabled",
                                             "modules",
                                             "dormantAfter",
                                             "aiProvider",
                                             "memeBlockHigh",
                                             "materialsWeb",
                                             "materialsWebSeen",
                                             "materialsWebConfirmEach",
                                             "materialsSmallSkip",
                                             "memeLevel",
                                             "highlight",
                                             "termCompletion",
                                             "fontSize",
                                             "proseFont",
                                             "theme",
                                             "look",
                                             "homeView",
                                             "aiConfirmAboveFen",
                                             "shortcuts",
                                             "backupEnabled",
                                             "backupMinutes",
                                             "scriptDialogueRate",
                                             "scriptActionRate",
                                             "lastNewKind",
                                             "backupDir",
                                             "recent",
                                             "inspiration",
                                             "backupFolder"};
  EXPECT_EQ(keys, declared);

  // A book's summary: path, title, draft, then the counts.
  const std::string book = (dir_.path() / "docs" / "序.dirad").string();
  auto created = invoke(
      {{"window", "main"}, {"cmd", "create_book"}, {"args", {{"path", book}, {"title", "序"}}}});
  // The path is put into the expected text without escaping, which works as long as it holds no
  // quote, backslash or control character.
  EXPECT_EQ(created.body, R"({"ok":true,"value":{"path":")" + book +
                              R"(","title":"序","draftId":1,"chapterCount":1,"wordCount":0}})");
}

// The catalogue leaves as text written from the rows; on the wire it is the
// text the catalogue built as a value gives, inside the same envelope.
TEST_F(HostFixture, TheCatalogueIsTheBuiltValuesTextOnTheWire) {
  const std::string book = (dir_.path() / "docs" / "卷.dirad").string();
  auto created = invoke(
      {{"window", "main"}, {"cmd", "create_book"}, {"args", {{"path", book}, {"title", "卷"}}}});
  ASSERT_EQ(nlohmann::json::parse(created.body)["ok"], true) << created.body;
  // Rows that are hard to write as JSON: quotes, backslashes, a tab, a newline, the control
  // character 1, characters of four UTF-8 bytes and empty titles. X'E4B841FF' is a character cut
  // after two bytes, then "A", then a byte that UTF-8 does not allow. Sort -1 puts volume 100
  // before the book's first one.
  testing::exec_in(book, R"sql(
    INSERT INTO volumes (id, title, sort, draft_id) VALUES (100, '上卷 "甲" \ 乙', -1, 1),
      (101, '', 9, 1);
    INSERT INTO chapters (id, volume_id, title, sort, word_count, draft_id) VALUES
      (100, 100, 'tab	' || char(10) || char(1) || '😀𠀀', 1, 5, 1),
      (101, 100, '', 0, 0, 1),
      (102, NULL, '无卷 \"', 0, 2, 1),
      (103, 100, '已删', 2, 0, 1),
      (104, 101, CAST(X'E4B841FF' AS TEXT), 0, 1, 1);
    UPDATE chapters SET deleted_at = 'x' WHERE id = 103;
  )sql");
  const nlohmann::json args = {{"bookPath", book}, {"activeDraftId", 1}};
  auto listed = invoke({{"window", "main"}, {"cmd", "list_volumes"}, {"args", args}});
  ASSERT_EQ(listed.status, 200u);
  EXPECT_EQ(listed.content_type, "application/json");

  // A second, read-only connection to the same file, so that building the expected value cannot
  // change what the host has read.
  auto conn = db::Connection::open(book, db::Connection::Mode::ReadOnly);
  ASSERT_TRUE(conn.has_value());
  auto volumes = chapters::load_draft_catalogue(*conn, 1);
  ASSERT_TRUE(volumes.has_value());
  auto adapted = chapters::adapted_in_draft_files(*conn, book);
  ASSERT_TRUE(adapted.has_value());
  // Changes the volumes in place, so it has to run before the expected text is made from them.
  chapters::mark_adaptations(*volumes, *adapted);
  ASSERT_EQ(volumes->size(), 4u);  // 100, the book's first, 101, and the chapters in none
  // Comparing whole bodies also covers the replacement of the invalid bytes, whatever form it
  // takes: both ways of writing must agree on it.
  EXPECT_EQ(listed.body, answer_envelope(true, chapters::catalogue_json(*volumes)));
  EXPECT_TRUE(
      listed.body.starts_with(R"({"ok":true,"value":[{"id":100,"title":"上卷 \"甲\" \\ 乙",)"))
      << listed.body;
  // Chapter 103 has deleted_at set and must be left out, though its row is still in the table.
  EXPECT_EQ(listed.body.find("已删"), std::string::npos);

  // A refusal keeps its envelope too.
  auto refused = invoke({{"window", "main"},
                         {"cmd", "list_volumes"},
                         {"args", {{"bookPath", book + "x"}, {"activeDraftId", 1}}}});
  EXPECT_EQ(refused.body, R"({"ok":false,"error":"当前打开的作品或稿件已经切换，这次操作已取消"})");
}

TEST_F(HostFixture, DialogAnswersComeFromTheTestQueue) {
  EXPECT_EQ(
      request(http::verb::post, "/ipc/test/dialogs", R"(["/tmp/x.dirad", null])", host_->token())
          .status,
      200u);
  // Each call takes one answer from the queue, so the order of the checks below matters.
  auto open = [&] {
    return nlohmann::json::parse(invoke({{"window", "main"}, {"cmd", "plugin:dialog|open"}}).body);
  };
  EXPECT_EQ(open()["value"], "/tmp/x.dirad");
  EXPECT_EQ(open()["value"], nullptr);
  // The null before this one was queued, this one stands for the empty queue; the page sees a
  // cancelled dialog in both cases.
  EXPECT_EQ(open()["value"], nullptr);
  // The queue is filled from a JSON array; an object is refused.
  EXPECT_EQ(request(http::verb::post, "/ipc/test/dialogs", "{}", host_->token()).status, 400u);
}

TEST_F(HostFixture, OpenedAddressesAreListedInOrder) {
  auto opened = [&] {
    auto r = request(http::verb::get, "/ipc/test/opened", "", host_->token());
    EXPECT_EQ(r.status, 200u);
    return nlohmann::json::parse(r.body);
  };
  EXPECT_EQ(opened(), nlohmann::json::array());
  for (auto q : {"一", "two words"})
    invoke({{"window", "main"}, {"cmd", "meme_open_wiki"}, {"args", {{"query", q}}}});
  // 一 is e4 b8 80 in UTF-8 and becomes %E4%B8%80, while the space becomes a plus. The list keeps
  // the order of the calls.
  EXPECT_EQ(opened(), (nlohmann::json{"https://meme.quillstead.cn/search?q=%E4%B8%80",
                                      "https://meme.quillstead.cn/search?q=two+words"}));
  EXPECT_EQ(request(http::verb::get, "/ipc/test/opened", "", std::nullopt).status, 401u);
}

TEST_F(HostFixture, EventsStreamAsServerSentEvents) {
  // The subscription comes first, because an event goes to windows that listen for it; without it
  // there would be nothing to keep for the stream.
  ASSERT_TRUE(nlohmann::json::parse(invoke({{"window", "main"},
                                            {"cmd", "plugin:event|listen"},
                                            {"args", {{"event", "demo"}}}})
                                        .body)["ok"]
                  .get<bool>());
  // Emitted before the stream connects: kept for it.
  invoke({{"window", "main"},
          {"cmd", "plugin:event|emit"},
          {"args", {{"event", "demo"}, {"payload", {{"n", 1}}}}}});

  // Read by hand, because an event stream has no end that request() could wait for.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), host_->port()));
  // The token goes in the query here, as a browser's EventSource cannot set an Authorization
  // header.
  std::string req = "GET /ipc/events?window=main&token=" + host_->token() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  std::string got;
  // Collects all that has arrived so far, since one event may come in several reads and several
  // events in one. It has no time limit: an event that does not come blocks the test until the
  // host closes the connection.
  auto read_until = [&](const std::string& needle) {
    char buf[1024];
    while (got.find(needle) == std::string::npos) {
      auto n = socket.read_some(asio::buffer(buf));
      got.append(buf, n);
    }
  };
  read_until("data: {\"n\":1}\n\n");
  // The text collected begins with the answer's header, so the content type can be looked up in it
  // too.
  EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(got.find("event: demo\ndata: {\"n\":1}\n\n"), std::string::npos);
  invoke({{"window", "main"},
          {"cmd", "plugin:event|emit"},
          {"args", {{"event", "demo"}, {"payload", "二"}}}});
  // The second event comes over the same connection. Its payload is a JSON string and keeps its
  // quotes on the data line.
  read_until("data: \"二\"\n\n");
  EXPECT_NE(got.find("event: demo\ndata: \"二\"\n\n"), std::string::npos);
}

// ---- hostile clients ---------------------------------------------------

TEST_F(HostFixture, DeeplyNestedBodiesAreRefusedAndTheHostKeepsServing) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    // Far deeper than the 256 levels named in the refusal. A reader that recursed once per level
    // could use up its stack here, so the calls after the loop check that the process is still
    // serving.
    std::string deep = testing::nested_json(100000, objects);
    auto refused =
        request(http::verb::post, "/ipc/invoke",
                R"({"window":"main","cmd":"orb_pending_close","args":{"text":)" + deep + "}}",
                host_->token());
    // The envelope itself is readable, so the depth is reported as a failure of the argument with
    // status 200. The test routes below have no such envelope and answer 400.
    EXPECT_EQ(refused.status, 200u);
    EXPECT_EQ(
        nlohmann::json::parse(refused.body),
        (nlohmann::json{{"ok", false},
                        {"error",
                         "invalid args `text` for command `orb_pending_close`: invalid value: "
                         "nested deeper than 256 levels, expected at most 256"}}));
    EXPECT_EQ(
        request(http::verb::post, "/ipc/test/dialogs", "[" + deep + "]", host_->token()).status,
        400u);
    EXPECT_EQ(
        request(http::verb::post, "/ipc/test/close", R"({"window":)" + deep + "}", host_->token())
            .status,
        400u);
  }
  auto ok = invoke(
      {{"window", "main"}, {"cmd", "orb_pending_close"}, {"args", nlohmann::json::object()}});
  EXPECT_EQ(nlohmann::json::parse(ok.body), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(shell_->has_window("main"));
}

// A plain socket of the test's own, for clients that misbehave.
class RawClient {
 public:
  // The descriptor is taken here and not in connect, which the test that runs out of descriptors
  // depends on.
  RawClient() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Leaves -1 behind, so that the descriptor is closed once, by the new owner.
  RawClient(RawClient&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  RawClient(const RawClient&) = delete;

  bool connect(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
  // the test process. A partial write counts as a failure too.
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // What the host sends until it closes the connection; none if it is still
  // open after `within`.
  std::optional<std::string> read_to_close(std::chrono::milliseconds within) {
    std::string got;
    // One deadline for the whole read: bytes that keep trickling in do not extend it.
    auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value an error such as a reset. Both count as
      // closed, and what came before is returned, possibly an empty string.
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Also consumes whatever has arrived, so an answer sent before the close is lost to a later
  // read.
  bool closed_within(std::chrono::milliseconds within) { return read_to_close(within).has_value(); }

 private:
  int fd_;
};

std::chrono::milliseconds since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t);
}

// Short timeouts and small limits, so that the tests reach them quickly. They are set in the
// constructor because SetUp hands them to the host.
class LimitedHostFixture : public HostFixture {
 protected:
  LimitedHostFixture() {
    limits_.header_timeout = std::chrono::milliseconds(400);
    limits_.body_idle_timeout = std::chrono::milliseconds(400);
    limits_.max_connections = 8;
    limits_.max_body = 4096;
  }
};

TEST_F(LimitedHostFixture, SlowOrStalledRequestsAreClosed) {
  struct Case {
    const char* name;
    std::string first;
    std::string drip;  // sent every 100 ms while the connection is open
  };
  // The header's drip comes about every 100 ms, well within 400 ms, so it is the deadline for the
  // whole header that must close it and not a pause between bytes. The second case promises 100
  // bytes of body, sends 9 and falls silent.
  const Case cases[] = {
      {"a header dribbled slower than its deadline", "GET / HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n"},
      {"a body that stops coming",
       "POST /ipc/invoke HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + host_->token() +
           "\r\nContent-Length: 100\r\n\r\n{\"window\"",
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client;
    ASSERT_TRUE(client.connect(host_->port()));
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(c.first));
    bool closed = false;
    // Gives up after three seconds, so a host that keeps the connection open fails the test
    // instead of blocking it.
    while (!closed && since(began) < std::chrono::seconds(3)) {
      // A refused write means the host has closed already.
      if (!c.drip.empty() && !client.send(c.drip)) closed = true;
      closed = closed || client.closed_within(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed);
    // Leaves room above the 400 ms limits for a slow machine.
    EXPECT_LT(since(began), std::chrono::milliseconds(1500));
  }
}

TEST_F(HostFixture, ABodyOverTheLimitIsAnswered413WithoutBeingRead) {
  // The announced length is 64 MiB plus one byte, 67108865, under the default limits of this
  // fixture.
  RawClient client;
  ASSERT_TRUE(client.connect(host_->port()));
  // Only the header goes out; the host must answer without waiting for the body.
  ASSERT_TRUE(client.send("POST /ipc/invoke HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                          host_->token() +
                          "\r\nContent-Length: " + std::to_string((64u << 20) + 1) + "\r\n\r\n"));
  auto answer = client.read_to_close(std::chrono::seconds(2));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 413 ")) << *answer;
  // The body was not read, so the connection cannot be used again: its bytes would be taken for
  // the next request.
  EXPECT_NE(answer->find("Connection: close"), std::string::npos);
}

// 4000 bytes is within the 4096 allowed here, so the refusal comes from the absent token and not
// from the size. No body is sent; an answer shows that the host did not wait for it.
TEST_F(LimitedHostFixture, RequestsWithoutTheTokenAreRefusedBeforeTheirBody) {
  RawClient client;
  ASSERT_TRUE(client.connect(host_->port()));
  ASSERT_TRUE(client.send("POST /ipc/invoke HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\n"));
  auto answer = client.read_to_close(std::chrono::seconds(2));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 401 ")) << *answer;
}

// No length is announced, so the host finds out while reading. bb8 is 3000 in hexadecimal: the
// first chunk fits into 4096, the second brings the body to 6000.
TEST_F(LimitedHostFixture, AChunkedBodyOverTheLimitIsAnswered413) {
  RawClient client;
  ASSERT_TRUE(client.connect(host_->port()));
  std::string chunk(3000, 'x');
  ASSERT_TRUE(client.send("POST /ipc/invoke HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                          host_->token() + "\r\nTransfer-Encoding: chunked\r\n\r\nbb8\r\n" + chunk +
                          "\r\nbb8\r\n" + chunk + "\r\n0\r\n\r\n"));
  auto answer = client.read_to_close(std::chrono::seconds(2));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("HTTP/1.1 413 ")) << *answer;
}

TEST_F(HostFixture, HeadAnswersTheLengthAndTheConnectionCarriesOn) {
  // The GET gives the length that the HEAD below has to announce.
  auto css = request(http::verb::get, "/theme/studio.css");
  ASSERT_EQ(css.status, 200u);
  RawClient client;
  ASSERT_TRUE(client.connect(host_->port()));
  // Both requests go out in one write. The second asks for the connection to be closed, which lets
  // read_to_close return.
  ASSERT_TRUE(
      client.send("HEAD /theme/studio.css HTTP/1.1\r\nHost: x\r\n\r\n"
                  "GET /nothing-here.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  auto both = client.read_to_close(std::chrono::seconds(2));
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->starts_with("HTTP/1.1 200 OK\r\n")) << *both;
  EXPECT_NE(both->find("Content-Length: " + std::to_string(css.body.size()) + "\r\n"),
            std::string::npos);
  // No body follows the HEAD answer: the next answer comes right after its header.
  auto second = both->find("\r\n\r\n") + 4;
  // 22 is the length of the status line compared. Had a body followed the HEAD answer, its bytes
  // would stand here instead.
  EXPECT_EQ(both->substr(second, 22), "HTTP/1.1 404 Not Found");
}

// Timeouts far off, so that only the cap closes connections.
class CappedHostFixture : public HostFixture {
 protected:
  CappedHostFixture() { limits_.max_connections = 8; }
};

TEST_F(CappedHostFixture, IdleConnectionsBeyondTheCapMakeRoomForAnAuthorisedCall) {
  // Thirty connections that send nothing, made in order, so the front one is the oldest.
  std::vector<RawClient> idle(30);
  for (auto& c : idle) ASSERT_TRUE(c.connect(host_->port()));
  auto began = std::chrono::steady_clock::now();
  // Opens the 31st connection, which must be served although the idle ones have used up the cap.
  auto ok = invoke({{"window", "main"}, {"cmd", "orb_pending_close"}});
  EXPECT_EQ(nlohmann::json::parse(ok.body), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_LT(since(began), std::chrono::seconds(1));
  // The host holds no more than its cap; the oldest idle ones went first.
  std::vector<bool> closed;
  // Each wait is short, since the connections given up were closed before the call above was
  // answered; the ones kept time out as open.
  for (auto& c : idle) closed.push_back(c.closed_within(std::chrono::milliseconds(20)));
  // Of 31 connections, the call's own included, at most 8 may remain, so at least 23 of the idle
  // ones are closed.
  EXPECT_GE(std::count(closed.begin(), closed.end(), true),
            30 + 1 - static_cast<int>(limits_.max_connections));
  EXPECT_TRUE(closed.front());
  EXPECT_FALSE(closed.back());
}

// The CPU time the host's loop thread has used.
std::chrono::milliseconds cpu_time(std::thread& t) {
  // The clock belongs to the one thread, so the test's own work does not count. The thread must
  // still be running when it is asked for.
  clockid_t clock{};
  timespec ts{};
  EXPECT_EQ(pthread_getcpuclockid(t.native_handle(), &clock), 0);
  EXPECT_EQ(clock_gettime(clock, &ts), 0);
  // Whole milliseconds: 1 s and 250000000 ns give 1250.
  return std::chrono::milliseconds(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

TEST_F(HostFixture, OutOfDescriptorsTheHostWaitsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens a pipe to test whether memory is readable;
  // with no descriptor left it misreports objects of other threads as bad.
  GTEST_SKIP() << "starving the process of descriptors misleads the sanitizers' runtime";
#endif
  std::vector<RawClient> waiting(4);
  // With the lowest free descriptor at the limit, every accept fails; the
  // clients' sockets exist already and connecting needs no new one.
  int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // New descriptors must be numbered below the soft limit, so with the lowest free number as limit
  // none can be opened. The hard limit stays as it was, which allows raising the soft one again.
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The result is kept and asserted after the limit is restored. An ASSERT returns at once, and
  // the process would go on into the next tests without descriptors.
  bool connected = true;
  // The kernel completes a connection on the listening socket before the host accepts it, so
  // connecting succeeds while each accept fails.
  for (auto& c : waiting) connected = connected && c.connect(host_->port());
  auto cpu_before = cpu_time(thread_);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto cpu_used = cpu_time(thread_) - cpu_before;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  // A loop retrying without a pause would use up about the whole second of the sleep.
  EXPECT_LT(cpu_used, std::chrono::milliseconds(150));
  // With descriptors back, the waiting connections and a new call get in.
  auto began = std::chrono::steady_clock::now();
  // The call needs a descriptor for its own socket and one for the host's end, so it can work only
  // after the limit is back.
  auto ok = invoke({{"window", "main"}, {"cmd", "orb_pending_close"}});
  EXPECT_EQ(nlohmann::json::parse(ok.body), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_LT(since(began), std::chrono::seconds(1));
}

// A file sent as raw bytes with its headers, to the library's intake.
TEST_F(HostFixture, RawBodiesCarryFilesWithTheirHeaders) {
  auto folder = shell_->folders().data / "灵感";
  // The body is the file itself, so window and command travel in the query, and what would be args
  // in the headers.
  auto raw = [&](const std::string& bytes, const Headers& h, const std::string& window = "main") {
    auto r =
        request(http::verb::post, "/ipc/invoke?window=" + window + "&cmd=inspiration_add_bytes",
                bytes, host_->token(), "application/octet-stream", h);
    // With exceptions off, a body that is not JSON gives a discarded value, and the checks below
    // fail with their own message.
    return nlohmann::json::parse(r.body, nullptr, false);
  };
  auto rows = [&](const std::string& sql) {
    return testing::rows_of(folder / "inspiration.db", sql);
  };
  std::string png = testing::images::png(100, 50);
  // The name is percent-encoded, as header values are kept to printable ASCII here. The two
  // spellings of the header prefix are the same to HTTP. With the image flag at 0 the PNG is still
  // stored as kind image.
  auto image = raw(png, {{"X-Inspiration-Name", "%E5%9B%BE.png"}, {"x-inspiration-image", "0"}});
  ASSERT_EQ(image["ok"], true) << image.dump();
  // Decodes to "笔记 1.txt": the plus becomes a space, %2E a dot, and the name ends at the &.
  auto file = raw("普通文字", {{"x-inspiration-name", "%E7%AC%94%E8%AE%B0+1%2Etxt&rest"},
                               {"x-inspiration-image", "0"},
                               {"x-inspiration-book", "inbox"}});
  ASSERT_EQ(file["ok"], true) << file.dump();
  // The flag 1 demands an image, so the text that was accepted as a file above is refused.
  auto refused = raw("普通文字", {{"x-inspiration-image", "1"}});
  EXPECT_EQ(refused,
            (nlohmann::json{{"ok", false},
                            {"error", "无法识别这张图片。支持 PNG、JPEG、WebP、GIF 和 BMP。"}}));
  // An empty body reaches the command as an empty file and gets the command's own refusal.
  auto empty = raw("", {});
  EXPECT_EQ(empty["error"], "文件为空或超过 20 MB，无法收录。");
  // A header that is not printable counts as absent.
  auto unnamed = raw("另一段", {{"x-inspiration-name", "名字.txt"}});
  ASSERT_EQ(unnamed["ok"], true) << unnamed.dump();
  // A book the registry lacks: refused, and the stored file goes again.
  auto unknown = raw("无处安放", {{"x-inspiration-book", "no-such-book"}});
  EXPECT_EQ(unknown["error"], "无法读写灵感库：FOREIGN KEY constraint failed");

  // The last row shows the name given to the file whose header counted as absent, 文件. The refused
  // uploads have left no rows.
  EXPECT_EQ(rows("SELECT kind,body,width,height FROM items ORDER BY id"),
            (std::vector<std::string>{"image||100|50", "file|笔记 1.txt|NULL|NULL",
                                      "file|文件|NULL|NULL"}));
  // Two files for the two rows of kind file; the one stored for the unknown book must be gone
  // again.
  std::size_t stored = 0;
  for (auto& e : std::filesystem::directory_iterator(folder / "文件"))
    stored += e.is_regular_file();
  EXPECT_EQ(stored, 2u);

  // A JSON envelope to the same command carries no bytes.
  auto envelope = nlohmann::json::parse(
      invoke({{"window", "main"}, {"cmd", "inspiration_add_bytes"}, {"args", {{"name", "x"}}}})
          .body);
  EXPECT_EQ(envelope, (nlohmann::json{{"ok", false}, {"error", "没有收到文件内容。"}}));
  // The window guard holds for raw calls too.
  auto other = raw(png, {}, "elsewhere");
  EXPECT_EQ(other["ok"], false);
  // Still three: neither the JSON envelope nor the call from the other window has added an item.
  EXPECT_EQ(rows("SELECT count(*) FROM items"), std::vector<std::string>{"3"});
}

// The orb's picture for its quick note, sent as raw bytes with its version.
TEST_F(HostFixture, RawBodiesStageTheQuickNotesPicture) {
  // Sent in the name of the orb window, which may use this command.
  auto stage = [&](const std::string& bytes, const Headers& h) {
    auto r = request(http::verb::post, "/ipc/invoke?window=orb&cmd=inspiration_stage_image", bytes,
                     host_->token(), "application/octet-stream", h);
    return nlohmann::json::parse(r.body, nullptr, false);
  };
  auto folder = shell_->folders().data / "灵感";
  auto staged = stage(testing::images::png(24, 12),
                      {{"X-Inspiration-Token", "v1"}, {"x-inspiration-book", "book-uid"}});
  ASSERT_EQ(staged["ok"], true) << staged.dump();
  // The value answered is the path of the stored picture.
  EXPECT_TRUE(std::filesystem::is_regular_file(staged["value"].get<std::string>()));
  // One draft row, in the slot quick-note with an empty body. The size is read from the picture,
  // and book and version come from the headers.
  EXPECT_EQ(testing::rows_of(folder / "inspiration.db",
                             "SELECT slot,body,book_uid,token,width,height FROM drafts"),
            std::vector<std::string>{"quick-note||book-uid|v1|24|12"});
  // Without the version header the picture is refused.
  EXPECT_EQ(stage(testing::images::png(4, 4), {}),
            (nlohmann::json{{"ok", false}, {"error", "缺少草稿版本。"}}));
  auto envelope = nlohmann::json::parse(
      invoke({{"window", "orb"}, {"cmd", "inspiration_stage_image"}, {"args", {{"token", "v2"}}}})
          .body);
  EXPECT_EQ(envelope, (nlohmann::json{{"ok", false}, {"error", "没有收到图片。"}}));
  // Both refused calls must leave the draft as it was, so v1 is still the version and v2 has not
  // been written.
  EXPECT_EQ(testing::rows_of(folder / "inspiration.db", "SELECT token FROM drafts"),
            std::vector<std::string>{"v1"});
}

}  // namespace
}  // namespace quillstead::platform::headless
