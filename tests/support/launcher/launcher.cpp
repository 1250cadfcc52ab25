// parent_launcher PROGRAM [ARG]...
//
// Runs PROGRAM as its own child, passing its standard streams through, and
// exits with the child's status. Copied under another name ("explorer.exe"),
// it is a parent process of that name for the program it starts.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARG]...\n", argv[0]);
    return 2;
  }
  pid_t child = 0;
  int rc = posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ);
  if (rc != 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], argv[1], std::strerror(rc));
    return 127;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
