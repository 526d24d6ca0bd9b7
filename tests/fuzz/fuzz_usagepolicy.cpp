// The usage-policy configuration on arbitrary text, asked for a few users
// and systems: the first line names one more "SYSTEM USER" pair. The same
// question always gets the same answer, and a refusal names its rule.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/usagepolicy.h"

namespace {

int policyFile() {
  static int fd = [] {
    int f = memfd_create("zelad1.ini", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(f);
    setenv("ZELAD1_INI", path.c_str(), 1);
    return f;
  }();
  return fd;
}

void ask(const std::string& system, const std::string& user) {
  std::string reason;
  UsagePolicyAnswer a = askUsagePolicy(system.c_str(), user.c_str(), &reason);
  if (a == UsagePolicyAnswer::Refused && reason.empty()) std::abort();
  if (askUsagePolicy(system.c_str(), user.c_str(), nullptr) != a) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = policyFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  ask("HOST1", "ALICE");
  ask("host1", "bob");
  ask("", "");
  std::string first(reinterpret_cast<const char*>(data), size);
  first = first.substr(0, first.find('\n'));
  if (first.find('\0') != std::string::npos) return 0;
  size_t blank = first.find(' ');
  if (blank != std::string::npos) ask(first.substr(0, blank), first.substr(blank + 1));
  return 0;
}
