// Long term lists (the whole-domain sync, pages of any size) through the running server: the
// same bytes as the answer built whole, written with memory that does not grow with the answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/heap.h"
#include "internal/config/config.h"
#include "internal/domain/term.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"

namespace {

namespace json = platform::json;
namespace bj = json::bj;
using domain::Term;

// Text that needs every kind of escape, and characters of several byte lengths.
const std::string kHostile = "\"\\/\b\f\n\r\t\x01\x1f\x7f<script>\u2028é中文\U0001F600";

Term termOf(int n, const std::string& domainName, std::size_t textBytes) {
  Term t;
  t.TermID = "t" + std::to_string(n);
  t.Anchor = "i18n_" + std::to_string(n + 100);
  t.Domain = domainName;
  t.ZhCN = std::to_string(n) + kHostile;
  while (t.ZhCN.size() < textBytes) t.ZhCN += kHostile;
  t.EnUS = n % 3 == 0 ? "" : t.ZhCN;  // left out when empty
  t.Source = n % 2 == 0 ? "manual" : "";
  t.Reviewed = n % 5 == 0;
  t.ContentHash = t.ZhCN;
  t.CreatedAt = "2026-01-02T03:04:05Z";
  t.UpdatedAt = t.CreatedAt;
  return t;
}

// The answer as the handlers build one whole: the envelope around `payload`.
std::string wholeAnswer(const bj::value& payload) {
  return R"({"success":true,"data":)" + *json::toText(payload) + "}\n";
}

std::string syncAnswer(const std::vector<Term>& terms, std::int64_t version) {
  domain::TermSyncResult r;
  r.Version = version;
  r.Items = terms;
  r.Total = static_cast<std::int64_t>(terms.size());
  return wholeAnswer(toJson(r));
}

std::string pageAnswer(const std::vector<Term>& items, std::int64_t page, std::int64_t pageSize,
                       std::int64_t total, std::int64_t version) {
  bj::object data;
  data.emplace("items", json::toValue(items));
  data.emplace("page", page);
  data.emplace("pageSize", pageSize);
  data.emplace("total", total);
  data.emplace("version", version);
  return wholeAnswer(data);
}

// Reads the answer to GET `target` piece by piece, comparing its body with `want` as it comes,
// so that the test itself holds no copy of a long answer. Gives a description of the first
// difference, or "" when the answer is 200 with exactly `want` as its body.
std::string compareStreamed(unsigned short port, const std::string& target,
                            const std::string& want) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval generous{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &generous, sizeof generous);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<char> piece(64 * 1024);
  std::string head;
  bool headDone = false;
  std::string bodyStart;  // what came with the head
  std::size_t at = 0;     // body bytes compared
  std::string problem;
  for (;;) {
    const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
    if (n <= 0) break;
    std::string_view got(piece.data(), static_cast<std::size_t>(n));
    if (!headDone) {
      head.append(got);
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      headDone = true;
      bodyStart = head.substr(end + 4);
      head.resize(end + 4);
      got = bodyStart;
    }
    if (got.size() > want.size() - at ||
        std::memcmp(got.data(), want.data() + at, got.size()) != 0) {
      problem = "body differs within bytes " + std::to_string(at) + ".." +
                std::to_string(at + got.size());
      break;
    }
    at += got.size();
  }
  ::close(fd);
  if (!problem.empty()) return problem;
  if (!head.starts_with("HTTP/1.1 200 ")) return "head: " + head;
  if (head.find("\r\nContent-Length: " + std::to_string(want.size()) + "\r\n") == std::string::npos)
    return "head: " + head;
  if (at != want.size()) return "body ends at byte " + std::to_string(at);
  return "";
}

class StreamedAnswersAPITest : public ::testing::Test {
 protected:
  // Starts the server on a store holding `terms`.
  void start(const std::vector<Term>& terms) {
    testutil::writeFile(dir / "terms.json", *json::toText(json::toValue(terms)));
    cfg.DataDir = dir.path();
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }
  apitest::Reply call(const std::string& target) {
    return apitest::send(server->port(), "GET", target);
  }

  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(StreamedAnswersAPITest, ListsAreTheAnswersBuiltWhole) {
  // 300 terms of about 1 KB: the lists of them all pass one piece, shorter ones do not.
  std::vector<Term> model, other;
  for (int i = 1; i <= 300; ++i) model.push_back(termOf(i, "model", 1000));
  other.push_back(termOf(301, "other", 10));
  std::vector<Term> all = model;
  all.push_back(other[0]);
  start(all);
  const std::vector<Term> firstSeven(model.begin(), model.begin() + 7);
  const std::vector<Term> firstTwenty(model.begin(), model.begin() + 20);
  const std::vector<Term> page3(model.begin() + 14, model.begin() + 21);
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {"/api/i18n/terms?version=-1", syncAnswer(model, 300)},
      {"/api/i18n/terms?version=0&domain=model", syncAnswer(model, 300)},
      {"/api/i18n/terms?version=-1&domain=other", syncAnswer(other, 1)},
      {"/api/i18n/terms?version=300",
       wholeAnswer(*json::parse(R"({"unchanged":true,"version":300})"))},
      {"/api/i18n/terms?version=5&domain=empty",
       wholeAnswer(*json::parse(R"({"unchanged":false,"version":0})"))},
      {"/api/i18n/terms?page=1&pageSize=1000000", pageAnswer(all, 1, 1000000, 301, 0)},
      {"/api/i18n/terms?domain=model&pageSize=-3", pageAnswer(firstTwenty, 1, -3, 300, 300)},
      {"/api/i18n/terms?domain=model&page=3&pageSize=7", pageAnswer(page3, 3, 7, 300, 300)},
      {"/api/i18n/terms?domain=model&pageSize=7", pageAnswer(firstSeven, 1, 7, 300, 300)},
      {"/api/i18n/terms?page=99&pageSize=100", pageAnswer({}, 99, 100, 301, 0)},
      {"/api/i18n/terms?domain=other&keyword=%3Cscript%3E&pageSize=9999",
       pageAnswer(other, 1, 9999, 1, 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    apitest::Reply got = call(k.target);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == k.want) << got.body.substr(0, 300) << "\n" << k.want.substr(0, 300);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(k.want.size()));
    EXPECT_EQ(got.header("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST_F(StreamedAnswersAPITest, LongListsAreWrittenWithBoundedMemory) {
  // About 20 MB of answer, much of it escapes.
  std::vector<Term> model;
  for (int i = 1; i <= 1000; ++i) model.push_back(termOf(i, "model", 5000));
  start(model);
  struct Case {
    std::string target;
    std::string want;
  };
  const Case cases[] = {
      {"/api/i18n/terms?version=-1", syncAnswer(model, 1000)},
      {"/api/i18n/terms?page=1&pageSize=1000000", pageAnswer(model, 1, 1000000, 1000, 0)},
  };
  model.clear();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.target);
    ASSERT_GT(k.want.size(), std::size_t{16} << 20);
    std::string problem;
    const std::size_t growth =
        apitest::peakGrowth([&] { problem = compareStreamed(server->port(), k.target, k.want); });
    EXPECT_EQ(problem, "");
    // Built whole, the answer took several times its own size.
    EXPECT_LT(growth, std::size_t{8} << 20) << "peak grew by " << growth;
  }
}

}  // namespace
