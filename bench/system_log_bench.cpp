// The memory-only system log: listing one page of a long log, beside a baseline run in the
// same program.
//
//   BM_ListPage            the store's List without filters: matches counted in place, only
//                          the page of 20 copied
//   BM_ListPageKeyword     the same with a keyword, which lower-cases every message it reads
//   BM_CopyAllThenPage     baseline: a copy of every entry, then filter and page
//   BM_Append              one entry appended (defaults, id, time stamp)

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "internal/domain/model_filter.h"
#include "internal/repository/mock/system_log_repository.h"

namespace {

namespace bj = platform::json::bj;

// An entry as the front end posts it: a Chinese message and a small details object.
domain::SystemLogEntry sampleEntry(int i) {
  domain::SystemLogEntry e;
  e.Level = i % 5 == 0 ? "warn" : "info";
  e.Module = "config";
  e.Group = i % 3 == 0 ? "publish" : "compile";
  e.Operation = "save";
  e.Message = (i % 10 == 0 ? "Publish finished for room type " : "编译完成，房型 ") +
              std::to_string(i % 40);
  e.Details = bj::object{{"hotelId", 1001.0}, {"roomTypeId", double(i % 40)}, {"user", "admin"}};
  e.UserName = "admin";
  e.HotelID = 1001;
  return e;
}

class Log {
 public:
  explicit Log(int entries) {
    platform::Context ctx;
    for (int i = 0; i < entries; ++i) {
      auto e = sampleEntry(i);
      (void)repo_.Create(ctx, e);
      copy_.push_back(e);
    }
  }
  mock::SystemLogRepository& repo() { return repo_; }
  const std::vector<domain::SystemLogEntry>& entries() const { return copy_; }

 private:
  mock::SystemLogRepository repo_;
  std::vector<domain::SystemLogEntry> copy_;
};

Log& log(int entries) {
  static std::map<int, std::unique_ptr<Log>> logs;
  auto& l = logs[entries];
  if (!l) l = std::make_unique<Log>(entries);
  return *l;
}

void BM_ListPage(benchmark::State& state) {
  auto& l = log(static_cast<int>(state.range(0)));
  platform::Context ctx;
  domain::SystemLogQuery q;
  q.Page = 3;
  q.PageSize = 20;
  for (auto _ : state) benchmark::DoNotOptimize(l.repo().List(ctx, q));
}

void BM_ListPageKeyword(benchmark::State& state) {
  auto& l = log(static_cast<int>(state.range(0)));
  platform::Context ctx;
  domain::SystemLogQuery q;
  q.Page = 3;
  q.PageSize = 20;
  q.Keyword = "PUBLISH";
  for (auto _ : state) benchmark::DoNotOptimize(l.repo().List(ctx, q));
}

void BM_CopyAllThenPage(benchmark::State& state) {
  auto& l = log(static_cast<int>(state.range(0)));
  domain::SystemLogQuery q;
  q.Page = 3;
  q.PageSize = 20;
  const domain::SystemLogMatcher matcher(q);
  for (auto _ : state) {
    std::vector<domain::SystemLogEntry> all = l.entries();
    std::vector<domain::SystemLogEntry> hits;
    for (auto& e : all)
      if (matcher.fieldsMatch(e) && matcher.keywordIn(e.Message)) hits.push_back(std::move(e));
    auto w = domain::pageWindow(hits.size(), q.Page, q.PageSize);
    std::vector<domain::SystemLogEntry> page(hits.begin() + w.begin, hits.begin() + w.end);
    benchmark::DoNotOptimize(page);
  }
}

void BM_Append(benchmark::State& state) {
  mock::SystemLogRepository repo;
  platform::Context ctx;
  const auto e = sampleEntry(1);
  for (auto _ : state) {
    auto copy = e;
    benchmark::DoNotOptimize(repo.Create(ctx, copy));
  }
}

BENCHMARK(BM_ListPage)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ListPageKeyword)->Arg(1000)->Arg(10000);
BENCHMARK(BM_CopyAllThenPage)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Append)->Iterations(200000);

}  // namespace
