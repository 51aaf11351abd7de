// The desktop program: sets up the main thread and hands over to run().
//
// Only a start with --automation (a WebDriver session, as the end-to-end
// lane makes it) also takes --llm-base URL and --llm-ca FILE, which send the
// language-model services to a test server: such a start is driven from
// outside already, and a normal start always uses the real services.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "llm/providers.h"
#include "platform/desktop.h"
#include "platform/memory.h"

namespace {

// Takes the test server's address out of an automated start's arguments;
// false (with a message) when it is given but unusable.
bool take_test_services(std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--automation") == args.end()) return true;
  quillstead::ai::llm::ServiceAddress address;
  std::vector<std::string> rest;
  bool given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && (args[i] == "--llm-base" || args[i] == "--llm-ca") && i + 1 < args.size()) {
      (args[i] == "--llm-base" ? address.base_url : address.ca_file) = args[i + 1];
      given = true;
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (!given) return true;
  if (!address.base_url.starts_with("https://") || address.ca_file.empty()) {
    std::fprintf(stderr, "--llm-base needs an https address and --llm-ca its CA file\n");
    return false;
  }
  args = std::move(rest);
  quillstead::ai::llm::replace_service_addresses(std::move(address));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quillstead::platform::bound_malloc_arenas();
  pthread_setname_np(pthread_self(), "main");
  auto launch = quillstead::platform::current_launch(argc, argv);
  if (!take_test_services(launch.args)) return 2;
  auto shell = quillstead::platform::make_desktop_shell(launch, argc, argv);
  return quillstead::app::run(*shell, launch);
}
