// zelcore's configuration file on arbitrary text: the parser itself, then
// each [System <name>] section it found (at most four) as a system object
// reads it: address, port, Secure, CAFile, IoTimeout and the key cache
// setting. The first line is tried as a system name too, which parses it as
// an address when no section names it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/zelcore_system.h"
#include "zelcore/config.h"

namespace {

// The file the system objects read: a memory file, rewritten per input.
int configFile() {
  static int fd = [] {
    int f = memfd_create("zelcore.ini", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(f);
    setenv("ZELCORE_INI", path.c_str(), 1);
    return f;
  }();
  return fd;
}

void trySystem(const std::string& name) {
  zelcore::SystemHandle h = 0;
  if (zelcore::createSystemObject(name.c_str(), &h) == 0) zelcore::deleteSystemObject(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  zelcore::ConfigFile cfg = zelcore::parseConfig(text);
  // Every key found is found again under its own name.
  for (const auto& [section, keys] : cfg.sections)
    for (const auto& [key, value] : keys)
      if (cfg.value(section, key, "\x01missing") != value) std::abort();

  int fd = configFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  int tried = 0;
  for (const auto& [section, keys] : cfg.sections) {
    if (section.rfind("system ", 0) != 0) continue;
    if (++tried > 4) break;
    trySystem(section.substr(7));
  }
  std::string first = text.substr(0, text.find('\n'));
  if (first.find('\0') == std::string::npos) trySystem(first);
  return 0;
}
