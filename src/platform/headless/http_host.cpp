#include "platform/headless/http_host.h"

#include <sys/random.h>

#include <deque>
#include <list>
#include <map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "assets/assets.h"
#include "platform/shell_core.h"

namespace quillstead::platform::headless {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxBody = 64u << 20;
constexpr std::size_t kMaxBufferedEvents = 512;

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    auto eq = part.find('=');
    auto k = percent_decode(part.substr(0, eq), true);
    auto v = eq == std::string_view::npos ? std::optional<std::string>("")
                                          : percent_decode(part.substr(eq + 1), true);
    if (k && v) out.emplace(*k, *v);
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}


}  // namespace

class EventStream;

struct HttpHost::Impl {
  HeadlessShell& shell;
  tcp::acceptor acceptor;
  std::string token;
  std::string csp;
  // Open event streams and the events waiting for a window that has none.
  std::map<std::string, std::list<std::weak_ptr<EventStream>>> streams;
  std::map<std::string, std::deque<std::string>> waiting;

  Impl(HeadlessShell& s) : shell(s), acceptor(s.io()), token(random_token()) {}
  void accept();
  void publish(const std::string& label, std::string frame);
};

// One server-sent event stream; frames are written one at a time.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(tcp::socket socket) : socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  void start(std::string head) {
    queue_.push_back(std::move(head));
    write_next();
    keep_alive();
    watch_close();
  }
  void send(std::string frame) {
    queue_.push_back(std::move(frame));
    if (queue_.size() == 1) write_next();
  }
  bool open() const { return open_; }

 private:
  void write_next() {
    if (queue_.empty() || !open_) return;
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->queue_.pop_front();
                        self->write_next();
                      });
  }
  void keep_alive() {
    timer_.expires_after(std::chrono::seconds(15));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->open_) return;
      self->send(": keep-alive\n\n");
      self->keep_alive();
    });
  }
  void watch_close() {
    socket_.async_read_some(asio::buffer(sink_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch_close();
    });
  }
  void close() {
    if (!open_) return;
    open_ = false;
    beast::error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::deque<std::string> queue_;
  char sink_[256];
  bool open_ = true;
};

void HttpHost::Impl::publish(const std::string& label, std::string frame) {
  auto& list = streams[label];
  bool sent = false;
  for (auto it = list.begin(); it != list.end();) {
    auto s = it->lock();
    if (!s || !s->open()) {
      it = list.erase(it);
      continue;
    }
    s->send(frame);
    sent = true;
    ++it;
  }
  if (!sent) {
    // No page is connected yet: keep the event for the stream that comes.
    auto& q = waiting[label];
    q.push_back(std::move(frame));
    if (q.size() > kMaxBufferedEvents) q.pop_front();
  }
}

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpHost::Impl& host) : stream_(std::move(socket)), host_(host) {}
  void start() { read(); }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  void read() {
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    stream_.expires_after(std::chrono::minutes(5));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->handle(self->parser_->release());
                     });
  }

  void reply(Response res) {
    auto shared = std::make_shared<Response>(std::move(res));
    shared->set(http::field::cache_control, "no-store");
    shared->prepare_payload();
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                        if (ec || !shared->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->read();
                      });
  }

  Response text(const Request& req, http::status status, std::string body,
                std::string_view type = "text/plain; charset=utf-8") {
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    return res;
  }

  bool authorised(const Request& req, const std::map<std::string, std::string>& query,
                  bool query_token_ok) {
    auto auth = req[http::field::authorization];
    constexpr std::string_view kBearer = "Bearer ";
    if (auth.starts_with(kBearer) &&
        same_secret(std::string_view(auth).substr(kBearer.size()), host_.token))
      return true;
    if (query_token_ok) {
      auto it = query.find("token");
      if (it != query.end() && same_secret(it->second, host_.token)) return true;
    }
    return false;
  }

  void handle(Request req) {
    std::string_view target = req.target();
    auto qmark = target.find('?');
    auto raw_path = target.substr(0, qmark);
    auto query = parse_query(qmark == std::string_view::npos ? "" : target.substr(qmark + 1));
    auto decoded = percent_decode(raw_path, false);
    if (!decoded) return reply(text(req, http::status::bad_request, "bad path"));
    const std::string& path = *decoded;

    if (path.starts_with("/ipc/")) {
      bool events = path == "/ipc/events";
      if (!authorised(req, query, events))
        return reply(text(req, http::status::unauthorized, "unauthorized"));
      if (events && req.method() == http::verb::get) return open_events(req, query);
      if (path == "/ipc/invoke" && req.method() == http::verb::post) return invoke(req);
      if (path == "/ipc/test/dialogs" && req.method() == http::verb::post) {
        auto answers = Json::parse(req.body(), nullptr, false);
        if (answers.is_discarded() || !answers.is_array())
          return reply(text(req, http::status::bad_request, R"({"ok":false,"error":"expected a JSON array"})",
                            "application/json"));
        host_.shell.queue_dialog_answers(answers);
        return reply(text(req, http::status::ok, R"({"ok":true})", "application/json"));
      }
      if (path == "/ipc/test/close" && req.method() == http::verb::post) {
        // A close request of a window, as its frame's close button makes it.
        auto body = Json::parse(req.body(), nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("window") ||
            !body["window"].is_string())
          return reply(text(req, http::status::bad_request, R"({"ok":false,"error":"expected {\"window\": LABEL}"})",
                            "application/json"));
        host_.shell.request_window_close(body["window"].get<std::string>());
        return reply(text(req, http::status::ok, R"({"ok":true})", "application/json"));
      }
      return reply(text(req, http::status::not_found, "not found"));
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return reply(text(req, http::status::method_not_allowed, "method not allowed"));
    std::string asset_path = path == "/" ? "/index.html" : path;
    auto asset = assets::find(asset_path);
    if (!asset) return reply(text(req, http::status::not_found, "not found"));
    auto bytes = assets::read(*asset);
    if (!bytes) return reply(text(req, http::status::internal_server_error, "damaged asset"));
    Response res = text(req, http::status::ok, std::move(*bytes), asset->content_type);
    res.set("Content-Security-Policy", host_.csp);
    res.set("X-Content-Type-Options", "nosniff");
    if (req.method() == http::verb::head) {
      res.content_length(asset->size);
      res.body().clear();
      auto shared = std::make_shared<Response>(std::move(res));
      http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
        if (!ec) self->read();
      });
      return;
    }
    reply(std::move(res));
  }

  void invoke(const Request& req) {
    auto body = Json::parse(req.body(), nullptr, false);
    auto bad = [&](const char* why) {
      reply(text(req, http::status::bad_request, bridge_json({{"ok", false}, {"error", why}}),
                 "application/json"));
    };
    if (body.is_discarded() || !body.is_object()) return bad("the body is not a JSON object");
    if (!body.contains("window") || !body["window"].is_string()) return bad("missing window");
    if (!body.contains("cmd") || !body["cmd"].is_string()) return bad("missing cmd");
    Json args = body.value("args", Json::object());
    if (!args.is_object() && !args.is_null()) return bad("args must be an object");
    unsigned version = req.version();
    bool keep = req.keep_alive();
    host_.shell.invoke(body["window"].get<std::string>(), body["cmd"].get<std::string>(),
                       std::move(args),
                       [self = shared_from_this(), version, keep](bool ok, Json value) {
                         Response res{http::status::ok, version};
                         res.set(http::field::content_type, "application/json");
                         res.keep_alive(keep);
                         Json answer = ok ? Json{{"ok", true}, {"value", std::move(value)}}
                                          : Json{{"ok", false}, {"error", std::move(value)}};
                         res.body() = bridge_json(answer);
                         self->reply(std::move(res));
                       });
  }

  void open_events(const Request&, const std::map<std::string, std::string>& query) {
    auto it = query.find("window");
    std::string label = it == query.end() ? "main" : it->second;
    auto stream = std::make_shared<EventStream>(stream_.release_socket());
    stream->start(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n: connected\n\n");
    auto& waiting = host_.waiting[label];
    while (!waiting.empty()) {
      stream->send(std::move(waiting.front()));
      waiting.pop_front();
    }
    host_.streams[label].push_back(stream);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpHost::Impl& host_;
};

}  // namespace

void HttpHost::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
    } else {
      std::make_shared<Session>(std::move(socket), *this)->start();
    }
    accept();
  });
}

HttpHost::HttpHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpHost::~HttpHost() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->shell.set_event_sink(nullptr);
}

std::expected<std::unique_ptr<HttpHost>, std::string> HttpHost::start(HeadlessShell& shell,
                                                                       std::uint16_t port) {
  auto impl = std::make_unique<Impl>(shell);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());

  std::string origin = "http://127.0.0.1:" + std::to_string(impl->acceptor.local_endpoint().port());
  // The host serves the asset scheme and the bridge under its own origin.
  std::string csp = shell.context().content_security_policy;
  for (std::string_view local : {"http://asset.localhost", "http://ipc.localhost"}) {
    for (auto pos = csp.find(local); pos != std::string::npos; pos = csp.find(local, pos + origin.size()))
      csp.replace(pos, local.size(), origin);
  }
  impl->csp = csp;
  Impl* raw = impl.get();
  shell.set_event_sink([raw](const std::string& label, const std::string& event, const Json& payload) {
    // A line break in the name would split the frame.
    if (event.find_first_of("\r\n") != std::string::npos) return;
    raw->publish(label, "event: " + event + "\ndata: " + bridge_json(payload) + "\n\n");
  });
  raw->accept();
  return std::unique_ptr<HttpHost>(new HttpHost(std::move(impl)));
}

std::uint16_t HttpHost::port() const { return impl_->acceptor.local_endpoint().port(); }
const std::string& HttpHost::token() const { return impl_->token; }
std::string HttpHost::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + impl_->token;
}

}  // namespace quillstead::platform::headless
