// One long answer of a running server beside nginx sending the same bytes as a static file,
// both over one keep-alive connection on loopback, in alternating runs.
//
//   bench_long_answer_load <server pid> <server port> <path> <nginx port> <static path>
//                          [seconds per run] [rounds]
//   bench_long_answer_load publish <server port> <count>
//   bench_long_answer_load logs <server port> <count>
//
// The first form checks that both answer the same bytes, then prints per round the wall time
// per answer of each and their ratio, and the server's CPU time per answer. The second
// publishes the reference room `count` times (hotel 1, room type 2), for a long history. The
// third appends `count` system-log entries with details, each with its own log time, so that
// servers given the same entries answer the same bytes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "http_connection.h"
#include "reference_room.h"

namespace {

using benchhttp::Connection;
using Clock = std::chrono::steady_clock;

struct Run {
  double wall = 0;  // seconds per answer
  double cpu = 0;   // server CPU seconds per answer (0 when not measured)
};

Run repeat(int port, const std::string& path, double seconds, int pid) {
  Connection link(port);
  link.exchange("GET", path, "");  // no run counts connection set-up
  const double cpu0 = pid > 0 ? benchhttp::processCpuSeconds(pid) : 0;
  const auto t0 = Clock::now();
  const auto stopAt = t0 + std::chrono::duration<double>(seconds);
  long count = 0;
  do {
    if (link.exchange("GET", path, "").first != 200) throw std::runtime_error(path + " failed");
    ++count;
  } while (Clock::now() < stopAt);
  Run run;
  run.wall = std::chrono::duration<double>(Clock::now() - t0).count() / count;
  if (pid > 0) run.cpu = (benchhttp::processCpuSeconds(pid) - cpu0) / count;
  return run;
}

int publish(int port, int count) {
  Connection link(port);
  const std::string room = "/api/hotels/1/room-types/2/config";
  link.exchange("DELETE", room, "");
  auto [status, answer] = link.exchange("GET", room, "");
  std::size_t at = answer.find("\"version\":");
  std::int64_t version = at == std::string::npos ? 0 : std::atoll(answer.c_str() + at + 10);
  for (int i = 0; i < count; ++i, ++version) {
    auto [st, body] = link.exchange("POST", room + "/publish", benchroom::roomBody(true, version));
    if (st != 200) throw std::runtime_error("publish answered " + std::to_string(st));
  }
  return 0;
}

int appendLogs(int port, int count) {
  Connection link(port);
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const std::string body =
        R"({"level":"info","module":"config","group":"hotel-1","operation":"publish",)"
        R"("message":"发布客房配置 \"标准间\" 第)" +
        n + R"(次 <v2>","details":{"roomTypeId":2,"versionNo":)" + n +
        R"(,"devices":["主机","面板"],"changed":{"loops":12,"scenes":3}},)"
        R"("userName":"admin","hotelId":1,"source":"web",)"
        R"("logTime":"2024-03-18T09:)" +
        std::to_string(10 + i / 3600 % 50) + ":" + std::to_string(10 + i / 60 % 50) + "." +
        std::to_string(i % 1000) + R"(+08:00"})";
    auto [status, answer] = link.exchange("POST", "/api/system-logs", body);
    if (status != 200) throw std::runtime_error("log append answered " + std::to_string(status));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "publish")
      return publish(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "logs")
      return appendLogs(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc < 6) {
      std::fprintf(stderr,
                   "usage: %s <server pid> <server port> <path> <nginx port> <static path> "
                   "[seconds] [rounds]\n       %s publish <server port> <count>\n"
                   "       %s logs <server port> <count>\n",
                   argv[0], argv[0], argv[0]);
      return 2;
    }
    const int pid = std::atoi(argv[1]), port = std::atoi(argv[2]), nginx = std::atoi(argv[4]);
    const std::string path = argv[3], staticPath = argv[5];
    const double seconds = argc > 6 ? std::atof(argv[6]) : 3;
    const int rounds = argc > 7 ? std::atoi(argv[7]) : 3;
    {
      Connection a(port), b(nginx);
      auto ours = a.exchange("GET", path, "");
      auto theirs = b.exchange("GET", staticPath, "");
      if (ours.first != 200 || theirs.first != 200 || ours.second != theirs.second)
        throw std::runtime_error("the server and nginx do not send the same answer");
      std::printf("%s: %zu bytes\n", path.c_str(), ours.second.size());
    }
    for (int r = 1; r <= rounds; ++r) {
      Run n = repeat(nginx, staticPath, seconds, 0);
      Run s = repeat(port, path, seconds, pid);
      std::printf("round %d: server %.2f ms wall, %.2f ms CPU | nginx %.2f ms wall | ratio %.2f\n",
                  r, s.wall * 1e3, s.cpu * 1e3, n.wall * 1e3, s.wall / n.wall);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_long_answer_load: %s\n", e.what());
    return 1;
  }
  return 0;
}
