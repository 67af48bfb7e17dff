/*
 * Records service timings and counts in the shared registry. Whichever recording function runs
 * first builds the Families object and thereby registers the whole group. Instruments without
 * labels are kept as finished series, while those with an outcome are kept as families and
 * resolved on each call.
 */
#include "internal/metrics/service_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>

#include <string>

#include "internal/metrics/registry.h"

namespace metrics {

namespace {

struct Families {
  // Adding the empty label set makes the single series at once, so it is exposed with a count of
  // zero before the first compile.
  prometheus::Histogram& compile =
      prometheus::BuildHistogram()
          .Name("room_config_compile_duration_seconds")
          .Help("Compiles of a room configuration for the compile endpoint.")
          .Register(registry())
          .Add({}, durationBuckets());
  prometheus::Family<prometheus::Histogram>& publish =
      prometheus::BuildHistogram()
          .Name("room_config_publish_duration_seconds")
          .Help("Publishes of a room configuration, from taking the lock to its release.")
          .Register(registry());
  prometheus::Counter& issued = prometheus::BuildCounter()
                                    .Name("captchas_issued_total")
                                    .Help("Captchas made and stored.")
                                    .Register(registry())
                                    .Add({});
  prometheus::Family<prometheus::Counter>& taken =
      prometheus::BuildCounter()
          .Name("captchas_taken_total")
          .Help("Captchas taken by a login, by outcome.")
          .Register(registry());
  prometheus::Counter& throttled = prometheus::BuildCounter()
                                       .Name("logins_throttled_total")
                                       .Help("Logins refused by the login throttle.")
                                       .Register(registry())
                                       .Add({});
};

Families& families() {
  static Families f;
  return f;
}

}  // namespace

void compileDuration(std::chrono::nanoseconds took) {
  // The histogram works in seconds: 3 ms becomes 0.003 and falls into the bucket up to 0.005.
  families().compile.Observe(seconds(took));
}

void publishDuration(bool published, std::chrono::nanoseconds took) {
  // Add returns the existing series when the labels are already known, so the buckets take effect
  // only the first time an outcome is seen.
  families()
      .publish.Add({{"outcome", published ? "published" : "failed"}}, durationBuckets())
      .Observe(seconds(took));
}

void captchaIssued() {
  families().issued.Increment();
}

void captchaTaken(std::string_view outcome) {
  // The label is taken as given and each distinct value makes a lasting series, so callers must
  // keep to a small fixed set.
  families().taken.Add({{"outcome", std::string(outcome)}}).Increment();
}

void loginThrottled() {
  families().throttled.Increment();
}

}  // namespace metrics
