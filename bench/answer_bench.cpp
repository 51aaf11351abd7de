// The catalogue ("list_volumes") of books of 1,000, 3,000 and 10,000
// chapters from the command's dispatch to the bytes a shell hands on: the
// dispatcher to the answer's envelope text, the headless shell's call to the
// text it gives the HTTP host, and a whole request to the HTTP host over
// loopback; each against a bare read of the id and title of the same
// chapters (BM_SelectIdTitle).
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/command_table.h"
#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "lib/dispatch.h"
#include "platform/bridge_json.h"
#include "platform/headless/http_host.h"

namespace {

using namespace quillstead;
namespace beast = boost::beast;
namespace http = beast::http;

bench::OpenedBench& book_of(const benchmark::State& st) {
  return bench::opened_bench({static_cast<int>(st.range(0)), 0});
}

nlohmann::json list_args(const bench::OpenedBench& book) {
  return {{"bookPath", book.path.string()}, {"activeDraftId", 1}};
}

// Writes the envelope as both shells do and hands the text to the waiting
// bench thread.
class TextReply : public platform::Reply {
 public:
  explicit TextReply(std::mutex& m, std::condition_variable& cv, std::string& out)
      : m_(m), cv_(cv), out_(out) {}
  void resolve(platform::OrderedJson value) override {
    finish(platform::answer_envelope(true, std::move(value)));
  }
  void reject(platform::OrderedJson failure) override {
    finish(platform::answer_envelope(false, std::move(failure)));
  }
  void resolve_text(json::JsonText text) override {
    finish(platform::answer_envelope(std::move(text)));
  }

 private:
  void finish(std::string text) {
    std::lock_guard lock(m_);
    out_ = std::move(text);
    cv_.notify_one();
  }
  std::mutex& m_;
  std::condition_variable& cv_;
  std::string& out_;
};

void need_answer(const std::string& text) {
  if (!text.starts_with(R"({"ok":true,)")) {
    std::fprintf(stderr, "list_volumes failed: %.200s\n", text.c_str());
    std::abort();
  }
}

void BM_ListVolumesDispatch(benchmark::State& st) {
  auto& book = book_of(st);
  std::mutex m;
  std::condition_variable cv;
  std::string text;
  for (auto _ : st) {
    text.clear();
    platform::InvokeCall call{"main", "list_volumes", list_args(book),
                              std::make_unique<TextReply>(m, cv, text)};
    lib::dispatch_command(app::command_table(), book.shell, call);
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !text.empty(); });
  }
  need_answer(text);
  st.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ListVolumesDispatch)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shell's loop is turned by the bench thread itself.
void route_commands(bench::OpenedBench& book) {
  book.shell.set_command_handler([&book](platform::InvokeCall& call) {
    return lib::command_window_guard(app::command_table(), book.shell, call);
  });
}

void BM_ListVolumesHeadlessShell(benchmark::State& st) {
  auto& book = book_of(st);
  route_commands(book);
  auto& io = book.shell.io();
  std::string text;
  for (auto _ : st) {
    text.clear();
    auto busy = boost::asio::make_work_guard(io);
    book.shell.invoke_text("main", "list_volumes", list_args(book), [&](std::string envelope) {
      text = std::move(envelope);
      busy.reset();
    });
    io.restart();
    while (text.empty() && io.run_one() > 0) {
    }
  }
  need_answer(text);
}
BENCHMARK(BM_ListVolumesHeadlessShell)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole request on one kept-alive loopback connection: the client's write
// and read of the 1 MB answer are inside the figure too.
void BM_ListVolumesHttp(benchmark::State& st) {
  auto& book = book_of(st);
  route_commands(book);
  auto& io = book.shell.io();
  auto host = platform::headless::HttpHost::start(book.shell, 0);
  if (!host) std::abort();
  beast::tcp_stream stream(io);
  stream.connect(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), (*host)->port()));
  http::request<http::string_body> req{http::verb::post, "/ipc/invoke", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer " + (*host)->token());
  req.set(http::field::content_type, "application/json");
  req.body() =
      nlohmann::json{{"window", "main"}, {"cmd", "list_volumes"}, {"args", list_args(book)}}.dump();
  req.prepare_payload();
  beast::flat_buffer buffer;
  std::string body;
  for (auto _ : st) {
    bool done = false;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
      if (ec) std::abort();
      http::async_read(stream, buffer, parser, [&](beast::error_code read_ec, std::size_t) {
        if (read_ec) std::abort();
        body = parser.release().body();
        done = true;
      });
    });
    while (!done) {
      io.restart();
      io.run_one();
    }
  }
  need_answer(body);
  st.counters["json_bytes"] = static_cast<double>(body.size());
  beast::error_code ignored;
  stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  stream.close();
  host->reset();
  io.restart();
  io.poll();
}
BENCHMARK(BM_ListVolumesHttp)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The book does not change between calls, so these are the remembered
// text's path; chapters_bench has the answer written again after a change
// (BM_ListVolumesChanged). Shown rather than held.
[[maybe_unused]] const int kAnswerCeilings[] = {
    bench::add_ceiling("BM_ListVolumesDispatch/1000/real_time", "BM_SelectIdTitle/1000", 0),
    bench::add_ceiling("BM_ListVolumesDispatch/3000/real_time", "BM_SelectIdTitle/3000", 0),
    bench::add_ceiling("BM_ListVolumesDispatch/10000/real_time", "BM_SelectIdTitle/10000", 0),
    bench::add_ceiling("BM_ListVolumesHeadlessShell/1000/real_time", "BM_SelectIdTitle/1000", 0),
    bench::add_ceiling("BM_ListVolumesHeadlessShell/3000/real_time", "BM_SelectIdTitle/3000", 0),
    bench::add_ceiling("BM_ListVolumesHeadlessShell/10000/real_time", "BM_SelectIdTitle/10000", 0),
    // The client's own write and parse of the answer are in this one.
    bench::add_ceiling("BM_ListVolumesHttp/1000/real_time", "BM_SelectIdTitle/1000", 0),
    bench::add_ceiling("BM_ListVolumesHttp/3000/real_time", "BM_SelectIdTitle/3000", 0),
    bench::add_ceiling("BM_ListVolumesHttp/10000/real_time", "BM_SelectIdTitle/10000", 0),
};

}  // namespace
