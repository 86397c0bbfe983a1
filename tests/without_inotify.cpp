// Runs a program as a machine without inotify runs it (a kernel built without it, a sandbox that
// refuses it): inotify_init and inotify_init1 fail with ENOSYS, everything else is as it was. The
// refusal is the process's own and goes to what it starts; nothing of the machine changes.
//   without_inotify PROGRAM [ARG...]
#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
int fail(const char* what, int error) {
  std::fprintf(stderr, "without_inotify: %s: %s\n", what, std::strerror(error));
  return 127;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_inotify PROGRAM [ARG...]\n");
    return 2;
  }
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return fail("seccomp_init", ENOMEM);
  for (const int call : {SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1)}) {
    const int added = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0);
    if (added != 0) return fail("seccomp_rule_add", -added);
  }
  // The filter asks for no privilege: libseccomp sets no_new_privs, which an exec keeps.
  const int loaded = seccomp_load(filter);
  seccomp_release(filter);
  if (loaded != 0) return fail("seccomp_load", -loaded);
  ::execvp(argv[1], argv + 1);
  return fail(argv[1], errno);
}
