// The PocketBase stand-in of the tests as a process of its own, for tests that start several
// server processes on one store:
//
//   pocketbase_stand_in [--superuser EMAIL PASSWORD] [--token-lifetime SECONDS]
//                       [--no-collections]
//
// Listens on an ephemeral loopback port, writes "listening on http://127.0.0.1:PORT" as its
// first line of standard output, and serves until SIGTERM or SIGINT.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/pocketbase_stand_in.h"

int main(int argc, char** argv) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

  auto start = support::PocketBaseStandIn::Start::BundledSchema;
  std::string email, password;
  long long tokenSeconds = support::PocketBaseStandIn::kDefaultTokenLifetime.count();
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--no-collections") {
      start = support::PocketBaseStandIn::Start::NoCollections;
    } else if (a == "--superuser" && i + 2 < argc) {
      email = argv[++i];
      password = argv[++i];
    } else if (a == "--token-lifetime" && i + 1 < argc) {
      tokenSeconds = std::atoll(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: pocketbase_stand_in [--superuser EMAIL PASSWORD] "
                   "[--token-lifetime SECONDS] [--no-collections]\n");
      return 2;
    }
  }

  support::PocketBaseStandIn pb(start);
  if (!email.empty()) pb.setSuperuser(email, password);
  pb.setTokenLifetime(std::chrono::seconds(tokenSeconds));
  std::printf("listening on %s\n", pb.url().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  return 0;
}
