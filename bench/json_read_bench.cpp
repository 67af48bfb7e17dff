// Reading request bodies: the device-model body made from the 1 MB reference model file, and
// the compile body of the reference room, each read into its records as the handlers do.
// Compare against a run of the same benchmark built from an earlier revision (ratios only).

#include <benchmark/benchmark.h>

#include <string>

#include "internal/domain/device_model.h"
#include "internal/domain/host_config_requests.h"
#include "internal/platform/json.h"
#include "internal/service/modelxml/json_tree.h"
#include "internal/service/modelxml/xml_reader.h"
#include "model_file.h"
#include "reference_room.h"

namespace {

namespace json = platform::json;

// The body of a model create: the model record with the file's JSON tree as its content.
const std::string& modelBody() {
  static const std::string body = [] {
    auto root = modelxml::parseXMLTree(benchmodel::makeModel(1 << 20));
    domain::DeviceModel m;
    m.ModelID = "m1";
    m.ModelName = std::vector<std::string>{"智能开关面板", "i18n_1"};
    m.ModelType = "host";
    m.Version = 3;
    m.Status = "published";
    m.ContentJSON = modelxml::ToJSON(*root).as_object();
    return *json::toText(toJson(m));
  }();
  return body;
}

// The body of a compile of the reference room.
const std::string& compileBody() {
  static const std::string body =
      "{\"configData\":" + *json::toText(toJson(benchroom::referenceRoom())) +
      ",\"context\":" + *json::toText(toJson(benchroom::referenceContext())) + "}";
  return body;
}

// A compile body of the reference room's events, scene cards and actions, the actions with
// their parameters alone: the free-form part of the compile body.
const std::string& actionParamsBody() {
  static const std::string body = [] {
    const auto room = benchroom::referenceRoom();
    std::string events;
    for (const auto& event : *room.Events) {
      events += events.empty() ? "{\"scenes\":[" : ",{\"scenes\":[";
      for (const auto& card : *event.Scenes) {
        if (&card != &event.Scenes->front()) events += ',';
        events += "{\"actions\":[";
        for (const auto& action : *card.Actions) {
          if (&action != &card.Actions->front()) events += ',';
          events += "{\"params\":" + *json::toText(*action.Params) + "}";
        }
        events += "]}";
      }
      events += "]}";
    }
    return R"({"configData":{"events":[)" + events + "]}}";
  }();
  return body;
}

template <class Record>
void decodeEach(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    Record r;
    if (!json::decodeBody(body, r)) state.SkipWithError("the body was refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

void BM_DecodeModelBody(benchmark::State& state) {
  decodeEach<domain::DeviceModel>(state, modelBody());
}
BENCHMARK(BM_DecodeModelBody)->Unit(benchmark::kMillisecond);

void BM_DecodeCompileBody(benchmark::State& state) {
  decodeEach<domain::CompileRequest>(state, compileBody());
}
BENCHMARK(BM_DecodeCompileBody)->Unit(benchmark::kMicrosecond);

void BM_DecodeActionParams(benchmark::State& state) {
  decodeEach<domain::CompileRequest>(state, actionParamsBody());
}
BENCHMARK(BM_DecodeActionParams)->Unit(benchmark::kMicrosecond);

// The same through the value of the body (the path taken when the text path gives up).
void BM_DecodeCompileBodyThroughValue(benchmark::State& state) {
  const std::string& body = compileBody();
  for (auto _ : state) {
    domain::CompileRequest r;
    json::BodyArena arena(body.size());
    if (!json::decodeText(body, r, false, arena.storage()))
      state.SkipWithError("the body was refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeCompileBodyThroughValue)->Unit(benchmark::kMicrosecond);

// The reading alone, without the records.
void BM_ParseModelBody(benchmark::State& state) {
  const std::string& body = modelBody();
  for (auto _ : state) {
    auto v = json::parse(body);
    if (!v) state.SkipWithError("the body was refused");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseModelBody)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
