// The file-backed model store: listing the condition models (what every compile and publish
// asks for) and persisting the catalogue after a change, each beside a baseline run in the
// same program.
//
//   BM_ListConditions        the store's List: matches counted in place, only the page copied
//   BM_ListCopyAllThenFilter baseline: a copy of the whole catalogue, then filter and page
//   BM_SaveAtomic            saveJSON: temporary file, flush to disk, rename
//   BM_SavePlainOverwrite    baseline: truncate and write the file in place

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "internal/domain/model_filter.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/model_repository.h"

namespace {

namespace bj = platform::json::bj;

// A model whose content is a tree of about 2 KB, as imported model files give.
domain::DeviceModel sampleModel(int i) {
  static const char* kTypes[] = {"host", "peripheral", "base_class", "condition"};
  domain::DeviceModel m;
  m.ModelName = std::vector<std::string>{"模型 " + std::to_string(i), "i18n_" + std::to_string(i)};
  m.Remark = std::vector<std::string>{"备注", ""};
  m.ModelType = kTypes[i % 4];
  m.Status = "active";
  bj::array classes;
  for (int k = 0; k < 16; ++k)
    classes.push_back(bj::object{{"@class", "Relay"}, {"@Desc", "继电器回路"}, {"@Count", "8"}});
  m.ContentJSON = bj::object{
      {"DeviceModeInfo", bj::object{{"DeviceObjectNodes", bj::object{{"DeviceClass", classes}}}}}};
  m.UsageConditions = bj::object{};
  return m;
}

class Fixture {
 public:
  explicit Fixture(int models) {
    char tmpl[] = "/tmp/modelbench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::vector<domain::DeviceModel> all;
    for (int i = 0; i < models; ++i) {
      all.push_back(sampleModel(i));
      all.back().ModelID = "m" + std::to_string(i + 1);
    }
    (void)mock::saveJSON(dir_ + "/models.json", all);
    repo_ = std::make_unique<mock::ModelRepository>(dir_);
    all_ = std::move(all);
  }
  ~Fixture() { std::filesystem::remove_all(dir_); }

  mock::ModelRepository& repo() { return *repo_; }
  const std::vector<domain::DeviceModel>& all() const { return all_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<mock::ModelRepository> repo_;
  std::vector<domain::DeviceModel> all_;
};

domain::ModelFilter conditionPage() {
  domain::ModelFilter f;
  f.Type = "condition";
  f.Page = 1;
  f.PageSize = 200;
  return f;
}

void BM_ListConditions(benchmark::State& state) {
  Fixture fx(static_cast<int>(state.range(0)));
  platform::Context ctx;
  auto filter = conditionPage();
  for (auto _ : state) {
    auto page = fx.repo().List(ctx, filter);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListConditions)->Arg(100)->Arg(1000);

void BM_ListCopyAllThenFilter(benchmark::State& state) {
  Fixture fx(static_cast<int>(state.range(0)));
  auto filter = conditionPage();
  for (auto _ : state) {
    std::vector<domain::DeviceModel> snapshot = fx.all();
    domain::ModelMatcher matches(filter);
    std::vector<domain::DeviceModel> hits;
    for (auto& m : snapshot)
      if (matches(m)) hits.push_back(std::move(m));
    auto w = domain::pageWindow(hits.size(), filter.Page, filter.PageSize);
    std::vector<domain::DeviceModel> page(hits.begin() + w.begin, hits.begin() + w.end);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListCopyAllThenFilter)->Arg(100)->Arg(1000);

void BM_SaveAtomic(benchmark::State& state) {
  Fixture fx(static_cast<int>(state.range(0)));
  const std::string path = fx.dir() + "/out.json";
  for (auto _ : state) {
    auto st = mock::saveJSON(path, fx.all());
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_SaveAtomic)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SavePlainOverwrite(benchmark::State& state) {
  Fixture fx(static_cast<int>(state.range(0)));
  const std::string path = fx.dir() + "/out.json";
  for (auto _ : state) {
    std::string text;
    (void)platform::json::write(text, platform::json::toValue(fx.all()));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    ::close(fd);
  }
}
BENCHMARK(BM_SavePlainOverwrite)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
