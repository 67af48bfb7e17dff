// Requests of the shared PocketBase client against the in-process stand-in: reading one record
// over a kept-alive connection, beside the baseline of a new connection for every request, and
// a 450-record listing walked by ListAll; also eight threads sharing one client.

#include <benchmark/benchmark.h>

#include <string>

#include "internal/platform/context.h"
#include "internal/repository/pocketbase/client.h"
#include "support/pocketbase_stand_in.h"

namespace {

support::PocketBaseStandIn& standIn() {
  static support::PocketBaseStandIn pb;
  return pb;
}

const std::string& seededId() {
  static const std::string id = [] {
    auto rec = standIn().seed("model_groups", {{"name", "照明设备"}, {"sort_order", 1}});
    for (int i = 0; i < 450; ++i) standIn().seed("terms", {{"n", i}, {"cn", "词条"}});
    return std::string(rec["id"].as_string());
  }();
  return id;
}

void BM_GetSharedClient(benchmark::State& state) {
  static pocketbase::Client client(standIn().url(), standIn().superuserToken());
  const std::string path = pocketbase::recordPath("model_groups", seededId());
  platform::Context ctx;
  for (auto _ : state) {
    auto rec = client.Do(ctx, "GET", path);
    if (!rec) state.SkipWithError(rec.error().message().c_str());
    benchmark::DoNotOptimize(rec);
  }
  standIn().clearRequests();
}
BENCHMARK(BM_GetSharedClient)->UseRealTime();
BENCHMARK(BM_GetSharedClient)->Threads(8)->UseRealTime();

// Baseline: a client (and so a connection) per request.
void BM_GetNewConnectionEach(benchmark::State& state) {
  const std::string path = pocketbase::recordPath("model_groups", seededId());
  platform::Context ctx;
  for (auto _ : state) {
    pocketbase::Client client(standIn().url(), standIn().superuserToken());
    auto rec = client.Do(ctx, "GET", path);
    if (!rec) state.SkipWithError(rec.error().message().c_str());
    benchmark::DoNotOptimize(rec);
  }
  standIn().clearRequests();
}
BENCHMARK(BM_GetNewConnectionEach)->UseRealTime();

void BM_ListAll450(benchmark::State& state) {
  static pocketbase::Client client(standIn().url(), standIn().superuserToken());
  seededId();
  platform::Context ctx;
  for (auto _ : state) {
    auto all = client.ListAll(ctx, "terms", "n >= 0");
    if (!all || all->size() != 450) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(all);
  }
  standIn().clearRequests();
}
BENCHMARK(BM_ListAll450)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
