// Load of a running server's compile and publish routes with the reference room, beside the
// same compile in this process. The server's CPU time is read from /proc/<pid>/stat before
// and after each run, so each figure is per request as the server spends it.
//
//   bench_compile_http_load <server pid> <port> [seconds per run] [many connections]
//
// Runs, in this order: the compile in process (Build and answer text, this thread's CPU time);
// compiles over one connection; compiles over `many` connections (default 16); publishes over
// one connection (the room is cleared every 32 publishes, outside the timing). Prints one line
// per run and the ratios the figures are quoted as.

#include <time.h>
#include <memory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_connection.h"
#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/compile/build.h"
#include "reference_room.h"

namespace {

using benchhttp::Connection;
using benchhttp::processCpuSeconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kRoomPath = "/api/hotels/1/room-types/2/config";
constexpr int kPublishesKept = 32;

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
  double seconds = 0;    // wall time
  double serverCpu = 0;  // server CPU seconds
  std::int64_t count = 0;
};

Run compileOverHttp(int pid, int port, int connections, double seconds) {
  const std::string body = benchroom::roomBody(false, benchroom::referenceRoom().Version);
  const std::string path = std::string(kRoomPath) + "/compile";
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Connection>> links;
  for (int i = 0; i < connections; ++i) links.push_back(std::make_unique<Connection>(port));
  // One exchange on each connection first, so that no run counts connection set-up.
  for (auto& link : links) link->exchange("POST", path, body);

  double cpu0 = processCpuSeconds(pid);
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (auto& link : links) {
    threads.emplace_back([&, c = link.get()] {
      while (!stop.load(std::memory_order_relaxed)) {
        auto [status, answer] = c->exchange("POST", path, body);
        if (status != 200) throw std::runtime_error("compile answered " + std::to_string(status));
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.serverCpu = processCpuSeconds(pid) - cpu0;
  run.count = done;
  return run;
}

std::int64_t versionOf(const std::string& answer) {
  std::size_t at = answer.find("\"version\":");
  return at == std::string::npos ? 0 : std::strtoll(answer.c_str() + at + 10, nullptr, 10);
}

Run publishOverHttp(int pid, int port, double seconds) {
  Connection link(port);
  const std::string room = std::string(kRoomPath);
  auto current = [&] {
    auto [status, answer] = link.exchange("GET", room, "");
    if (status != 200) throw std::runtime_error("load answered " + std::to_string(status));
    return versionOf(answer);
  };
  link.exchange("DELETE", room, "");
  std::int64_t base = current(), version = base;
  Run run;
  auto stopAt = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < stopAt) {
    if (version - base == kPublishesKept) {
      link.exchange("DELETE", room, "");
      base = version = current();
    }
    const std::string body = benchroom::roomBody(true, version);
    double cpu0 = processCpuSeconds(pid);
    auto t0 = Clock::now();
    auto [status, answer] = link.exchange("POST", room + "/publish", body);
    run.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    run.serverCpu += processCpuSeconds(pid) - cpu0;
    if (status != 200) throw std::runtime_error("publish answered " + std::to_string(status));
    version = versionOf(answer);
    ++run.count;
  }
  return run;
}

double compileInProcess(double seconds) {
  const auto config = std::make_shared<const domain::ConfigData>(benchroom::referenceRoom());
  const domain::CompileContext context = benchroom::referenceContext();
  std::int64_t count = 0;
  double cpu0 = threadCpuSeconds();
  auto stopAt = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < stopAt) {
    const compile::Image image = compile::Build(config, context, platform::Time::now());
    std::string text;
    compile::appendAnswerJson(text, image);
    ++count;
  }
  return (threadCpuSeconds() - cpu0) / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <server pid> <port> [seconds] [connections]\n", argv[0]);
    return 2;
  }
  const int pid = std::atoi(argv[1]);
  const int port = std::atoi(argv[2]);
  const double seconds = argc > 3 ? std::atof(argv[3]) : 5;
  const int many = argc > 4 ? std::atoi(argv[4]) : 16;
  try {
    double inProcess = compileInProcess(seconds);
    Run one = compileOverHttp(pid, port, 1, seconds);
    Run lots = compileOverHttp(pid, port, many, seconds);
    Run publish = publishOverHttp(pid, port, seconds);

    auto perReq = [](double total, std::int64_t n) { return total / static_cast<double>(n) * 1e3; };
    double oneCpu = perReq(one.serverCpu, one.count), oneWall = perReq(one.seconds, one.count);
    double oneRate = static_cast<double>(one.count) / one.seconds;
    double lotsRate = static_cast<double>(lots.count) / lots.seconds;
    double pubCpu = perReq(publish.serverCpu, publish.count);
    double pubWall = perReq(publish.seconds, publish.count);
    std::printf(
        "in process %.3f ms CPU | compile/1 conn %.3f ms server CPU, %.3f ms wall, %.0f/s | "
        "compile/%d conn %.0f/s, %.3f ms server CPU | publish %.3f ms server CPU, %.3f ms wall\n",
        inProcess * 1e3, oneCpu, oneWall, oneRate, many, lotsRate,
        perReq(lots.serverCpu, lots.count), pubCpu, pubWall);
    std::printf(
        "ratios: server CPU / in process %.2f | %d conn / 1 conn throughput %.2f | "
        "publish / compile: server CPU %.2f, wall %.2f\n",
        oneCpu / (inProcess * 1e3), many, lotsRate / oneRate, pubCpu / oneCpu, pubWall / oneWall);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_compile_http_load: %s\n", e.what());
    return 1;
  }
  return 0;
}
