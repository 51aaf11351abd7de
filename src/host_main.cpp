// quillstead-host: the application without a screen, driven over HTTP on
// loopback by the end-to-end tests.
//
// usage: quillstead-host [--port N] [--llm-base URL] [--llm-ca FILE] [--llm-probe]
//                        [--meme-wiki-base URL] [--meme-wiki-ca FILE] [program arguments…]
//
// --llm-base and --llm-ca send both language-model services to a test server
// (an https address and the PEM file of the CA that signed its certificate).
// The desktop program takes them only in a start with --automation (see main.cpp).
// --llm-probe (only with --llm-base) adds the probe commands of host_probe.h.
// --meme-wiki-base and --meme-wiki-ca do the same for the meme wiki.
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "./host_probe.h"
#include "app/command_table.h"
#include "app/run.h"
#include "lib/dispatch.h"
#include "llm/providers.h"
#include "memes/sync/wiki_http.h"
#include "platform/headless/http_host.h"
#include "platform/memory.h"

using namespace quillstead;

int main(int argc, char** argv) {
  platform::bound_malloc_arenas();
  std::uint16_t port = 0;
  std::optional<ai::llm::ServiceAddress> llm_address;
  std::optional<memes::WikiAddress> wiki_address;
  bool llm_probe = false;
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
    } else if (launch.args[i] == "--llm-base" && i + 1 < launch.args.size()) {
      if (!llm_address) llm_address.emplace();
      llm_address->base_url = launch.args[++i];
    } else if (launch.args[i] == "--llm-ca" && i + 1 < launch.args.size()) {
      if (!llm_address) llm_address.emplace();
      llm_address->ca_file = launch.args[++i];
    } else if (launch.args[i] == "--meme-wiki-base" && i + 1 < launch.args.size()) {
      if (!wiki_address) wiki_address.emplace();
      wiki_address->base_url = launch.args[++i];
    } else if (launch.args[i] == "--meme-wiki-ca" && i + 1 < launch.args.size()) {
      if (!wiki_address) wiki_address.emplace();
      wiki_address->ca_file = launch.args[++i];
    } else if (launch.args[i] == "--llm-probe") {
      llm_probe = true;
    } else {
      rest.push_back(launch.args[i]);
    }
  }
  launch.args = rest;
  if (llm_address) {
    if (!llm_address->base_url.starts_with("https://")) {
      std::fprintf(stderr, "--llm-base needs an https address\n");
      return 2;
    }
    ai::llm::replace_service_addresses(std::move(*llm_address));
  }
  if (wiki_address) {
    if (!wiki_address->base_url.starts_with("https://")) {
      std::fprintf(stderr, "--meme-wiki-base needs an https address\n");
      return 2;
    }
    while (wiki_address->base_url.ends_with('/')) wiki_address->base_url.pop_back();
    memes::replace_wiki_address(std::move(*wiki_address));
  }
  // The probe makes paid calls, so it only ever talks to a test server.
  if (llm_probe && !llm_address) {
    std::fprintf(stderr, "--llm-probe needs --llm-base\n");
    return 2;
  }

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
    if (llm_probe) {
      // No call has been delivered yet, so the handler can still be replaced.
      shell.set_command_handler([&shell](platform::InvokeCall& call) {
        return quillstead::host::probe_command(shell, call) ||
               lib::command_window_guard(app::command_table(), shell, call);
      });
    }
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
