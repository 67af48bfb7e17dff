// Starts the real server program with chosen settings and reads what it logs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/json.h"
#include "mock/temp_dir.h"
#include "support/child_process.h"
#include "support/pocketbase_tokens.h"

namespace {

struct Outcome {
  bool exited = false;  // false: still running after the wait (then killed)
  // Stays -1 while the program was still running, and is also -1 when a signal ended it.
  int status = -1;
  std::string log;
};

// Runs the server with exactly `env` in a scratch directory until it exits or `waitFor`
// appears in its log (then it is killed).
Outcome run(const std::map<std::string, std::string>& env, const std::string& waitFor) {
  // The process id keeps test processes that run side by side apart, since an unseeded rand()
  // gives the same sequence in each; rand() separates the calls within one process.
  auto dir = std::filesystem::temp_directory_path() /
             ("startup_" + std::to_string(getpid()) + "_" + std::to_string(rand()));
  std::filesystem::create_directories(dir);
  int pipeFd[2];
  EXPECT_EQ(pipe(pipeFd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Only standard error goes into the pipe, so Outcome::log holds nothing the program prints to
    // standard output.
    dup2(pipeFd[1], STDERR_FILENO);
    close(pipeFd[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> kv;
    for (const auto& [k, v] : env) kv.push_back(k + "=" + v);
    // In a build with AddressSanitizer this turns off the leak report, which would otherwise add
    // text to the standard error that some tests compare in full.
    kv.push_back("ASAN_OPTIONS=detect_leaks=0");
    // The pointers are taken only once kv is complete: a later push_back could move the strings
    // and leave the earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& s : kv) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(SERVER_BINARY), nullptr};
    // execve passes only the list built here, so variables set in the shell or the build system
    // cannot change the outcome. It returns only on failure, and then 127 appears as the exit
    // status, which no test here expects.
    execve(SERVER_BINARY, argv, envp.data());
    _exit(127);
  }
  // The parent has to give up its own write end. While it stays open, read() never reports the end
  // of the stream, and a program that exited would be noticed only at the deadline.
  close(pipeFd[1]);
  Outcome out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  bool ended = false;
  for (;;) {
    // An empty waitFor means "read until the program ends". It needs the explicit test, because
    // find("") matches at position 0 and would stop the loop at once.
    if (!waitFor.empty() && out.log.find(waitFor) != std::string::npos) break;
    pollfd p{pipeFd[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    // The 100 ms limit brings a silent program back to the deadline check above; a blocking read
    // could hang the test.
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(pipeFd[0], buf, sizeof buf);
      if (n <= 0) {  // the program closed its standard error: it ended
        ended = true;
        break;
      }
      out.log.append(buf, static_cast<std::size_t>(n));
    }
  }
  int st = 0;
  // WNOHANG returns 0 while the program is running. If it is running and its pipe is still open,
  // the wait ended through waitFor or the deadline, so it is killed and then reaped, and exited
  // stays false. A program that logged the line but has already died counts as exited.
  if (waitpid(pid, &st, WNOHANG) == 0 && !ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  } else {
    // The pipe can close a moment before the process can be reaped, so this waits for the real
    // status.
    if (ended) waitpid(pid, &st, 0);
    out.exited = true;
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  close(pipeFd[0]);
  std::filesystem::remove_all(dir);
  return out;
}

TEST(Startup, InvalidSettingsExitWithStatus2) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{{"MODEL_STORAGE_MODE", "Relational"}},
       "config: invalid MODEL_STORAGE_MODE=\"Relational\", must be 'serialized' or 'relational'\n"},
      {{{"APP_ENV", "staging"}},
       "config: staging requires PB_URL (PocketBase) to be explicitly configured\n"},
      {{{"APP_ENV", "production"}, {"PB_URL", "http://127.0.0.1:8090"}, {"SESSION_SECRET", "s"}},
       "config: production must not point to a test database, got "
       "PB_URL=\"http://127.0.0.1:8090\"\n"},
      {{{"APP_ENV", "production"}, {"PB_URL", "https://pb.example.com"}, {"SESSION_SECRET", "  "}},
       "config: production requires SESSION_SECRET (session signing) to be explicitly "
       "configured\n"},
      {{{"DEV_ADMIN_OVERRIDE", "ab"}},
       "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), got 2 "
       "characters\n"},
      {{{"API_REQUIRE_SESSION", "ture"}},
       "config: invalid API_REQUIRE_SESSION=\"ture\", must be true or false\n"},
      {{{"CORS_ALLOWED_ORIGINS", "https://studio.example.com, *"}},
       "config: invalid CORS_ALLOWED_ORIGINS entry \"*\", must be an origin such as "
       "https://studio.example.com\n"},
      {{{"MAX_BODY_BYTES", "abc"}},
       "config: invalid MAX_BODY_BYTES=\"abc\", must be a whole number\n"},
      {{{"HEADER_TIMEOUT_SECONDS", "10s"}},
       "config: invalid HEADER_TIMEOUT_SECONDS=\"10s\", must be a whole number\n"},
      {{{"LOG_FORMAT", "yaml"}}, "config: invalid LOG_FORMAT=\"yaml\", must be 'text' or 'json'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // With no text to wait for, a server that wrongly starts runs into the 20 second deadline and
    // comes back with exited false.
    auto out = run(c.env, "");
    EXPECT_TRUE(out.exited);
    EXPECT_EQ(out.status, 2);
    // The whole log is compared: the refusal is the only output, and it carries no time stamp,
    // unlike the lines expectLine checks.
    EXPECT_EQ(out.log, c.message);
  }
}

// A log line is the local date and time, a blank and the message.
void expectLine(const std::string& log, const std::string& message) {
  // The newline in the search makes the message end its line, so a line that continues after the
  // expected text does not count.
  auto pos = log.find(message + "\n");
  ASSERT_NE(pos, std::string::npos) << log;
  // Keeps pos - 20 from wrapping around below zero. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  ASSERT_GE(pos, 20u);
  // The stamp is 20 characters: 10 for the date, a blank, 8 for the time and a blank, as in
  // "2024/01/02 03:04:05 ". That puts the slashes at 4 and 7, the colons at 13 and 16 and the
  // blanks at 10 and 19.
  std::string stamp = log.substr(pos - 20, 20);
  EXPECT_TRUE(stamp[4] == '/' && stamp[7] == '/' && stamp[10] == ' ' && stamp[13] == ':' &&
              stamp[16] == ':' && stamp[19] == ' ')
      << stamp;
}

TEST(Startup, StorageChoiceAndListenLines) {
  // One port serves the four cases in turn, because run() kills and reaps each server before the
  // next one starts.
  int port = support::freeLoopbackPort();
  std::string p = std::to_string(port);
  // Staging accepts a loopback PB_URL, which production refuses. The production case leaves
  // MODEL_STORAGE_MODE unset and so also fixes the default, relational.
  struct Case {
    std::map<std::string, std::string> env;
    std::string storageLine, listenLine;
  } cases[] = {
      {{{"PORT", p}},
       "[server] development mode: mock data source (pkg/mocks)",
       "[server] listening on :" + p + " (env=development)"},
      {{{"PORT", p}, {"APP_ENV", "test"}},
       "[server] development mode: mock data source (pkg/mocks)",
       "[server] listening on :" + p + " (env=test)"},
      {{{"PORT", p},
        {"APP_ENV", "staging"},
        {"SESSION_SECRET", "s"},
        {"MODEL_STORAGE_MODE", "serialized"},
        {"PB_URL", "http://127.0.0.1:1"}},
       "[server] staging mode: PocketBase serialized storage (http://127.0.0.1:1)",
       "[server] listening on :" + p + " (env=staging)"},
      {{{"PORT", p},
        {"APP_ENV", "production"},
        {"PB_URL", "https://pb.example.com"},
        {"SESSION_SECRET", "s"}},
       "[server] production mode: PocketBase relational storage (https://pb.example.com)",
       "[server] listening on :" + p + " (env=production)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storageLine);
    // Waiting for the listen line keeps the server alive until the storage line, which must come
    // first, is in the log too.
    auto out = run(c.env, c.listenLine);
    EXPECT_FALSE(out.exited) << out.log;
    expectLine(out.log, c.storageLine);
    expectLine(out.log, c.listenLine);
    EXPECT_LT(out.log.find(c.storageLine), out.log.find(c.listenLine));
  }
}

TEST(Startup, ProductionRefusesEveryAddressOfThisMachine) {
  // The table covers other spellings of loopback as well as the unspecified address. For example
  // 0x7f000001 and 2130706433 are the same number, 127 * 2^24 + 1, which is 127.0.0.1. Names count
  // in any letter case, and so do names that end in .localhost.
  struct Case {
    std::string url, address;
  } cases[] = {
      {"http://LOCALHOST:8090", "127.0.0.1"},  {"http://127.1:8090", "127.0.0.1"},
      {"http://0x7f000001:8090", "127.0.0.1"}, {"http://2130706433:8090", "127.0.0.1"},
      {"http://127.8.9.10", "127.8.9.10"},     {"http://[::1]:8090", "::1"},
      {"http://0.0.0.0:8090", "0.0.0.0"},      {"http://pb.LOCALHOST", "127.0.0.1"},
      {"PB.LocalHost:8090", "127.0.0.1"},  // no scheme: the client guesses http
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto out = run({{"APP_ENV", "production"}, {"PB_URL", c.url}, {"SESSION_SECRET", "s"}}, "");
    EXPECT_TRUE(out.exited);
    EXPECT_EQ(out.status, 2);
    // libcurl may keep a short IPv4 form as written; the address it names is what counts.
    EXPECT_TRUE(
        out.log.starts_with("config: production must not point to a test database, got "
                            "PB_URL=\"" +
                            c.url + "\" (host \""))
        << out.log;
    // Matching the end of the raw log also shows that nothing is logged after the refusal.
    EXPECT_TRUE(out.log.ends_with("\" is " + c.address + ", an address of this machine)\n"))
        << out.log;
  }
}

TEST(Startup, AccessWarnings) {
  int port = support::freeLoopbackPort();
  std::string p = std::to_string(port);
  const std::string sessionWarning =
      "[server] warning: API_REQUIRE_SESSION is false: the routes without a guard answer "
      "without a session";
  const std::string ttlWarning =
      "[server] warning: SESSION_TTL_HOURS=100000 is above one year; sessions last 8760 hours";
  // The session warning is expected in staging and production while API_REQUIRE_SESSION is unset;
  // "true" silences it, and development does not give it. The lifetime limit in the other warning
  // is 365 * 24 = 8760 hours, far below the 100000 set here.
  struct Case {
    std::map<std::string, std::string> env;
    bool sessionWarned, ttlWarned;
  } cases[] = {
      {{{"PORT", p}}, false, false},
      {{{"PORT", p}, {"SESSION_TTL_HOURS", "100000"}}, false, true},
      {{{"PORT", p},
        {"APP_ENV", "staging"},
        {"PB_URL", "http://127.0.0.1:1"},
        {"SESSION_SECRET", "s"}},
       true,
       false},
      {{{"PORT", p},
        {"APP_ENV", "staging"},
        {"PB_URL", "http://127.0.0.1:1"},
        {"SESSION_SECRET", "s"},
        {"API_REQUIRE_SESSION", "true"}},
       false,
       false},
      {{{"PORT", p},
        {"APP_ENV", "production"},
        {"PB_URL", "https://10.20.30.40"},
        {"SESSION_SECRET", "s"}},
       true,
       false},
  };
  for (const auto& c : cases) {
    // Reading stops at the listen line, so both warnings have to be logged before it to be found.
    auto out = run(c.env, "[server] listening on :" + p);
    SCOPED_TRACE(out.log);
    EXPECT_FALSE(out.exited);
    // Compares presence with the flag in both directions: an unexpected warning fails just as a
    // missing one does.
    EXPECT_EQ(out.log.find(sessionWarning) != std::string::npos, c.sessionWarned);
    if (c.sessionWarned) expectLine(out.log, sessionWarning);
    EXPECT_EQ(out.log.find(ttlWarning) != std::string::npos, c.ttlWarned);
    if (c.ttlWarned) expectLine(out.log, ttlWarning);
  }
}

// Production relies on PB_TOKEN alone: it warns at start when the token cannot serve long,
// and starts all the same.
TEST(Startup, ProductionWarnsAboutItsPocketBaseToken) {
  int port = support::freeLoopbackPort();
  std::string p = std::to_string(port);
  const support::SuperuserTokens tokens;
  using std::chrono::seconds;
  // The 600 spare seconds in "near expiry" cover the time until the server reads the token. With
  // exactly five days it would already have less than that left and report four days and some
  // hours. The expired case needs no such margin, since the delay only adds seconds to the three
  // days.
  struct Case {
    std::string name, token, warning;  // warning: empty for none
  } cases[] = {
      {"empty", "", "[server] warning: PB_TOKEN is empty: PocketBase answers every store call"},
      {"expired", tokens.issue(seconds(-3 * 86400), false),
       "[server] warning: PB_TOKEN expired 3 day(s) ago"},
      {"near expiry", tokens.issue(seconds(5 * 86400 + 600), false),
       "[server] warning: PB_TOKEN expires in 5 day(s) and 0 hour(s)"},
      {"a year ahead", tokens.issue(seconds(365 * 86400), false), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run({{"PORT", p},
                    {"APP_ENV", "production"},
                    {"PB_URL", "https://10.20.30.40"},
                    {"PB_TOKEN", c.token},
                    {"SESSION_SECRET", "s"}},
                   "[server] listening on :" + p);
    EXPECT_FALSE(out.exited) << out.log;
    if (c.warning.empty()) {
      // For a token with a year left the log must not name the variable at all, which rules out a
      // warning in any wording.
      EXPECT_EQ(out.log.find("PB_TOKEN"), std::string::npos) << out.log;
    } else {
      EXPECT_NE(out.log.find(c.warning), std::string::npos) << out.log;
    }
  }
}

TEST(Startup, PortInUseExitsWithStatus1) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port lets the kernel choose a free port, which getsockname reads back below.
  // The socket stays open until both runs are over, or the port would no longer be taken.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string p = std::to_string(ntohs(a.sin_port));
  // A port that is not a number ends the same way as one in use: it passes the settings check,
  // which would exit with 2, and fails at listening with 1.
  for (const std::string& port : {p, std::string("notaport")}) {
    SCOPED_TRACE(port);
    auto out = run({{"PORT", port}}, "");
    EXPECT_TRUE(out.exited);
    EXPECT_EQ(out.status, 1);
    // The listen line is logged before the attempt to listen, so it does not prove that
    // connections are accepted. startServer() therefore tries to connect as well.
    expectLine(out.log, "[server] listening on :" + port + " (env=development)");
    EXPECT_NE(out.log.find("[server] listen failed: "), std::string::npos) << out.log;
  }
  close(fd);
}

TEST(Startup, VersionAnswersBeforeAnySettingIsRead) {
  // A setting that stops start-up and a port in use change nothing.
  support::ChildProcess server(SERVER_BINARY, {"--version"},
                               {{"MODEL_STORAGE_MODE", "Relational"}, {"PORT", "notaport"}});
  EXPECT_EQ(server.waitForExit(), 0);
  // The equality also shows that no log line goes with the version.
  EXPECT_EQ(server.output(), std::string("server ") + PROJECT_VERSION + "\n");
}

// Connects to the loopback port; -1 when refused.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A receive limit of 30 seconds keeps a server that neither answers nor closes from hanging the
  // test; recv then fails and roundTrip() returns what it has.
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // The caller owns the descriptor. Handing it to roundTrip() passes that on, as roundTrip()
  // closes it.
  return fd;
}

// Sends one request and reads until the server closes: everything it answered.
std::string roundTrip(int fd, const std::string& request) {
  // The server may close before it has read everything, for instance when it refuses a large
  // header. MSG_NOSIGNAL turns the SIGPIPE that would kill the test into an error, which is
  // ignored because only the answer counts.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  // A close, a reset and the receive limit end the loop alike, so the result may be empty or cut
  // short. Callers that care have to check it, as whole() does.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  close(fd);
  return answer;
}

// True for one whole answer: status line, header and as many body bytes as it announced.
bool whole(const std::string& answer) {
  auto end = answer.find("\r\n\r\n");
  // A missing header gives npos, the largest value, so the test length > end below rejects it
  // together with a match that lies in the body.
  auto length = answer.find("Content-Length: ");
  if (!answer.starts_with("HTTP/1.1 200 ") || end == std::string::npos || length > end)
    return false;
  // The 4 is the blank line's "\r\n\r\n" and the 16 the length of "Content-Length: ". With the
  // header ending at 80 and 96 bytes in total, the body has 96 - 80 - 4 = 12 bytes, and the header
  // must announce 12. stoul stops at the carriage return.
  return answer.size() - end - 4 == std::stoul(answer.substr(length + 16));
}

// A connection to the server program once it accepts them on `port`; -1 when it does not
// within a few seconds.
int startServer(support::ChildProcess& program, int port) {
  if (!program.waitForOutput("[server] listening on")) return -1;
  int fd = -1;
  // The log line comes before the socket listens, so early refusals are expected. 200 pauses of 25
  // ms allow about 5 seconds.
  for (int i = 0; i < 200 && (fd = connectTo(port)) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fd;
}

TEST(Startup, TheServersOwnRefusalsCarryCorsHeaders) {
  testutil::TempDir dir;
  int port = support::freeLoopbackPort();
  support::ChildProcess program(
      SERVER_BINARY, {}, {{"PORT", std::to_string(port)}, {"MAX_BODY_BYTES", "100"}}, dir.path());
  int probe = startServer(program, port);
  ASSERT_GE(probe, 0);
  close(probe);
  const std::string origin = "Origin: http://studio.example\r\n";
  // No case sends a body. The first is refused for the announced 1000 bytes alone, against the
  // limit of 100 set above. The second carries a header value of 2^20 = 1048576 characters, and
  // the third a length that is not a number.
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"body too large",
       "POST /api/models HTTP/1.1\r\nHost: t\r\n" + origin + "Content-Length: 1000\r\n\r\n",
       "HTTP/1.1 413 "},
      {"header too large",
       "GET /api/health HTTP/1.1\r\nHost: t\r\n" + origin +
           "X-Big: " + std::string(std::size_t{1} << 20, 'x') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"malformed",
       "GET /api/health HTTP/1.1\r\nHost: t\r\n" + origin + "Content-Length: x\r\n\r\n",
       "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    std::string answer = roundTrip(fd, c.request);
    EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 200);
    // The 2 keeps the line break of the last header line, so that each header can be searched with
    // a break on both sides, wherever it stands. Without a header end the sum wraps to 1 and the
    // searches below fail.
    std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    EXPECT_NE(head.find("\r\nVary: Origin\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccess-Control-Allow-Origin: http://studio.example\r\n"),
              std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nAccess-Control-Allow-Credentials: true\r\n"), std::string::npos)
        << head;
  }
}

TEST(Startup, StopSignalFinishesRequestsAndWrites) {
  testutil::TempDir dir;
  int port = support::freeLoopbackPort();
  support::ChildProcess program(SERVER_BINARY, {}, {{"PORT", std::to_string(port)}}, dir.path());
  int probe = startServer(program, port);
  ASSERT_GE(probe, 0);
  close(probe);

  // Writers create block types one request a connection until they are turned away.
  constexpr int kWriters = 32;
  constexpr int kFirstCode = 100000;  // above the seed file's codes
  std::atomic<int> answered{0}, cutMidAnswer{0};
  std::atomic<bool> started{false};
  // Each writer appends only to its own inner vector and the outer one never grows, so no lock is
  // needed. The main thread reads them after the joins.
  std::vector<std::vector<int>> createdCodes(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // The loop ends only when a connection fails, so the joins below depend on the server
      // closing its listening socket after the signal.
      for (int i = 0;; ++i) {
        int fd = connectTo(port);
        if (fd < 0) return;  // refused: the server has stopped accepting
        // Gives each writer its own range: writer 2 at i = 5 sends 300005. Codes stay distinct
        // while a writer makes fewer than 100000 requests.
        int code = kFirstCode * (w + 1) + i;
        std::string body = R"({"code":)" + std::to_string(code) + R"(,"name":"n"})";
        std::string answer =
            roundTrip(fd,
                      "POST /api/block-types HTTP/1.1\r\nHost: t\r\nConnection: close\r\n"
                      "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body);
        // The code is not recorded here, so if the server had stored it after all, the last loop
        // of this test would report it.
        if (answer.empty()) continue;  // closed before the request was read: refused
        // Any status other than 200 lands here too, so cutMidAnswer also counts refusals that
        // arrive complete.
        if (!whole(answer)) {
          ++cutMidAnswer;
          continue;
        }
        ++answered;
        // Releases the main thread, so the signal is sent only after a create has succeeded and
        // while the writers are still busy.
        started = true;
        createdCodes[w].push_back(code);
      }
    });
  }
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Reading the log meanwhile keeps the server's request-log writes from filling the pipe.
  program.waitForOutput("(not logged)", std::chrono::milliseconds(300));
  program.signal(SIGTERM);
  for (auto& t : writers) t.join();

  // Status 0 marks the graceful end; a forced one gives 128 plus the signal number, as the next
  // test shows.
  EXPECT_EQ(program.waitForExit(), 0);
  EXPECT_NE(program.output().find("[server] SIGTERM received: stopping ("), std::string::npos);
  expectLine(program.output(), "[server] stopped");
  EXPECT_EQ(cutMidAnswer.load(), 0);
  // Without one answered create the comparisons with the data file would pass with nothing to
  // compare.
  EXPECT_GT(answered.load(), 0);

  // Every answered create is in the data file, which is whole.
  std::ifstream file(std::filesystem::path(dir.path()) / "data" / "block-types.json");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file cut off in the middle of a write would fail to parse.
  auto stored = platform::json::parse(text);
  ASSERT_TRUE(stored.has_value()) << text.substr(0, 200);
  // The comma in the search ends the number: without it 100005 from writer 0 would also be found
  // in 1000050 from writer 9.
  for (const auto& codes : createdCodes)
    for (int code : codes)
      EXPECT_NE(text.find("\"code\":" + std::to_string(code) + ","), std::string::npos) << code;
  // And every stored create was answered: none was written and then left unanswered.
  std::set<std::int64_t> answeredCodes;
  for (const auto& codes : createdCodes) answeredCodes.insert(codes.begin(), codes.end());
  for (const auto& record : stored->as_array()) {
    std::int64_t code = record.at("code").to_number<std::int64_t>();
    // Lower codes come from the seed data, which no writer created, so they are left out.
    if (code >= kFirstCode) {
      EXPECT_TRUE(answeredCodes.contains(code)) << code;
    }
  }
}

TEST(Startup, SecondStopSignalEndsAtOnce) {
  testutil::TempDir dir;
  int port = support::freeLoopbackPort();
  support::ChildProcess program(SERVER_BINARY, {}, {{"PORT", std::to_string(port)}}, dir.path());
  // This connection is kept and used, unlike the probes above: it must stay open until the program
  // has exited, because closing it would end the request that holds up the stop.
  int slow = startServer(program, port);
  ASSERT_GE(slow, 0);
  // A request still being read keeps the graceful stop waiting.
  const std::string part = "GET /api/health HTTP/1.1\r\n";
  // The blank line that ends a header is left out, so the server goes on waiting for more.
  send(slow, part.data(), part.size(), MSG_NOSIGNAL);
  // Gives the server time to accept the connection and start reading before the first signal
  // arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  program.signal(SIGINT);
  // The second signal has to wait for this line. Two pending signals of the same kind merge into
  // one, and the server might then see only the first.
  ASSERT_TRUE(program.waitForOutput("SIGINT received: stopping"));
  program.signal(SIGINT);
  // SIGINT is 2, so the status is 130, the value a shell reports for a program ended by that
  // signal.
  EXPECT_EQ(program.waitForExit(), 128 + SIGINT);
  expectLine(program.output(), "[server] SIGINT received again: exiting now");
  close(slow);
}

}  // namespace
