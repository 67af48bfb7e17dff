// The cost of issuing and taking a captcha, with the store empty and with it holding as many
// captchas as the development limit allows (every operation scans them for expired ones).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "internal/repository/mock/captcha_store.h"
#include "internal/repository/pocketbase/captcha_store.h"
#include "internal/service/captcha_service.h"

namespace {

constexpr std::int64_t kLimit = 500;

// Fills `store` with `held` captchas that do not expire during the run.
void fill(repository::CaptchaStore& store, std::int64_t held) {
  const platform::Time later = platform::Time::now().add(std::chrono::hours(1));
  for (std::int64_t i = 0; i < held; ++i)
    (void)store.Save(platform::Context(), {"held-" + std::to_string(i), "ABCD", "", later});
}

// Store operations only: save one captcha and take it again.
template <class Store>
void BM_StoreSaveTake(benchmark::State& state) {
  // Room for the one in flight.
  auto store = std::make_unique<Store>(std::max(kLimit, state.range(0)) + 1);
  fill(*store, state.range(0));
  platform::Context ctx;
  domain::Captcha c{"in-flight", "ABCD", "", platform::Time::now().add(std::chrono::hours(1))};
  for (auto _ : state) {
    (void)store->Save(ctx, c);
    benchmark::DoNotOptimize(store->GetAndDelete(ctx, c.ID));
  }
}
BENCHMARK(BM_StoreSaveTake<mock::CaptchaStore>)->Arg(0)->Arg(kLimit);
BENCHMARK(BM_StoreSaveTake<pocketbase::captchaStore>)->Arg(0)->Arg(100)->Arg(kLimit)->Arg(30000);

// The whole issue: code, identifier, picture and save, then the take of a login.
void BM_GenerateAndTake(benchmark::State& state) {
  auto store = std::make_shared<mock::CaptchaStore>(kLimit + 1);
  fill(*store, state.range(0));
  service::CaptchaService svc(store, std::chrono::minutes(2));
  platform::Context ctx;
  for (auto _ : state) {
    auto c = svc.Generate(ctx);
    benchmark::DoNotOptimize(store->GetAndDelete(ctx, c->ID));
  }
}
BENCHMARK(BM_GenerateAndTake)->Arg(0)->Arg(kLimit);

}  // namespace

BENCHMARK_MAIN();
