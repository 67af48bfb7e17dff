// The import's match step beside its prepare step on one model file: 500 distinct Chinese
// texts, all held (with English) by a dictionary of 20,000 terms, translation off. Match
// extracts the fields, looks the texts up in one call, and writes the anchored document;
// prepare parses, types and extracts. Compare the ratio of the two, not the absolute times.
//
//   BM_Prepare          ModelImportService::Prepare
//   BM_Match            ModelImportService::Match
//   BM_MatchFirstImport Match of the same file when none of its texts is held yet: 500 terms
//                       created, each create rewriting "terms.json" of 20,000 terms (one run,
//                       on a fresh store)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "import_model.h"
#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/term_repository.h"
#include "internal/service/model_import_service.h"

namespace {

constexpr int kTexts = 500;
constexpr int kTerms = 20000;

class Fixture {
 public:
  // A dictionary of kTerms texts starting at text `first`.
  explicit Fixture(int first = 0) {
    char tmpl[] = "/tmp/importbench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::vector<domain::Term> terms;
    terms.reserve(kTerms);
    for (int i = 0; i < kTerms; ++i) {
      domain::Term t;
      t.TermID = "t";
      t.TermID += std::to_string(i + 1);
      t.Anchor = "i18n_";
      t.Anchor += std::to_string(i + 101);
      t.Domain = "model";
      t.ZhCN = benchimport::text(first + i);
      t.EnUS = "Loop ";
      t.EnUS += std::to_string(i);
      terms.push_back(std::move(t));
    }
    (void)mock::saveJSON(dir_ + "/terms.json", terms);
    (void)mock::saveJSON(dir_ + "/models.json", std::vector<domain::DeviceModel>{});
    termService_ =
        std::make_unique<service::TermService>(std::make_shared<mock::TermRepository>(dir_));
    imports_ = std::make_unique<service::ModelImportService>(
        std::make_shared<mock::ModelRepository>(dir_), *termService_, translator_);
  }
  ~Fixture() { std::filesystem::remove_all(dir_); }

  const service::ModelImportService& imports() const { return *imports_; }

 private:
  std::string dir_;
  service::TranslateService translator_{service::TranslateSettings{}};
  std::unique_ptr<service::TermService> termService_;
  std::unique_ptr<service::ModelImportService> imports_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const std::string& xml() {
  static const std::string x = benchimport::modelXML(kTexts);
  return x;
}

void BM_Prepare(benchmark::State& state) {
  for (auto _ : state) {
    auto p = fixture().imports().Prepare(xml());
    if (!p || p->FieldCount != kTexts) return state.SkipWithError("prepare failed");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMicrosecond);

void BM_Match(benchmark::State& state) {
  platform::Context ctx;
  for (auto _ : state) {
    auto m = fixture().imports().Match(ctx, xml());
    if (!m || m->Matched != kTexts || m->Created != 0) return state.SkipWithError("match failed");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_Match)->Unit(benchmark::kMicrosecond);

void BM_MatchFirstImport(benchmark::State& state) {
  platform::Context ctx;
  for (auto _ : state) {
    state.PauseTiming();
    Fixture fresh(kTexts);
    state.ResumeTiming();
    auto m = fresh.imports().Match(ctx, xml());
    if (!m || m->Created != kTexts) return state.SkipWithError("match failed");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_MatchFirstImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
