// Publish of the reference room through HostConfigService on the development stores (lock,
// load, execution-mode codes, compile, MD5, name, store, snapshot with the configuration
// digest, release), beside the compile alone in the same program.
//
//   BM_CompileAlone          the compile step of a publish: Build and the image's MD5
//   BM_CompileAnswer         the compile endpoint's service call: codes, Build, answer; with the
//                            room's devices cut to the first argument, the catalogue holding the
//                            second argument's number of other condition models after the
//                            room's, and the room's condition model looked up in the store's
//                            index (third argument 0) or found by listing the first 200
//                            condition models (1), as before the index

//   BM_Publish               the whole publish
//   BM_PublishWithoutContext breakdown: the publish without compiling (store work only)

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <memory>

#include <filesystem>
#include <fstream>

#include "internal/platform/clock.h"
#include "internal/platform/crypto.h"
#include "internal/repository/mock/host_config_repository.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/service/compile/build.h"
#include "internal/service/host_config_service.h"
#include "reference_room.h"

namespace {

constexpr std::int64_t kSeedVersion = 12;
// Publishes kept before the room is cleared again (outside the timing), so that the history
// of snapshots does not grow without bound during a run.
constexpr int kHistoryKept = 32;

// A data directory of its own: the seed configuration and one condition model, followed by
// `others` condition models of other names.
class DataDir {
 public:
  explicit DataDir(int others = 0) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "publishbench-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
    std::ofstream(path_ + "/config.json") << R"({"version":)" << kSeedVersion << "}";
    std::ofstream models(path_ + "/models.json");
    models << R"([{"modelId":"m4","modelName":["标准客房条件",""],"modelType":"condition",)"
              R"("contentJson":{"ConfigConcitons":{"ExecludeMode":{"Conction":{"@DataRange":)"
              R"("0 正常,1 睡眠,2 离家"}}}}})";
    for (int i = 0; i < others; ++i)
      models << R"(,{"modelId":"o)" << i << R"(","modelName":["其他条件)" << i
             << R"(",""],"modelType":"condition","contentJson":{"ConfigConcitons":)"
                R"({"ExecludeMode":{"Conction":{"@DataRange":"0 甲,1 乙,2 丙"}}}}})";
    models << "]";
  }
  ~DataDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The reference room naming the condition model, at the seed version.
domain::ConfigData room() {
  domain::ConfigData config = benchroom::referenceRoom();
  (*config.Devices)[0].ConditionModel = "标准客房条件";
  config.Version = kSeedVersion;
  return config;
}

domain::PersistPayload payloadOf(const domain::ConfigData& c, std::int64_t version) {
  return domain::PersistPayload{version, c.Devices, c.Events, c.CustomGroups, c.CustomAliasTerms};
}

void BM_CompileAlone(benchmark::State& state) {
  const auto config = std::make_shared<const domain::ConfigData>(room());
  const domain::CompileContext context = benchroom::referenceContext();
  for (auto _ : state) {
    compile::Image image = compile::Build(config, context, platform::Time::now());
    std::string md5 = platform::crypto::md5Hex(image.bytes);
    benchmark::DoNotOptimize(md5);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_CompileAlone)->Unit(benchmark::kMicrosecond);

// The development model store with the condition model found the way it was before the store
// kept an index: by listing the first 200 condition models.
class ListingModels : public mock::ModelRepository {
 public:
  using mock::ModelRepository::ModelRepository;
  platform::Result<std::optional<domain::DeviceModel>> FindConditionModel(
      const platform::Context& ctx, const std::string& name) override {
    return repository::ModelRepository::FindConditionModel(ctx, name);
  }
};

void BM_CompileAnswer(benchmark::State& state) {
  DataDir dir(static_cast<int>(state.range(1)));
  std::shared_ptr<repository::ModelRepository> models =
      state.range(2) != 0 ? std::make_shared<ListingModels>(dir.path())
                          : std::make_shared<mock::ModelRepository>(dir.path());
  service::HostConfigService svc(std::make_shared<mock::HostConfigRepository>(dir.path()), models);
  domain::ConfigData sized = room();
  sized.Devices->resize(static_cast<std::size_t>(state.range(0)));
  const auto config = std::make_shared<const domain::ConfigData>(std::move(sized));
  const platform::Context ctx;
  // The store reads its file on first use: not part of a compile.
  benchmark::DoNotOptimize(svc.Compile(ctx, config, benchroom::referenceContext()));
  for (auto _ : state) {
    compile::Image image = svc.Compile(ctx, config, benchroom::referenceContext());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_CompileAnswer)
    ->Unit(benchmark::kMicrosecond)
    ->ArgsProduct({{3, benchroom::kDevices}, {0, 50000}, {0, 1}});

void publishLoop(benchmark::State& state, bool withContext) {
  DataDir dir;
  auto store = std::make_shared<mock::HostConfigRepository>(dir.path());
  service::HostConfigService svc(store, std::make_shared<mock::ModelRepository>(dir.path()));
  const domain::ConfigData config = room();
  const platform::Context ctx;
  std::int64_t version = kSeedVersion;
  for (auto _ : state) {
    state.PauseTiming();
    if (version - kSeedVersion == kHistoryKept) {
      (void)store->ClearConfig(ctx, 1, 2);
      version = kSeedVersion;
    }
    // What the handler hands over: a decoded payload and context, moved in.
    domain::PersistPayload payload = payloadOf(config, version);
    std::optional<domain::CompileContext> context;
    if (withContext) context = benchroom::referenceContext();
    state.ResumeTiming();

    auto result =
        svc.PublishStored(ctx, 1, 2, std::move(payload), std::move(context), "基准", "张三");
    if (!result) {
      state.SkipWithError(result.error().message().c_str());
      return;
    }
    version = result->Stored.Config->Version;
    benchmark::DoNotOptimize(result);
  }
}

void BM_Publish(benchmark::State& state) {
  publishLoop(state, true);
}
BENCHMARK(BM_Publish)->Unit(benchmark::kMicrosecond);

void BM_PublishWithoutContext(benchmark::State& state) {
  publishLoop(state, false);
}
BENCHMARK(BM_PublishWithoutContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
