/*
 * Starts the API server: it loads the settings, picks one storage backend, builds the handler on
 * it and then serves until told to stop. Two arguments leave this path early, one printing the
 * version and one running the provisioning command. Settings that are legal but risky are logged
 * as warnings and do not stop the start. Status 2 means the settings could not be loaded, 1 that
 * an address could not be listened on.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/server/provision_command.h"
#include "cmd/version.h"
#include "internal/config/config.h"
#include "internal/metrics/server_events.h"
#include "internal/platform/log.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/repository.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/repository/pocketbase/superuser_token.h"
#include "internal/router/middleware.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"

namespace {

server::Server::Options serverOptions(const config::Config& cfg) {
  server::Server::Options o;
  o.maxBodyBytes = static_cast<std::size_t>(cfg.MaxBodyBytes);
  o.maxBodyMemory = static_cast<std::size_t>(cfg.MaxBodyMemoryBytes);
  o.maxConnections = static_cast<std::size_t>(cfg.MaxConnections);
  o.idleTimeout = std::chrono::seconds(cfg.IdleTimeoutSeconds);
  o.headerTimeout = std::chrono::seconds(cfg.HeaderTimeoutSeconds);
  o.bodyTimeout = std::chrono::seconds(cfg.BodyTimeoutSeconds);
  o.writeTimeout = std::chrono::seconds(cfg.WriteTimeoutSeconds);
  o.ownAnswers = router::corsHeaders(cfg.CorsAllowedOrigins);
  o.events = metrics::serverEvents();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any setting is read, so that it answers whatever the environment holds.
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("server %s\n", version::kText);
    return 0;
  }
  // Branches off before config::Load because the command loads its settings by itself and needs no
  // server.
  if (argc > 1 && std::string_view(argv[1]) == "provision-pocketbase")
    return runProvisionCommand(std::vector<std::string>(argv + 2, argv + argc));
  // Comes before the servers start: a POSIX thread inherits the signal mask of the thread that
  // creates it, so blocking signals later would miss threads already running.
  server::blockStopSignals();

  // The result wraps a pointer-like value, hence the two dereferences below: one for the result,
  // one for the configuration.
  const auto& loaded = config::Load();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().message().c_str());
    return 2;
  }
  const config::Config& cfg = **loaded;
  // Set before the first log line below, so that the start-up messages already have the chosen
  // format.
  if (cfg.LogFormat == "json") platform::setLogFormat(platform::LogFormat::json);

  // Filled by exactly one of the three branches below; the router gets the same type whichever
  // backend is chosen.
  repository::Repository repo;
  if (cfg.UsesPocketBase()) {
    if (cfg.UsesRelationalStorage()) {
      repo = pocketbase::RelationalRepository(cfg);
      platform::logLine("[server] " + cfg.Env + " mode: PocketBase relational storage (" +
                        cfg.PocketBaseURL + ")");
    } else {
      repo = pocketbase::Repository(cfg);
      platform::logLine("[server] " + cfg.Env + " mode: PocketBase serialized storage (" +
                        cfg.PocketBaseURL + ")");
    }
  } else {
    repo = mock::Repository(cfg);
    platform::logLine("[server] development mode: mock data source (pkg/mocks)");
  }

  if (cfg.IsProduction()) {
    if (auto warning =
            pocketbase::fixedTokenWarning(cfg.PocketBaseToken, pocketbase::WallClock::now()))
      platform::logLine("[server] warning: " + *warning);
  }
  // The mock data source is left out: the warning is for a server that answers from a real
  // PocketBase.
  if (cfg.UsesPocketBase() && !cfg.ApiRequireSession)
    platform::logWarning(
        "[server] warning: API_REQUIRE_SESSION is false: the routes without a guard "
        "answer without a session");
  // A value equal to the maximum passes silently; a larger one is reported together with the
  // length that sessions really get.
  if (cfg.SessionTTLHours > service::kMaxSessionTTL.count())
    platform::logWarning(
        "[server] warning: SESSION_TTL_HOURS=" + std::to_string(cfg.SessionTTLHours) +
        " is above one year; sessions last " + std::to_string(service::kMaxSessionTTL.count()) +
        " hours");

  std::string addr = ":" + cfg.Port;
  platform::logLine("[server] listening on " + addr + " (env=" + cfg.Env + ")");
  auto handler = router::New(cfg, repo);
  // GET /metrics on an address of its own, served beside the API until the process ends.
  std::optional<server::Server> metricsServer;
  // The optional stays empty unless metrics have their own address. It is declared in main's
  // scope, so the metrics server lives on while serve below holds this thread.
  if (cfg.MetricsOnOwnAddress()) {
    metricsServer.emplace(
        router::MetricsOnly(),
        server::Server::Options{.ioThreads = 1, .warmWorkers = 1, .maxWorkers = 4});
    // Listening comes before start and before the API is served, so an address that cannot be used
    // ends the process before it takes API requests.
    if (auto st = metricsServer->listen(cfg.MetricsListen); !st) {
      platform::logError("[server] metrics listen failed: " + st.error().message());
      return 1;
    }
    metricsServer->start();
    platform::logLine("[server] metrics on " + cfg.MetricsListen + "/metrics");
  }
  // Returns after an orderly stop or when listening fails; the status tells which.
  auto st = server::serve(addr, std::move(handler), serverOptions(cfg),
                          std::chrono::seconds(cfg.ShutdownGraceSeconds));
  if (st) {
    // Handlers cut at the end of the grace period may still be writing data files.
    mock::drainDataWrites();
    return 0;
  }
  platform::logError("[server] listen failed: " + st.error().message());
  return 1;
}
