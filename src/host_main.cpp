// quillstead-host: the application without a screen, driven over HTTP on
// loopback by the end-to-end tests.
//
// usage: quillstead-host [--port N] [program arguments…]
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/run.h"
#include "platform/headless/http_host.h"

using namespace quillstead;

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  platform::Launch launch = platform::current_launch(argc, argv);
  std::vector<std::string> rest{launch.args.front()};
  for (std::size_t i = 1; i < launch.args.size(); ++i) {
    if (launch.args[i] == "--port" && i + 1 < launch.args.size()) {
      char* end = nullptr;
      long p = std::strtol(launch.args[i + 1].c_str(), &end, 10);
      if (!end || *end || p < 0 || p > 65535) {
        std::fprintf(stderr, "bad --port %s\n", launch.args[i + 1].c_str());
        return 2;
      }
      port = static_cast<std::uint16_t>(p);
      ++i;
    } else {
      rest.push_back(launch.args[i]);
    }
  }
  launch.args = rest;

  std::unique_ptr<platform::headless::HttpHost> host;
  std::unique_ptr<boost::asio::signal_set> signals;
  platform::headless::Options options;
  options.before_loop = [&](platform::headless::HeadlessShell& shell) {
    auto started = platform::headless::HttpHost::start(shell, port);
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      std::exit(1);
    }
    host = std::move(*started);
    signals = std::make_unique<boost::asio::signal_set>(shell.io(), SIGINT, SIGTERM);
    signals->async_wait([&shell](const boost::system::error_code& ec, int) {
      if (!ec) shell.exit(0);
    });
    std::printf("QUILLSTEAD_HOST_URL=%s\n", host->url().c_str());
    std::fflush(stdout);
  };
  platform::headless::HeadlessShell shell(launch, options);
  int code = app::run(shell, launch);
  // The host still carries the answers of the command tasks that end now.
  shell.stop();
  host.reset();
  return code;
}
