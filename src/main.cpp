#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/memory.hpp"
#include "framework/painting.hpp"
#include "shell/lib.hpp"

int main() {
  framework::share_allocator_arenas();  // before any thread
  framework::paint_on_cpu_where_gl_is_software();  // before any thread: it sets a variable
  // Closed standard streams are reopened on the null device, so that no later open file
  // takes their numbers.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened != fd) std::abort();
    }
  }
  // A write to a closed pipe or socket fails with an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  pthread_setname_np(pthread_self(), "main");
  lib::run();
}
