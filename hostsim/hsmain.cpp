// zelhostsim: the host database server simulator.
//
//   zelhostsim [--config FILE] [--address A] [--port N] [--wire-log FILE]
//              [--tls-cert FILE --tls-key FILE] [--database FILE]
//   zelhostsim --make-verifier USER PASSWORD [--iterations N]
//   zelhostsim [--config FILE] --make-database FILE
//
// Without --config it runs on its embedded default configuration. Once it
// listens it prints "LISTENING <port>" on a line of its own; SIGTERM or
// SIGINT stops it.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "hostsim/hsconfig.h"
#include "hostsim/hsdatabase.h"
#include "hostsim/hsserver.h"
#include "hostsim/hsverifier.h"

namespace hostsim {
extern const char kDefaultConfig[];
}

namespace {

using namespace hostsim;

int usage() {
  std::fprintf(stderr,
               "usage: zelhostsim [--config FILE] [--address A] [--port N] [--wire-log FILE]\n"
               "                  [--tls-cert FILE --tls-key FILE] [--database FILE]\n"
               "       zelhostsim --make-verifier USER PASSWORD|- [--iterations N]\n"
               "       zelhostsim [--config FILE] --make-database FILE\n");
  return 2;
}

// Prints the [users] line of a user; a password of "-" is read from the
// first line of standard input, so that it stays off the command line.
int makeVerifierLine(const std::string& user, std::string password, uint32_t iterations) {
  if (password == "-" && !std::getline(std::cin, password)) {
    std::fprintf(stderr, "zelhostsim: no password on standard input\n");
    return 1;
  }
  std::string name = upper(user);
  if (name.empty() || name.size() > 10) {
    std::fprintf(stderr, "zelhostsim: user names have 1 to 10 characters\n");
    return 1;
  }
  Verifier v;
  if (!makeVerifier(password, iterations, v)) {
    std::fprintf(stderr, "zelhostsim: cannot make a verifier\n");
    return 1;
  }
  std::printf("%s = %s\n", name.c_str(), formatVerifier(v).c_str());
  return 0;
}

bool readFile(const std::string& path, std::string& text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  std::string makeDatabase;
  struct Flag {
    std::string key;
    std::string value;
  };
  std::vector<Flag> flags;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--make-verifier") {
      int left = argc - i;  // the flag, USER, PASSWORD [--iterations N]
      if (left != 3 && !(left == 5 && std::string(argv[i + 3]) == "--iterations")) return usage();
      uint32_t iterations = kMinIterations;
      if (left == 5) {
        int64_t n = 0;
        if (!parseNumber(argv[i + 4], n) || n < kMinIterations || n > 10000000) return usage();
        iterations = static_cast<uint32_t>(n);
      }
      return makeVerifierLine(argv[i + 1], argv[i + 2], iterations);
    } else if (a == "--config" && next(v)) {
      configPath = v;
    } else if (a == "--make-database" && next(v)) {
      makeDatabase = v;
    } else if (a == "--address" && next(v)) {
      flags.push_back({"address", v});
    } else if (a == "--port" && next(v)) {
      flags.push_back({"port", v});
    } else if (a == "--wire-log" && next(v)) {
      flags.push_back({"wire_log", v});
    } else if (a == "--tls-cert" && next(v)) {
      flags.push_back({"tls_cert", v});
    } else if (a == "--tls-key" && next(v)) {
      flags.push_back({"tls_key", v});
    } else if (a == "--database" && next(v)) {
      flags.push_back({"database", v});
    } else {
      return usage();
    }
  }

  std::string text;
  if (configPath.empty()) {
    text = kDefaultConfig;
  } else if (!readFile(configPath, text)) {
    std::fprintf(stderr, "zelhostsim: cannot read %s\n", configPath.c_str());
    return 1;
  }
  Config config;
  std::string error;
  if (!parseConfig(text, config, error)) {
    std::fprintf(stderr, "zelhostsim: %s: %s\n", configPath.empty() ? "default configuration" : configPath.c_str(),
                 error.c_str());
    return 1;
  }
  std::string flagText = "[host]\n";
  for (const Flag& f : flags) flagText += f.key + " = " + f.value + "\n";
  if (!parseConfig(flagText, config, error)) {
    std::fprintf(stderr, "zelhostsim: command line: %s\n", error.c_str());
    return 1;
  }

  if (!makeDatabase.empty()) {
    ShimContext ctx;
    ctx.library = config.library;
    ctx.rdbName = config.rdbName;
    if (access(makeDatabase.c_str(), F_OK) == 0) {
      std::fprintf(stderr, "zelhostsim: %s exists\n", makeDatabase.c_str());
      return 1;
    }
    if (!makeSampleDatabase(makeDatabase, ctx, error)) {
      std::fprintf(stderr, "zelhostsim: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }

  // Signals are taken by the main thread only, through a signalfd; every
  // session thread inherits the blocked mask.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signalFd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::fprintf(stderr, "zelhostsim: signalfd: %s\n", std::strerror(errno));
    return 1;
  }

  Server server(std::move(config));
  if (!server.start(error)) {
    std::fprintf(stderr, "zelhostsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("LISTENING %u\n", server.port());
  std::fflush(stdout);
  server.run(signalFd);
  ::close(signalFd);
  return 0;
}
