/*
 * Records how long store operations take, how they end and how many changes a write carries. The
 * families are registered together on first use, and each series is looked up by its labels at the
 * moment of recording. No set-up call is needed, and a series appears only after its first event.
 */
#include "internal/metrics/store_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/histogram.h>

#include <string>

#include "internal/metrics/registry.h"

namespace metrics {

namespace {

struct Families {
  prometheus::Family<prometheus::Histogram>& pbDuration =
      prometheus::BuildHistogram()
          .Name("pocketbase_request_duration_seconds")
          .Help("PocketBase requests, by collection: time to the whole answer.")
          .Register(registry());
  prometheus::Family<prometheus::Counter>& pbFailures =
      prometheus::BuildCounter()
          .Name("pocketbase_request_failures_total")
          .Help("PocketBase requests answered 400 or above, or not answered (status \"none\").")
          .Register(registry());
  prometheus::Family<prometheus::Counter>& renewals =
      prometheus::BuildCounter()
          .Name("pocketbase_token_renewals_total")
          .Help("Superuser logins made to obtain or replace the PocketBase token.")
          .Register(registry());
  prometheus::Family<prometheus::Histogram>& writeDuration =
      prometheus::BuildHistogram()
          .Name("data_file_write_duration_seconds")
          .Help("Atomic replacements of a development data file, flushed to disk.")
          .Register(registry());
  prometheus::Family<prometheus::Histogram>& groupSize =
      prometheus::BuildHistogram()
          .Name("data_file_write_group_size")
          .Help("Changes written together by one write of a development data file.")
          .Register(registry());
};

Families& families() {
  static Families f;
  return f;
}

}  // namespace

void pocketbaseRequest(std::string_view collection, int status, std::chrono::nanoseconds took) {
  Families& f = families();
  // Labels hold strings, so the view is copied once here and used for both families.
  const std::string c(collection);
  // Observed for failed and unanswered requests too; the histogram has no status label to tell
  // them apart.
  f.pbDuration.Add({{"collection", c}}, durationBuckets()).Observe(seconds(took));
  // A 304 is no failure; a 404 is counted under "404", and 0, meaning no answer, under "none".
  if (status == 0 || status >= 400)
    f.pbFailures.Add({{"collection", c}, {"status", status == 0 ? "none" : std::to_string(status)}})
        .Increment();
}

void pocketbaseTokenRenewal(bool renewed) {
  families().renewals.Add({{"outcome", renewed ? "renewed" : "failed"}}).Increment();
}

void dataFileWrite(std::string_view file, bool written, std::chrono::nanoseconds took) {
  // The outcome is a label, so the times of failed writes do not mix with those of completed ones.
  families()
      .writeDuration
      .Add({{"file", std::string(file)}, {"outcome", written ? "written" : "failed"}},
           durationBuckets())
      .Observe(seconds(took));
}

void dataFileWriteGroup(std::string_view file, std::size_t changes) {
  // These bounds are counts, not seconds: a write of 5 changes falls into the bucket up to 8, one
  // of 200 only into +Inf.
  static const std::vector<double> bounds{1, 2, 4, 8, 16, 32, 64, 128};
  families()
      .groupSize.Add({{"file", std::string(file)}}, bounds)
      .Observe(static_cast<double>(changes));
}

}  // namespace metrics
