/*
 * Turns the server's event callbacks into gauge and counter updates. The constructor registers the
 * families and keeps hold of their series, so a callback only touches one that is already
 * resolved. Refusals go on to the counters of the request metrics, and callers of serverEvents
 * share a single instance.
 */
#include "internal/metrics/server_events.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>

#include <array>

#include "internal/metrics/registry.h"
#include "internal/metrics/request_metrics.h"

namespace metrics {

namespace {

class ServerMetrics : public server::Events {
 public:
  ServerMetrics()
      : open_(prometheus::BuildGauge()
                  .Name("http_open_connections")
                  .Help("Open client connections.")
                  .Register(registry())
                  .Add({})),
        evicted_(prometheus::BuildCounter()
                     .Name("http_connection_evictions_total")
                     .Help("Idle connections ended at the connection cap to make room.")
                     .Register(registry())
                     .Add({})),
        rejected_(prometheus::BuildCounter()
                      .Name("http_connections_rejected_total")
                      .Help("New connections closed at once at the cap, none being idle.")
                      .Register(registry())
                      .Add({})) {
    auto& timeouts = prometheus::BuildCounter()
                         .Name("http_connection_timeouts_total")
                         .Help("Connections ended by a time-out, by what they waited for.")
                         .Register(registry());
    // The order must match the values of server::Wait, since connectionTimedOut uses that value as
    // the index into timeouts_.
    const char* names[] = {"idle", "header", "body", "write", "drain"};
    for (std::size_t i = 0; i < timeouts_.size(); ++i)
      timeouts_[i] = &timeouts.Add({{"wait", names[i]}});
  }

  void connectionOpened() override { open_.Increment(); }
  // Balances connectionOpened: the gauge is right only if each opened connection is reported
  // closed exactly once.
  void connectionClosed() override { open_.Decrement(); }
  void connectionEvicted() override { evicted_.Increment(); }
  void connectionRejected() override { rejected_.Increment(); }
  void connectionTimedOut(server::Wait w) override {
    timeouts_[static_cast<std::size_t>(w)]->Increment();
  }
  // The qualified name picks the free function; unqualified, the call would find this member and
  // recurse.
  void requestRefused(int status) override { metrics::requestRefused(status); }

 private:
  prometheus::Gauge& open_;
  prometheus::Counter& evicted_;
  prometheus::Counter& rejected_;
  std::array<prometheus::Counter*, 5> timeouts_{};
};

}  // namespace

std::shared_ptr<server::Events> serverEvents() {
  // The static keeps its own reference, so the object lives until exit even when callers drop
  // theirs.
  static const std::shared_ptr<server::Events> events = std::make_shared<ServerMetrics>();
  return events;
}

}  // namespace metrics
