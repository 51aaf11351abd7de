// Runs the fake model server on its own, for the end-to-end tests that start it
// beside quillstead-host. Writes the CA certificate to the file named by
// --ca-out, prints the addresses as KEY=value lines, then serves until SIGTERM,
// SIGINT or SIGHUP.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "servers/fake_model_server.h"

int main(int argc, char** argv) {
  std::string ca_out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ca-out") == 0 && i + 1 < argc) {
      ca_out = argv[++i];
    } else {
      std::cerr << "usage: fake-model-server --ca-out FILE\n";
      return 2;
    }
  }
  if (ca_out.empty()) {
    std::cerr << "usage: fake-model-server --ca-out FILE\n";
    return 2;
  }

  // Blocked before the server's thread starts, so only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto server = quillstead::testing::FakeModelServer::start();
  if (!server) {
    std::cerr << "fake-model-server: " << server.error() << "\n";
    return 1;
  }
  if (auto saved = (*server)->save_ca(ca_out); !saved) {
    std::cerr << "fake-model-server: " << saved.error() << "\n";
    return 1;
  }
  std::cout << "FAKE_LLM_BASE=" << (*server)->base_url() << "\n"
            << "FAKE_LLM_CA=" << ca_out << "\n"
            << "FAKE_LLM_CONTROL=" << (*server)->control_url() << "\n"
            << "FAKE_LLM_TOKEN=" << (*server)->control_token() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
