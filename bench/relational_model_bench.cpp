// Create of a host model with 500 part records in the relational store against the in-process
// PocketBase stand-in, counting requests, beside the baseline of the same number of plain
// record creates sent through the client alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "internal/platform/context.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/relational_model_repository.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

// A description, 9 groups of 20 items, 10 blocks of 10 nodes with two base-class references
// each: 1 + 9 + 180 + 10 + 100 + 200 = 500 part records.
domain::DeviceModel model500() {
  bj::array groups;
  for (int g = 0; g < 9; ++g) {
    bj::array items;
    for (int i = 0; i < 20; ++i)
      items.push_back(bj::object{{"name", "项" + std::to_string(i)}, {"value", "1"}});
    groups.push_back(bj::object{{"name", "组" + std::to_string(g)}, {"Item", std::move(items)}});
  }
  bj::array blocks;
  for (int b = 0; b < 10; ++b) {
    bj::array nodes;
    for (int n = 0; n < 10; ++n) {
      nodes.push_back(
          bj::object{{"DefaultAliasName", bj::array{"灯", "i18n_7"}},
                     {"LoopAddr", std::to_string(n)},
                     {"BaseClassSelect", bj::object{{"BaseClass", {"Dimmer", "Switch"}}}}});
    }
    blocks.push_back(bj::object{{"class", "Light"}, {"Node", std::move(nodes)}});
  }
  domain::DeviceModel m;
  m.ModelName = std::vector<std::string>{"主机", "i18n_1"};
  m.ModelType = "host";
  m.Version = 1;
  m.Status = "active";
  m.ContentJSON = bj::object{
      {"DeviceModeInfo",
       bj::object{
           {"Description", bj::object{{"DEV_NAME", "主机"}, {"DEV_BASIC_CLASS_FILENAME", "b"}}},
           {"Common_Configuration", bj::object{{"ConfigGroup", std::move(groups)}}},
           {"DeviceObjectNodes", bj::object{{"DeviceClass", std::move(blocks)}}}}}};
  return m;
}

void BM_CreateModel500(benchmark::State& state) {
  const auto m = model500();
  platform::Context ctx;
  std::size_t requests = 0;
  for (auto _ : state) {
    // A fresh stand-in each time, so that no run pays for the records of the runs before.
    state.PauseTiming();
    auto pb = std::make_unique<support::PocketBaseStandIn>();
    pocketbase::relationalModelRepository repo(
        std::make_shared<pocketbase::Client>(pb->url(), pb->superuserToken()));
    state.ResumeTiming();
    auto stored = repo.Create(ctx, m);
    if (!stored) state.SkipWithError(stored.error().message().c_str());
    benchmark::DoNotOptimize(stored);
    state.PauseTiming();
    requests += pb->requests().size();
    pb.reset();
    state.ResumeTiming();
  }
  state.counters["requests_per_model"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CreateModel500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: 503 record creates (main record, parts, archive and one listing's worth) sent
// straight through the client.
void BM_PlainCreates503(benchmark::State& state) {
  platform::Context ctx;
  const bj::value body = bj::object{{"model_id", "m1"}, {"name", "项"}, {"seq", 0}};
  const std::string path = pocketbase::recordsPath("device_config_items");
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto pb = std::make_unique<support::PocketBaseStandIn>();
    auto client = std::make_unique<pocketbase::Client>(pb->url(), pb->superuserToken());
    state.ResumeTiming();
    for (int i = 0; i < 503; ++i) {
      auto rec = client->Do(ctx, "POST", path, body);
      if (!rec) state.SkipWithError(rec.error().message().c_str());
    }
    state.PauseTiming();
    requests += pb->requests().size();
    client.reset();
    pb.reset();
    state.ResumeTiming();
  }
  state.counters["requests_per_model"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainCreates503)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
