/*
 * Serves a HeadlessShell over HTTP on loopback: front-end assets without a token, and the command
 * bridge, test routes and event streams under /ipc/ with one. HttpHost::start() binds the port,
 * fits the policy to the real origin and starts the accept loop, which hands each admitted socket
 * to a Session. A Session answers one request at a time, then reads the next or closes; a GET for
 * events passes its socket on to an EventStream. Shell events reach the streams through publish(),
 * which buffers them per window label while none is open. Impl holds the shared state without a
 * lock.
 */
#include "platform/headless/http_host.h"

#include <sys/random.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <list>
#include <map>

#include "assets/assets.h"
#include "platform/headless/capture_routes.h"
#include "platform/headless/orb_routes.h"
#include "platform/headless/popup_routes.h"
#include "platform/headless/resident_routes.h"
#include "platform/raw_body.h"
#include "platform/shell_core.h"

namespace quillstead::platform::headless {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Counted per window label, not for the whole host: the 513th event waiting for one label pushes
// out that label's oldest.
constexpr std::size_t kMaxBufferedEvents = 512;

// Makes 32 lowercase hex digits out of 16 bytes from the kernel's random source. getrandom may
// return fewer bytes than asked or be interrupted, so the loop goes on from `got` until the array
// is full.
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
    // High half first: the byte 0x3f gives '3' (0x3f >> 4 = 3) and then 'f' (0x3f & 15 = 15).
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

// Undoes %XX escapes; a cut or non-hex escape fails the whole string instead of passing through as
// text. `plus_is_space` is for queries, where '+' stands for a space; in a path it is a plain
// character.
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the string: in "a%4" the '%' is at 1, and 1 + 2 >= 3 fails it,
      // while "%41" gives 4 * 16 + 1 = 65, 'A'.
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

// Splits on the raw '&' and '=' before decoding, so an escaped %26 or %3D stays part of its key or
// value. "a=1&b" gives a -> "1" and b -> "".
std::map<std::string, std::string> parse_query(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    auto eq = part.find('=');
    auto k = percent_decode(part.substr(0, eq), true);
    auto v = eq == std::string_view::npos ? std::optional<std::string>("")
                                          : percent_decode(part.substr(eq + 1), true);
    // A pair that does not decode is dropped without failing the rest. emplace keeps the first of
    // two equal keys: "a=1&a=2" leaves a -> "1".
    if (k && v) out.emplace(*k, *v);
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

// The target of a request: the decoded path and the query.
struct Target {
  std::string path;
  std::map<std::string, std::string> query;
};

// Cuts at the first raw '?' before decoding, so a %3F in the path stays in the path. A path that
// does not decode gives nullopt, but a bad query pair is just left out by parse_query.
std::optional<Target> read_target(std::string_view target) {
  auto qmark = target.find('?');
  auto decoded = percent_decode(target.substr(0, qmark), false);
  if (!decoded) return std::nullopt;
  return Target{std::move(*decoded),
                parse_query(qmark == std::string_view::npos ? "" : target.substr(qmark + 1))};
}

constexpr std::string_view kInvokePath = "/ipc/invoke";
constexpr std::string_view kDialogsPath = "/ipc/test/dialogs";
constexpr std::string_view kClosePath = "/ipc/test/close";
constexpr std::string_view kOpenedPath = "/ipc/test/opened";
constexpr std::string_view kEventsPath = "/ipc/events";

constexpr std::string_view kBlankPage =
    "<!doctype html><html lang=\"zh-CN\"><meta charset=\"UTF-8\"><title>砚川</title>"
    "<p id=\"blank\">.</p></html>";

// Covers the writing of one whole response, not each piece of it; a client that takes longer to
// accept the answer is disconnected.
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kLingerTime = std::chrono::seconds(1);

// An open connection as the host counts it against its limit.
class Connection {
 public:
  virtual ~Connection() = default;
  // Waiting for a request that has not come whole, or closing: this one may
  // be dropped to make room for a new one.
  virtual bool idle() const = 0;
  // False once close() has run or the socket has passed to an event stream; admit() then stops
  // counting the entry.
  virtual bool open() const = 0;
  // Must bear being called twice: the pending reads and writes that it ends report an error, and
  // their handlers call it again.
  virtual void close() = 0;
};

}  // namespace

// Declared ahead so that Impl can hold weak pointers to it. publish() calls its methods and
// therefore has to be defined below the full class.
class EventStream;

// State shared by the accept loop, the sessions and the event sink. They all hold a raw pointer or
// reference to it, so it must stay at one heap address. No lock guards it: whatever touches it has
// to run on the shell's loop, one handler at a time.
struct HttpHost::Impl {
  HeadlessShell& shell;
  HostLimits limits;
  tcp::acceptor acceptor;
  asio::steady_timer accept_retry;
  // Made once per host, so a client of an earlier host has to fetch the new one.
  std::string token;
  // Empty until start() has bound the port, since the policy has to name the real origin.
  std::string csp;
  // Every open connection, oldest first.
  std::list<std::weak_ptr<Connection>> connections;
  // Open event streams and the events waiting for a window that has none.
  std::map<std::string, std::list<std::weak_ptr<EventStream>>> streams;
  // A label's queue is emptied into the first stream that opens for it; streams that open later
  // see just what is published from then on.
  std::map<std::string, std::deque<std::string>> waiting;

  Impl(HeadlessShell& s, HostLimits l)
      : shell(s), limits(l), acceptor(s.io()), accept_retry(s.io()), token(random_token()) {}
  void accept();
  void admit(tcp::socket socket);
  // Returns false when no open connection is idle, which tells admit() to turn the new socket
  // away.
  bool drop_oldest_idle();
  void publish(const std::string& label, std::string frame);
};

// One server-sent event stream; frames are written one at a time.
class EventStream : public Connection, public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(tcp::socket socket) : socket_(std::move(socket)), timer_(socket_.get_executor()) {}

  // Call it once, before the first send(): the response head has to be the first thing in the
  // queue. The object must already be owned by a shared_ptr, because the handlers take
  // shared_from_this().
  void start(std::string head) {
    queue_.push_back(std::move(head));
    write_next();
    keep_alive();
    watch_close();
  }
  void send(std::string frame) {
    queue_.push_back(std::move(frame));
    // The frame being written stays at the front until its write ends. A size of 1 after the push
    // therefore means that no write is running; at 2 or more the running write's handler gets to
    // this frame in turn. Starting a second write here would mix the bytes of two frames.
    if (queue_.size() == 1) write_next();
  }
  bool idle() const override { return false; }
  bool open() const override { return open_; }
  void close() override {
    if (!open_) return;
    // Set before the operations are cancelled, so that handlers which still run see a closed
    // stream and start nothing new.
    open_ = false;
    beast::error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  void write_next() {
    if (queue_.empty() || !open_) return;
    // The buffer points into the front string, which has to stay put until the handler runs.
    // push_back on a deque leaves references to its elements valid, so send() may add frames
    // meanwhile.
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->queue_.pop_front();
                        self->write_next();
                      });
  }
  // Sends a comment line, which event-stream clients skip, every 15 seconds. It keeps a quiet
  // connection in use and lets a write to a vanished peer fail. The handler's shared pointer also
  // keeps the stream alive between events, as the host's lists hold weak pointers.
  void keep_alive() {
    timer_.expires_after(std::chrono::seconds(15));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // Cancelling cannot recall a wait that has already expired and is queued to run with no
      // error, hence the check of `open_` as well.
      if (ec || !self->open_) return;
      self->send(": keep-alive\n\n");
      self->keep_alive();
    });
  }
  // A client sends nothing more on this connection, so the read is there to notice its end:
  // without it a departed page would go unnoticed until a write failed. Bytes that do arrive are
  // thrown away.
  void watch_close() {
    socket_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->watch_close();
                            });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  std::deque<std::string> queue_;
  char sink_[256];
  bool open_ = true;
};

// Sends the frame to every open stream of the label, copying it for each, and sweeps out dead
// entries on the way. With no open stream it goes to `waiting`, which open_events() replays in
// order.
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
    // Pushes first and trims after, so the newest event is kept: with 512 waiting, the queue grows
    // to 513 and loses its front.
    if (q.size() > kMaxBufferedEvents) q.pop_front();
  }
}

namespace {

// One connection's requests, one at a time. The header is read first, on
// its own deadline; a body is read only for a route that takes one, from a
// caller with the token, and only up to the limit.
class Session : public Connection, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpHost::Impl& host) : stream_(std::move(socket)), host_(host) {}
  void start() { read_header(); }

  // Body and Busy do not count as idle. A session gets to Body after its token has been checked,
  // so an upload in progress is not dropped to make room for a stranger.
  bool idle() const override { return state_ == State::Header || state_ == State::Closing; }
  bool open() const override { return state_ != State::Closed; }
  void close() override {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;
  // Header: waiting for a request. Body: reading one. Busy: working on or writing an answer.
  // Closing: draining after the last answer. Closed: finished, or the socket handed to an
  // EventStream; no handler may go on from there.
  enum class State { Header, Body, Busy, Closing, Closed };

  void read_header() {
    state_ = State::Header;
    // A parser serves a single message, so each request gets a new one. `buffer_` is kept, because
    // a read may already have brought in the start of the next request.
    parser_.emplace();
    parser_->body_limit(host_.limits.max_body);
    // The deadline also runs between requests on a kept-alive connection: with the default limits,
    // one that stays silent for 5 seconds is closed.
    stream_.expires_after(host_.limits.header_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (state_ == State::Closed) return;
    // A declared length over the limit fails the header itself.
    if (ec == http::error::body_limit) return too_large();
    if (ec) return close();
    stream_.expires_never();
    // Done straight after the header means that the request has no body, as with a plain GET.
    if (parser_->is_done()) return handle(parser_->release());
    if (!wants_body(parser_->get())) {
      // The body stays unread, so the connection cannot carry another request.
      Request req = parser_->release();
      req.keep_alive(false);
      return handle(std::move(req));
    }
    read_body();
  }

  // Reads one piece per call and sets the deadline anew each time, so a long upload may take any
  // total time as long as no pause exceeds body_idle_timeout.
  void read_body() {
    state_ = State::Body;
    stream_.expires_after(host_.limits.body_idle_timeout);
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (self->state_ == State::Closed) return;
                            // A chunked body declares no length up front, so its excess shows here
                            // and not in on_header().
                            if (ec == http::error::body_limit) return self->too_large();
                            if (ec) return self->close();
                            if (!self->parser_->is_done()) return self->read_body();
                            self->stream_.expires_never();
                            self->handle(self->parser_->release());
                          });
  }

  void too_large() {
    Request req = parser_->release();
    req.keep_alive(false);
    reply(text(req, http::status::payload_too_large, "request body too large"));
  }

  // Decides from the header alone whether a body is worth reading: a POST, to a known route, with
  // the token in the Authorization header. For a refusal handle() still forms the answer, with an
  // empty body. A new route that takes a body has to be listed here as well, or it will see an
  // empty one.
  bool wants_body(const Request& req) {
    if (req.method() != http::verb::post) return false;
    auto target = read_target(req.target());
    if (!target) return false;
    const std::string& path = target->path;
    if (path != kInvokePath && path != kDialogsPath && path != kClosePath &&
        !is_capture_route(path) && !is_orb_route(path) && !is_resident_route(path) &&
        !is_popup_route(path))
      return false;
    return authorised(req, target->query, false);
  }

  // `head_length`: the answer to a HEAD request, its body's length in place
  // of the body.
  void reply(Response res, std::optional<std::uint64_t> head_length = std::nullopt) {
    state_ = State::Busy;
    // async_write works on a reference, so the handler's copy of this pointer keeps the response
    // alive until the write ends.
    auto shared = std::make_shared<Response>(std::move(res));
    shared->set(http::field::cache_control, "no-store");
    shared->prepare_payload();
    // Has to follow prepare_payload(), which sets the length from the body: for a HEAD of a
    // 900-byte asset it writes 0, and this line puts 900 in its place.
    if (head_length) shared->content_length(*head_length);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                        if (self->state_ == State::Closed) return;
                        if (ec) return self->close();
                        if (!shared->keep_alive()) return self->linger();
                        self->read_header();
                      });
  }

  // Closing with request bytes still unread would reset the connection and
  // could take the answer with it; read what is left for a moment first.
  void linger() {
    state_ = State::Closing;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once here and not in drain(), so the whole drain gets one second however steadily the
    // client goes on sending.
    stream_.expires_after(kLingerTime);
    drain();
  }
  void drain() {
    stream_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (self->state_ == State::Closed) return;
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  // Takes the HTTP version and the keep-alive choice from the request, so a request marked
  // keep_alive(false) gets an answer that closes the connection.
  Response text(const Request& req, http::status status, std::string body,
                std::string_view type = "text/plain; charset=utf-8") {
    Response res{status, req.version()};
    res.set(http::field::content_type, type);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    return res;
  }

  // Accepts the token as a bearer header, or as ?token= where `query_token_ok` allows it. handle()
  // allows that for the events path alone, since a browser's EventSource cannot set headers.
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

  // Routes a complete request, or one whose body was left unread. Paths are compared after
  // decoding, here and in wants_body(), so "/%69pc/invoke" is the same as "/ipc/invoke" and meets
  // the same token check.
  void handle(Request req) {
    state_ = State::Busy;
    auto target = read_target(req.target());
    if (!target) return reply(text(req, http::status::bad_request, "bad path"));
    const std::string& path = target->path;

    if (path.starts_with("/ipc/")) {
      bool events = path == kEventsPath;
      // Stands before all the /ipc/ routes, so a caller without the token gets 401 for unknown
      // paths too and cannot tell which ones exist.
      if (!authorised(req, target->query, events))
        return reply(text(req, http::status::unauthorized, "unauthorized"));
      if (events && req.method() == http::verb::get) return open_events(req, target->query);
      if (path == kInvokePath && req.method() == http::verb::post) {
        auto type = req[http::field::content_type];
        // Parameters are cut off first: "application/octet-stream; a=b" counts as raw. Other types
        // are taken as a JSON message.
        if (type.substr(0, type.find(';')) == "application/octet-stream")
          return invoke_raw(req, target->query);
        return invoke(req);
      }
      if (path == kDialogsPath && req.method() == http::verb::post) {
        auto answers = parse_bridge_json(req.body());
        if (!answers.is_array())
          return reply(text(req, http::status::bad_request,
                            R"({"ok":false,"error":"expected a JSON array"})", "application/json"));
        host_.shell.queue_dialog_answers(answers);
        return reply(text(req, http::status::ok, R"({"ok":true})", "application/json"));
      }
      if (path == kOpenedPath && req.method() == http::verb::get) {
        Json list = Json::array();
        for (auto& target : host_.shell.opened()) list.push_back(std::move(target));
        return reply(text(req, http::status::ok, json::compact_text(list), "application/json"));
      }
      if (path == kClosePath && req.method() == http::verb::post) {
        // A close request of a window, as its frame's close button makes it.
        auto body = parse_bridge_json(req.body());
        if (!body.is_object() || !body.contains("window") || !body["window"].is_string())
          return reply(text(req, http::status::bad_request,
                            R"({"ok":false,"error":"expected {\"window\": LABEL}"})",
                            "application/json"));
        host_.shell.request_window_close(body["window"].get<std::string>());
        return reply(text(req, http::status::ok, R"({"ok":true})", "application/json"));
      }
      unsigned version = req.version();
      bool keep = req.keep_alive();
      // Copies the version and keep-alive flag because a route may answer after `req` is gone;
      // `self` keeps the session alive until then.
      auto answer = [self = shared_from_this(), version, keep](unsigned status, std::string body) {
        self->reply_json(version, keep, status, std::move(body));
      };
      const bool post = req.method() == http::verb::post;
      // The first route to return true has taken on the answer; on false the next one is tried,
      // and 404 is left for the end.
      if (serve_capture_route(host_.shell, post, path, req.body(), answer)) return;
      if (serve_orb_route(host_.shell, post, path, req.body(), answer)) return;
      if (serve_resident_route(host_.shell, post, path, req.body(), answer)) return;
      if (serve_popup_route(host_.shell, post, path, req.body(), answer)) return;
      return reply(text(req, http::status::not_found, "not found"));
    }

    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return reply(text(req, http::status::method_not_allowed, "method not allowed"));
    // "/?blank": an empty page from the same origin and headers, the floor that
    // the start-up speed test measures the welcome page against.
    if (path == "/" && target->query.contains("blank"))
      return reply_asset(req, std::string(kBlankPage), "text/html; charset=utf-8");
    std::string asset_path = path == "/" ? "/index.html" : path;
    auto asset = assets::find(asset_path);
    if (!asset) return reply(text(req, http::status::not_found, "not found"));
    bool head = req.method() == http::verb::head;
    // HEAD skips reading the asset and takes its length from the table entry, so a damaged asset
    // shows up on GET but not on HEAD.
    auto bytes = head ? std::optional<std::string>("") : assets::read(*asset);
    if (!bytes) return reply(text(req, http::status::internal_server_error, "damaged asset"));
    reply_asset(req, std::move(*bytes), asset->content_type, asset->size);
  }

  // A page or file of the front end, under the host's policy; a HEAD request
  // gets `size` as its length and no body.
  void reply_asset(const Request& req, std::string body, std::string_view type,
                   std::optional<std::size_t> size = std::nullopt) {
    bool head = req.method() == http::verb::head;
    // Taken before the next line moves `body` away. Without a `size`, as for the blank page, the
    // body's own length is used.
    std::uint64_t length = size.value_or(body.size());
    Response res = text(req, http::status::ok, head ? std::string() : std::move(body), type);
    res.set("Content-Security-Policy", host_.csp);
    res.set("X-Content-Type-Options", "nosniff");
    reply(std::move(res), head ? std::optional<std::uint64_t>(length) : std::nullopt);
  }

  // "POST /ipc/invoke?window=W&cmd=NAME" with the bytes as the body: a file
  // sent as it is, and the headers the command reads beside it.
  void invoke_raw(const Request& req, const std::map<std::string, std::string>& query) {
    auto window = query.find("window");
    auto cmd = query.find("cmd");
    if (window == query.end() || cmd == query.end())
      return reply(text(req, http::status::bad_request,
                        bridge_json({{"ok", false}, {"error", "missing window or cmd"}}),
                        "application/json"));
    RawHeaders headers;
    for (const auto& field : req) {
      std::string name(field.name_string());
      // Header names are case-insensitive, so they are lowered before the prefix test: 'X' is 88,
      // and 88 + 32 = 120 is 'x'. Just the "x-" headers are passed on to the command.
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      if (name.starts_with("x-")) headers.emplace_back(std::move(name), field.value());
    }
    unsigned version = req.version();
    bool keep = req.keep_alive();
    host_.shell.invoke_text(
        window->second, cmd->second, raw_call_args(req.body(), headers),
        [self = shared_from_this(), version, keep](std::string envelope) {
          self->reply_envelope(version, keep, std::move(envelope));
        },
        req.body().size());
  }

  void reply_envelope(unsigned version, bool keep, std::string envelope) {
    reply_json(version, keep, 200, std::move(envelope));
  }

  // Builds an answer without the request, for callbacks that run after it may be gone. The version
  // and keep-alive flag must therefore have been saved beforehand.
  void reply_json(unsigned version, bool keep, unsigned status, std::string body) {
    Response res{static_cast<http::status>(status), version};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(keep);
    res.body() = std::move(body);
    reply(std::move(res));
  }

  void invoke(const Request& req) {
    // Arguments too deep arrive cut, and the shell refuses them.
    auto body = parse_bridge_json(req.body());
    auto bad = [&](std::string_view why) {
      reply(text(req, http::status::bad_request,
                 bridge_json({{"ok", false}, {"error", std::string(why)}}), "application/json"));
    };
    if (!body.is_object()) return bad(kUnreadableMessage);
    if (!body.contains("window") || !body["window"].is_string()) return bad("missing window");
    if (!body.contains("cmd") || !body["cmd"].is_string()) return bad("missing cmd");
    // Taken out of the message, not copied: the arguments may be most of it.
    Json args = Json::object();
    if (auto it = body.find("args"); it != body.end()) args = std::move(*it);
    // No args at all becomes {}, and null passes as it is. A discarded value is let through so
    // that the shell can refuse it with its own message; arrays, strings and numbers are answered
    // 400 here.
    if (!args.is_object() && !args.is_null() && !args.is_discarded())
      return bad("args must be an object");
    unsigned version = req.version();
    bool keep = req.keep_alive();
    host_.shell.invoke_text(
        body["window"].get<std::string>(), body["cmd"].get<std::string>(), std::move(args),
        [self = shared_from_this(), version, keep](std::string envelope) {
          self->reply_envelope(version, keep, std::move(envelope));
        },
        req.body().size());
  }

  // Turns this connection into an event stream for ?window=, or for "main" without it. The order
  // matters: start() queues the response head, the waiting events follow, and the stream is
  // registered last, so new events come after old ones.
  void open_events(const Request&, const std::map<std::string, std::string>& query) {
    auto it = query.find("window");
    std::string label = it == query.end() ? "main" : it->second;
    // The stream owns the socket from here; this session ends.
    state_ = State::Closed;
    auto stream = std::make_shared<EventStream>(stream_.release_socket());
    // Written by hand since the body has no length and no end: it lasts until the connection
    // closes. The ": connected" comment gives the client something to read at once.
    stream->start(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n: connected\n\n");
    auto& waiting = host_.waiting[label];
    while (!waiting.empty()) {
      stream->send(std::move(waiting.front()));
      waiting.pop_front();
    }
    host_.streams[label].push_back(stream);
    // A stream counts against max_connections like a session, but is never idle and so is not
    // dropped for a newcomer. The session's own entry now reads as closed and goes at the next
    // admit().
    host_.connections.push_back(stream);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpHost::Impl& host_;
  State state_ = State::Header;
  char sink_[512];
};

}  // namespace

// Keeps one accept pending at a time. Success asks for the next connection at once, an error waits
// for accept_backoff, and an abort, which comes from closing the acceptor, ends the loop without
// touching `this`.
void HttpHost::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      admit(std::move(socket));
      return accept();
    }
    // Out of descriptors the next accept fails at once, again and again:
    // free one if an idle connection holds it, and wait before retrying.
    if (ec == asio::error::no_descriptors ||
        ec == boost::system::errc::too_many_files_open_in_system)
      drop_oldest_idle();
    accept_retry.expires_after(limits.accept_backoff);
    accept_retry.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) accept();
    });
  });
}

bool HttpHost::Impl::drop_oldest_idle() {
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    auto c = it->lock();
    if (c && c->open() && c->idle()) {
      c->close();
      // Erasing ends the walk, so the invalid iterator is not used again. New entries go on at the
      // back, which makes the first match the oldest.
      connections.erase(it);
      return true;
    }
  }
  return false;
}

void HttpHost::Impl::admit(tcp::socket socket) {
  // Closed connections leave the list here, so this has to come before the limit is tested, or
  // they would take up places. With 128 open and one idle, that one is dropped, 127 remain and the
  // newcomer is the 128th.
  std::erase_if(connections, [](const std::weak_ptr<Connection>& w) {
    auto c = w.lock();
    return !c || !c->open();
  });
  if (connections.size() >= limits.max_connections && !drop_oldest_idle()) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  auto session = std::make_shared<Session>(std::move(socket), *this);
  connections.push_back(session);
  session->start();
}

HttpHost::HttpHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpHost::~HttpHost() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->accept_retry.cancel();
  // The sink holds a raw pointer to Impl, which is about to be destroyed; the shell outlives this
  // host and must not call it any more.
  impl_->shell.set_event_sink(nullptr);
}

std::expected<std::unique_ptr<HttpHost>, std::string> HttpHost::start(HeadlessShell& shell,
                                                                      std::uint16_t port,
                                                                      HostLimits limits) {
  auto impl = std::make_unique<Impl>(shell, limits);
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(ep.protocol(), ec);
  // Each step runs only if the ones before it worked, so `ec` keeps the first error for the
  // message. reuse_address must be set before bind: it lets a new host take a port whose old
  // connections are still in TIME_WAIT.
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                           ec.message());

  // Asks the acceptor, not `port`, which may be 0. This works once the bind has succeeded.
  std::string origin = "http://127.0.0.1:" + std::to_string(impl->acceptor.local_endpoint().port());
  // The host serves the asset scheme and the bridge under its own origin.
  std::string csp = shell.context().content_security_policy;
  for (std::string_view local : {"http://asset.localhost", "http://ipc.localhost"}) {
    for (auto pos = csp.find(local); pos != std::string::npos;
         pos = csp.find(local, pos + origin.size()))
      csp.replace(pos, local.size(), origin);
  }
  impl->csp = csp;
  // Stays valid when `impl` moves into the HttpHost below, as that moves the pointer and not the
  // object.
  Impl* raw = impl.get();
  shell.set_event_sink(
      [raw](const std::string& label, const std::string& event, const OrderedJson& payload) {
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
