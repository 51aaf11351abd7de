// The desktop program: sets up the main thread and hands over to run().
#include <pthread.h>

#include "app/run.h"
#include "platform/desktop.h"
#include "platform/memory.h"

int main(int argc, char** argv) {
  quillstead::platform::bound_malloc_arenas();
  pthread_setname_np(pthread_self(), "main");
  auto launch = quillstead::platform::current_launch(argc, argv);
  auto shell = quillstead::platform::make_desktop_shell(launch, argc, argv);
  return quillstead::app::run(*shell, launch);
}
