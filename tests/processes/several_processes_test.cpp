// Three server processes on one PocketBase (the stand-in as a process of its own) behave like
// one: one publish per base version wins, a captcha is answered once through any process, and
// no raise of a term domain's sync version is lost. The stand-in's superuser tokens last two
// seconds, so every process renews its token many times while it runs.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/http_client.h"
#include "support/captcha_code.h"
#include "support/child_process.h"

namespace {

namespace bj = boost::json;
using support::ChildProcess;

constexpr int kProcesses = 3;

struct Reply {
  long status = 0;
  bj::value json;
};

// The processes belong to the suite, not to one test: they start once and every test of the suite
// shares them and the data left in the store. Tests therefore work on rooms, captchas and term
// domains of their own.
class SeveralProcesses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start("2"); }

  // The stand-in with superuser tokens that last `tokenSeconds`, and three servers on it.
  static void start(const std::string& tokenSeconds) {
    store_ = std::make_unique<ChildProcess>(
        STAND_IN_BINARY,
        std::vector<std::string>{"--superuser", "root@example.com", "pw", "--token-lifetime",
                                 tokenSeconds},
        std::map<std::string, std::string>{});
    // The second wait is for the end of the line. Output read right after the prefix appears could
    // stop in the middle of the port number.
    ASSERT_TRUE(store_->waitForOutput("listening on http://127.0.0.1:")) << store_->output();
    ASSERT_TRUE(store_->waitForOutput("\n"));
    std::string line = store_->output();
    std::string url = line.substr(line.find("http://"));
    url = url.substr(0, url.find('\n'));
    // All servers are launched before the first is waited for, so they start up side by side.
    for (int i = 0; i < kProcesses; ++i) {
      int port = support::freeLoopbackPort();
      ports_.push_back(port);
      // The settings are equal but for PORT. The shared store address and session secret are what
      // make the three act as one server.
      servers_.push_back(std::make_unique<ChildProcess>(
          SERVER_BINARY, std::vector<std::string>{},
          std::map<std::string, std::string>{{"APP_ENV", "staging"},
                                             {"PORT", std::to_string(port)},
                                             {"PB_URL", url},
                                             {"PB_ADMIN_EMAIL", "root@example.com"},
                                             {"PB_ADMIN_PASSWORD", "pw"},
                                             {"SESSION_SECRET", "shared-secret"},
                                             {"AUTH_CAPTCHA_STORE", "pocketbase"},
                                             {"MODEL_STORAGE_MODE", "serialized"},
                                             {"DEV_ADMIN_PASSWORD", "admin-pw"}},
          "/tmp"));
    }
    for (int i = 0; i < kProcesses; ++i) {
      bool up = false;
      // Each server gets up to 600 tries 100 ms apart, about a minute plus the time of the
      // requests.
      for (int tries = 0; tries < 600 && !up; ++tries) {
        up = call(i, "GET", "/api/health").status == 200;
        if (!up) usleep(100000);
      }
      ASSERT_TRUE(up) << servers_[i]->output();
    }
  }
  static void TearDownTestSuite() {
    // The servers stop before the store they use. Emptying the lists also matters for the next
    // suite: CrowdedProcesses inherits these same static members and start() appends to them, so
    // old entries would leave ports_[0] pointing at a stopped server.
    servers_.clear();
    ports_.clear();
    store_.reset();
  }

  // A request that fails to send gives status 0 and null JSON; a body that does not parse keeps
  // its status with null JSON. Threads of together() call this at the same time, which works on
  // ports_ because it is only read once start() is done.
  static Reply call(int process, const std::string& method, const std::string& target,
                    const std::string& body = "") {
    static const platform::httpclient::Client client(std::chrono::seconds(60));
    platform::httpclient::Request req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(ports_[process]) + target;
    req.body = body;
    req.headers = {{"Content-Type", "application/json"}};
    auto r = client.send(platform::Context(), req, 1 << 24);
    if (!r) return {};
    boost::system::error_code ec;
    bj::value v = bj::parse(r->body, ec);
    return {r->status, ec ? bj::value() : v};
  }

  static std::unique_ptr<ChildProcess> store_;
  static std::vector<std::unique_ptr<ChildProcess>> servers_;
  static std::vector<int> ports_;
};

std::unique_ptr<ChildProcess> SeveralProcesses::store_;
std::vector<std::unique_ptr<ChildProcess>> SeveralProcesses::servers_;
std::vector<int> SeveralProcesses::ports_;

// Runs `n` calls at once, call i through process i % 3; their replies in order.
template <class Call>
std::vector<Reply> together(int n, Call call) {
  // Sized up front so that each thread writes its own element, without a lock and without the
  // vector moving under it.
  std::vector<Reply> replies(static_cast<std::size_t>(n));
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int i = 0; i < n; ++i) {
    // The index is captured by value because the loop goes on changing i. The rest is captured by
    // reference, which holds because every thread is joined before this function returns.
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until all n have, so the calls overlap instead of
      // running in the order the threads were created.
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      replies[static_cast<std::size_t>(i)] = call(i, i % kProcesses);
    });
  }
  for (auto& t : threads) t.join();
  return replies;
}

TEST_F(SeveralProcesses, KeepAnsweringAcrossTokenExpiries) {
  int calls = 0;
  // Five seconds outlast the two-second tokens at least twice. The pause of 100 ms sits in the
  // loop's step, after each round over all processes.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < end; usleep(100000)) {
    for (int i = 0; i < kProcesses; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(call(i, "GET", "/api/model-groups").status, 200) << servers_[i]->output();
      ++calls;
    }
  }
  // At least three full rounds, 9 calls, so that a few slow calls cannot pass for steady service.
  EXPECT_GE(calls, 3 * kProcesses);
  // The status alone would not show a token that was refused on the way to a 200, so the servers'
  // output is searched as well.
  for (const auto& server : servers_)
    EXPECT_EQ(server->output().find("refused the superuser token"), std::string::npos)
        << server->output();
}

TEST_F(SeveralProcesses, ConcurrentPublishesOfOneRoomWinOncePerBaseVersion) {
  const std::string room = "/api/hotels/7/room-types/3/config";
  constexpr int kRounds = 6;
  constexpr int kPerRound = 6;
  // A room nobody has published to counts as version 1, so the first round publishes on base 1.
  int version = 1;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // All six publishes of a round name the same base version, two through each process, so they
    // compete for one successor.
    auto replies = together(kPerRound, [&](int i, int process) {
      return call(process, "POST", room + "/publish",
                  R"({"configData":{"version":)" + std::to_string(version) +
                      R"(,"devices":[],"events":[]},"author":"p)" + std::to_string(i) + "\"}");
    });
    int won = 0;
    for (const auto& r : replies) {
      if (r.status == 200) {
        ++won;
        continue;
      }
      ASSERT_EQ(r.status, 409);
      std::string code(r.json.at("code").as_string());
      EXPECT_TRUE(code == "PUBLISH_LOCKED" || code == "VERSION_CONFLICT") << code;
    }
    EXPECT_EQ(won, 1);
    // Adds the wins actually seen. With one win a round, six rounds take the version from 1 to 7.
    version += won;
  }

  auto versions = call(1, "GET", room + "/versions");
  ASSERT_EQ(versions.status, 200);
  std::vector<std::int64_t> numbers;
  for (const auto& v : versions.json.at("data").as_array())
    numbers.push_back(v.at("versionNo").as_int64());
  std::vector<std::int64_t> want;
  // For version 7 this wants 7, 6, 5, 4, 3, 2. Version 1 is left out because no publish made it.
  for (int v = version; v >= 2; --v) want.push_back(v);
  EXPECT_EQ(numbers, want);  // consecutive, newest first, none twice
  // The list was read through process 1 and the room is read through process 2, so both must see
  // what the others published.
  EXPECT_EQ(call(2, "GET", room).json.at("data").at("version"), version);
}

// A crowd of 192 publishes waits at the store for seconds on a loaded machine, longer than a
// two-second token lives, so a token would expire between its login and its use, which no
// deployment's token does (they last days). The crowd's processes get tokens that outlive it.
class CrowdedProcesses : public SeveralProcesses {
 protected:
  // Hides the base function of the same name; GoogleTest calls the one found in the test's own
  // class. The inherited TearDownTestSuite still does the cleaning up.
  static void SetUpTestSuite() { start("600"); }
};

// Many publishers on many rooms at once: a publisher that keeps finding the lock taken and
// released by others is told the room is busy (409), never a server error.
TEST_F(CrowdedProcesses, PublishesOfManyRoomsAnswerOnlyWonOrConflict) {
  constexpr int kRooms = 8;
  constexpr int kPublishers = 24;
  constexpr int kRounds = 3;
  auto roomPath = [](int room) {
    return "/api/hotels/11/room-types/" + std::to_string(100 + room) + "/config";
  };
  std::vector<int> versions(kRooms, 1);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // 8 rooms times 24 publishers make 192 calls. Since 8 and 3 share no factor, each room's
    // publishers spread evenly over the processes: room 0 has calls 0, 8, 16 and so on, which go
    // through processes 0, 2, 1, eight for each process in all.
    auto replies = together(kRooms * kPublishers, [&](int i, int process) {
      const int room = i % kRooms;
      // The threads only read versions; it changes below, after together() has joined them.
      return call(process, "POST", roomPath(room) + "/publish",
                  R"({"configData":{"version":)" + std::to_string(versions[room]) +
                      R"(,"devices":[],"events":[]},"author":"p)" + std::to_string(i) + "\"}");
    });
    std::vector<int> won(kRooms, 0);
    for (int i = 0; i < kRooms * kPublishers; ++i) {
      const Reply& r = replies[static_cast<std::size_t>(i)];
      if (r.status == 200) {
        ++won[static_cast<std::size_t>(i % kRooms)];
        continue;
      }
      ASSERT_EQ(r.status, 409) << i << " " << bj::serialize(r.json);
      std::string code(r.json.at("code").as_string());
      EXPECT_TRUE(code == "PUBLISH_LOCKED" || code == "VERSION_CONFLICT") << code;
    }
    for (int room = 0; room < kRooms; ++room) {
      // Exactly one win per room: none would mean the publishers only blocked each other, two that
      // one base version was used twice.
      EXPECT_EQ(won[static_cast<std::size_t>(room)], 1) << room;
      versions[static_cast<std::size_t>(room)] += won[static_cast<std::size_t>(room)];
    }
  }
  for (int room = 0; room < kRooms; ++room) {
    SCOPED_TRACE(room);
    auto listed = call(room % kProcesses, "GET", roomPath(room) + "/versions");
    ASSERT_EQ(listed.status, 200);
    std::vector<std::int64_t> numbers;
    for (const auto& v : listed.json.at("data").as_array())
      numbers.push_back(v.at("versionNo").as_int64());
    std::vector<std::int64_t> want;
    // Three rounds take each room from version 1 to 4, so the list must be 4, 3, 2.
    for (int v = versions[static_cast<std::size_t>(room)]; v >= 2; --v) want.push_back(v);
    EXPECT_EQ(numbers, want);
    EXPECT_EQ(call(0, "GET", roomPath(room)).json.at("data").at("version"),
              versions[static_cast<std::size_t>(room)]);
  }
}

TEST_F(SeveralProcesses, ACaptchaFetchedThroughOneProcessIsAnsweredOnceThroughAnother) {
  // Returns the captcha's id and the code read out of its picture. It checks with EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  auto fetch = [](int process) {
    auto r = call(process, "GET", "/api/auth/captcha");
    EXPECT_EQ(r.status, 200);
    const auto& data = r.json.at("data");
    return std::make_pair(std::string(data.at("captchaId").as_string()),
                          support::readCaptchaCode(data.at("captchaSvg").as_string()));
  };
  auto login = [](int process, const std::pair<std::string, std::string>& c) {
    return call(process, "POST", "/api/auth/login",
                R"({"username":"admin","password":"admin-pw","captchaId":")" + c.first +
                    R"(","captchaCode":")" + c.second + R"(","appid":6})");
  };
  // With from = 0 the captcha comes from process 0, is answered through 1 and tried again through
  // 2. Over the three turns each process takes each part once.
  for (int from = 0; from < kProcesses; ++from) {
    SCOPED_TRACE(from);
    auto c = fetch(from);
    EXPECT_EQ(login((from + 1) % kProcesses, c).status, 200);
    auto again = login((from + 2) % kProcesses, c);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.json.at("Code"), "CAPTCHA_NOT_FOUND");
  }
  // A wrong answer uses the captcha up too.
  auto c = fetch(0);
  // c still holds the right code, so the second login can fail only because the wrong answer
  // before it removed the captcha.
  EXPECT_EQ(login(1, {c.first, "????"}).json.at("Code"), "CAPTCHA_MISMATCH");
  EXPECT_EQ(login(2, c).json.at("Code"), "CAPTCHA_NOT_FOUND");

  // Two logins with one captcha at the same moment, through different processes: one wins.
  for (int round = 0; round < 5; ++round) {
    // The two logins go through processes 0 and 1, while the process that issued the captcha
    // changes from round to round.
    auto shared = fetch(round % kProcesses);
    auto replies = together(2, [&](int, int process) { return login(process, shared); });
    int ok = 0;
    for (const auto& r : replies) ok += r.status == 200;
    EXPECT_EQ(ok, 1);
  }
}

TEST_F(SeveralProcesses, NoRaiseOfATermDomainsVersionIsLost) {
  constexpr int kCreates = 24;
  auto created = together(kCreates, [](int i, int process) {
    return call(process, "POST", "/api/i18n/terms",
                R"({"zhCn":"词)" + std::to_string(i) + R"(","domain":"multi"})");
  });
  int changes = 0;
  std::vector<std::string> ids;
  for (const auto& r : created) {
    // Only creates that succeeded are counted and later updated, so changes stays the true number
    // of raises even when a create fails; the check for 48 below then reports it.
    if (r.status != 200) continue;
    ++changes;
    ids.emplace_back(r.json.at("data").at("termId").as_string());
  }
  auto updated = together(static_cast<int>(ids.size()), [&](int i, int process) {
    return call(process, "PUT", "/api/i18n/terms/" + ids[static_cast<std::size_t>(i)],
                R"({"zhCn":"改)" + std::to_string(i) + R"(","domain":"multi","enUs":"x"})");
  });
  for (const auto& r : updated) changes += r.status == 200;
  EXPECT_EQ(changes, 2 * kCreates);

  auto state = call(0, "GET", "/api/i18n/sync-state?domain=multi");
  ASSERT_EQ(state.status, 200);
  // Each create and each update raises the domain by one, so 24 and 24 must give 48. Were two
  // processes to read the same version and both write it plus one, the result would fall short.
  EXPECT_EQ(state.json.at("data").at("version"), changes);
}

}  // namespace
