// The PocketBase requests of the import's term matching and of the whole-domain term sync,
// against the stand-in of the tests with 1 ms added to every answer: a model file of 500
// distinct texts matched against a dictionary of 20,000 terms (every text held, translation
// off), and the sync of those 20,000 terms for a client that holds none of them. Each reports
// its wall time, the requests it sent and a digest of its answer (equal digests: equal
// answers), so that two builds can be set side by side (scripts/bench_pocketbase_paths.sh).
//
//   BM_ImportMatch  ModelImportService::Match of the 500-text file
//   BM_TermSync     TermService::ListSince of the 20,000-term domain

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "import_model.h"
#include "internal/repository/pocketbase/client.h"
#include "internal/repository/pocketbase/model_repository.h"
#include "internal/repository/pocketbase/term_repository.h"
#include "internal/service/model_import_service.h"
#include "internal/service/term_service.h"
#include "internal/service/translate_service.h"
#include "support/pocketbase_stand_in.h"

namespace {

constexpr int kTexts = 500;
constexpr int kTerms = 20000;
constexpr std::chrono::milliseconds kLatency{1};

// FNV-1a over the texts fed to it, kept to 32 bits so that a counter holds it exactly.
struct Digest {
  std::uint32_t h = 2166136261u;
  void add(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    h = (h ^ 0xFF) * 16777619u;  // a separator no UTF-8 text holds
  }
};

class Fixture {
 public:
  Fixture() {
    for (int i = 0; i < kTerms; ++i) {
      pb_.seed("i18n_terms", {{"anchor", "i18n_" + std::to_string(i + 101)},
                              {"domain", "model"},
                              {"zh_cn", benchimport::text(i)},
                              {"en_us", "Loop " + std::to_string(i)}});
    }
    pb_.seed("i18n_sync_state", {{"domain", "model"}, {"version", kTerms}});
    pb_.setDelay(kLatency);
    auto client = std::make_shared<pocketbase::Client>(pb_.url(), pb_.superuserToken());
    terms_ = std::make_unique<service::TermService>(
        std::make_shared<pocketbase::termRepository>(client));
    imports_ = std::make_unique<service::ModelImportService>(
        std::make_shared<pocketbase::modelRepository>(client), *terms_, translator_);
  }

  support::PocketBaseStandIn& standIn() { return pb_; }
  const service::TermService& terms() const { return *terms_; }
  const service::ModelImportService& imports() const { return *imports_; }

 private:
  support::PocketBaseStandIn pb_;
  service::TranslateService translator_{service::TranslateSettings{}};
  std::unique_ptr<service::TermService> terms_;
  std::unique_ptr<service::ModelImportService> imports_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Runs `op` once per iteration and reports the requests it sent and the digest it returned.
template <class Op>
void measure(benchmark::State& state, Op op) {
  auto& pb = fixture().standIn();
  pb.clearRequests();
  std::size_t requests = 0;
  std::uint32_t digest = 0;
  for (auto _ : state) {
    auto d = op();
    if (!d) return state.SkipWithError("the answer is not the one expected");
    digest = *d;
    state.PauseTiming();
    requests += pb.requests().size();
    pb.clearRequests();
    state.ResumeTiming();
  }
  state.counters["requests"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations());
  state.counters["digest"] = digest;
}

void BM_ImportMatch(benchmark::State& state) {
  const std::string xml = benchimport::modelXML(kTexts);
  platform::Context ctx;
  measure(state, [&]() -> std::optional<std::uint32_t> {
    auto m = fixture().imports().Match(ctx, xml);
    if (!m || m->Matched != kTexts || m->Created != 0) return std::nullopt;
    Digest d;
    for (const auto& mapping : m->Mappings) {
      d.add(mapping.Path);
      d.add(mapping.Anchor);
    }
    d.add(m->XML);
    return d.h;
  });
}
BENCHMARK(BM_ImportMatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TermSync(benchmark::State& state) {
  platform::Context ctx;
  measure(state, [&]() -> std::optional<std::uint32_t> {
    auto sync = fixture().terms().ListSince(ctx, "model", 0);
    if (!sync || sync->Unchanged || !sync->Items || sync->Items->size() != kTerms)
      return std::nullopt;
    Digest d;
    d.add(std::to_string(sync->Version));
    domain::Term scratch;
    for (std::size_t at = 0; const domain::Term* t = sync->Items->next(at, scratch);) {
      d.add(t->TermID);
      d.add(t->ZhCN);
      d.add(t->EnUS);
    }
    return d.h;
  });
}
BENCHMARK(BM_TermSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
