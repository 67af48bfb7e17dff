// A process killed (SIGKILL) while its stores write: every change that was answered is in the
// files afterwards, every file decodes, and the next start removes the temporary files that
// the interrupted writes left.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "internal/repository/mock/data_files.h"
#include "internal/repository/mock/term_repository.h"
#include "mock/temp_dir.h"

namespace {

using testutil::readFile;
using testutil::TempDir;

constexpr int kWriters = 8;
constexpr std::size_t kAcksBeforeKill = 400;

// In the child: writers create terms and give each created one its English, and report every
// answered change on `out` as "<termId> <zhCn> <enUs or ->" once the store has answered it.
[[noreturn]] void writeUntilKilled(const std::string& dataDir, int out) {
  mock::TermRepository repo(dataDir);
  platform::Context ctx;
  std::mutex outMu;
  auto report = [&](const std::string& line) {
    std::lock_guard lock(outMu);
    if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
  };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0;; ++i) {
        domain::Term t;
        t.Domain = "model";
        t.ZhCN = "文本" + std::to_string(w) + "-" + std::to_string(i) + std::string(100, 'x');
        auto created = repo.Create(ctx, t);
        if (!created) ::_exit(3);
        report(created->TermID + " " + created->ZhCN + " -\n");
        created->EnUS = "text " + std::to_string(w) + "-" + std::to_string(i);
        auto updated = repo.Update(ctx, *created);
        if (!updated) ::_exit(3);
        report(updated->TermID + " " + updated->ZhCN + " " + std::to_string(w) + "-" +
               std::to_string(i) + "\n");
      }
    });
  for (auto& th : writers) th.join();
  ::_exit(0);
}

TEST(CrashConsistency, KilledDuringGroupWritesKeepsEveryAnsweredChange) {
  TempDir dir;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    writeUntilKilled(dir.path(), pipeFds[1]);
  }
  ::close(pipeFds[1]);

  std::string acks;
  char chunk[4096];
  auto lines = [&] { return static_cast<std::size_t>(std::count(acks.begin(), acks.end(), '\n')); };
  while (lines() < kAcksBeforeKill) {
    ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    acks.append(chunk, static_cast<std::size_t>(n));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with status " << status;
  // Answers written before the kill still count.
  for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
    acks.append(chunk, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  ASSERT_GE(lines(), kAcksBeforeKill);

  // What the answers promise: each term with its text, and the English of each answered update.
  std::map<std::string, std::pair<std::string, std::string>> promised;
  std::istringstream in(acks);
  for (std::string id, zh, en; in >> id >> zh >> en;) {
    auto& p = promised[id];
    p.first = zh;
    if (en != "-") p.second = "text " + en;
  }

  mock::removeLeftoverTemps(dir.path());
  std::vector<domain::Term> onDisk;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "terms.json"), onDisk));
  platform::json::bj::value counters;
  ASSERT_TRUE(platform::json::decodeBody(readFile(dir / "terms_sync.json"), counters));
  std::map<std::string, domain::Term> byId;
  for (const auto& t : onDisk) byId.emplace(t.TermID, t);
  for (const auto& [id, want] : promised) {
    SCOPED_TRACE(id);
    auto it = byId.find(id);
    ASSERT_NE(it, byId.end());
    EXPECT_EQ(it->second.ZhCN, want.first);
    if (!want.second.empty()) {
      EXPECT_EQ(it->second.EnUS, want.second);
    }
  }
  EXPECT_EQ(testutil::entries(dir.path()),
            (std::vector<std::string>{"terms.json", "terms_sync.json"}));

  // The next start reads what the killed one left.
  mock::TermRepository restarted(dir.path());
  platform::Context ctx;
  domain::TermFilter all;
  all.PageSize = 1;
  EXPECT_EQ(restarted.List(ctx, all)->Total, static_cast<std::int64_t>(onDisk.size()));
}

}  // namespace
