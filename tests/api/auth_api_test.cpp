// Captcha, login, the current user and the administrator guard through the real router and
// HTTP server on a loopback port, over the development store.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "mock/temp_dir.h"

namespace {

namespace bj = platform::json::bj;

// The status stays 0 when the transfer itself fails, so a lost connection or a timeout can never
// pass for an expected HTTP status.
struct Reply {
  long status = 0;
  std::string body;
  // A body that does not parse becomes a default value instead of an error. That is why captcha()
  // and login() test is_object() before they read members.
  bj::value json() const { return platform::json::parse(body).value_or(bj::value()); }
};

// libcurl may call this several times for one response, so the data is appended. Returning any
// other count than the bytes received makes libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request on a connection of its own.
Reply send(unsigned short port, const std::string& method, const std::string& path,
           const std::string& body = "", const std::string& token = "") {
  Reply reply;
  CURL* curl = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // An empty token means no Authorization header at all, which is how the tests send an anonymous
  // request. curl_slist_append copies the text, so the temporary string may go.
  if (!token.empty())
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Setting POSTFIELDS would make libcurl send a body, so GET leaves it out.
  if (method != "GET") {
    // libcurl keeps this pointer without copying, so body has to live until the transfer ends. The
    // explicit size lets an empty body go out as one of zero length.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for its timeouts, which matters because the concurrency test
  // calls send() from many threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_perform(curl) == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The handle only points at the header list, so the list is freed after the transfer and not
  // before.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

struct Captcha {
  std::string id, code;
};

// The values are pasted in without JSON escaping, so callers must pass text free of quotes and
// backslashes.
std::string loginBody(const std::string& user, const std::string& password, const Captcha& c) {
  return R"({"username":")" + user + R"(","password":")" + password + R"(","captchaId":")" + c.id +
         R"(","captchaCode":")" + c.code + R"(","appid":6})";
}

const char* kHotels = R"([{"GroupName":"湖畔","Hotels":[{"HotelId":1001,"HotelName":"西湖"}]}])";

class AuthAPITest : public ::testing::Test {
 protected:
  // Global initialisation runs once, before a test starts threads that would otherwise race to do
  // it in curl_easy_init.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  // Called by each test instead of SetUp, because the administrator list and the captcha limit
  // must be in the configuration before the router and repository are built from it. The hotel
  // file is written first for the same reason.
  void start(std::vector<std::string> admins = {}, std::int64_t captchaLimit = 500) {
    testutil::writeFile(dir / "hotels.json", kHotels);
    cfg.DataDir = dir.path();
    cfg.SessionSecret = "api-test-secret";
    cfg.DevAdminPassword = "admin-pw";
    cfg.DevDemoPassword = "demo-pw";
    cfg.DevAdminOverride = "";
    cfg.AdminUsers = std::move(admins);
    cfg.AuthCaptchaStoreLimit = captchaLimit;
    srv = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    // Port 0 lets the system pick a free port; the helpers ask srv->port() for the real one.
    ASSERT_TRUE(srv->listen("127.0.0.1:0").has_value());
    srv->start();
  }
  Reply get(const std::string& path, const std::string& token = "") {
    return send(srv->port(), "GET", path, "", token);
  }
  Reply post(const std::string& path, const std::string& body, const std::string& token = "") {
    return send(srv->port(), "POST", path, body, token);
  }
  // Fetches a captcha as a client would and reads the code out of the SVG picture. An answer
  // without data gives an empty id and code after the failure is recorded.
  Captcha captcha() {
    Reply r = get("/api/auth/captcha");
    EXPECT_EQ(r.status, 200) << r.body;
    bj::value v = r.json();
    if (!v.is_object() || !v.as_object().contains("data")) return {};
    const auto& data = v.at("data");
    return {std::string(data.at("captchaId").as_string()),
            apitest::captchaCode(std::string(data.at("captchaSvg").as_string()))};
  }
  // Logs in and returns the session token ("" when the login fails).
  std::string login(const std::string& user, const std::string& password) {
    // A login uses up its captcha, so each call fetches a new one.
    Reply r = post("/api/auth/login", loginBody(user, password, captcha()));
    EXPECT_EQ(r.status, 200) << r.body;
    bj::value v = r.json();
    if (r.status != 200 || !v.is_object()) return "";
    return std::string(v.at("Data").at("Token").as_string());
  }

  // Members are destroyed in reverse order: the server goes before the directory that holds its
  // data.
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> srv;
};

TEST_F(AuthAPITest, CaptchaLoginMeAndAdminRoute) {
  start();
  Captcha c = captcha();
  ASSERT_EQ(c.code.size(), 4u);
  Reply r = post("/api/auth/login", loginBody("admin", "admin-pw", c));
  ASSERT_EQ(r.status, 200) << r.body;
  bj::value v = r.json();
  EXPECT_EQ(v.at("Status").as_int64(), 200);
  EXPECT_EQ(v.at("Message").as_string(), "登录成功");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(platform::json::toText(v.at("Data").at("Userinfo")).value(),
            R"({"UserName":"admin","UserNameCn":"管理员","Role":"管理员"})");
  EXPECT_EQ(platform::json::toText(v.at("Data").at("HotelData")).value(), kHotels);
  std::string token(v.at("Data").at("Token").as_string());

  Reply me = get("/api/auth/me", token);
  EXPECT_EQ(me.status, 200);
  // The account's Role text reads as administrator, yet isAdmin is false because start() was given
  // an empty list: the list decides, not the role.
  EXPECT_EQ(me.body, "{\"success\":true,\"data\":{\"isAdmin\":false,\"username\":\"admin\"}}\n");

  // Not in the administrator list: a valid session, but no administrator rights.
  Reply create = post("/api/model-groups", R"({"name":"灯光"})", token);
  EXPECT_EQ(create.status, 403);
  EXPECT_EQ(create.body,
            "{\"success\":false,\"code\":\"FORBIDDEN\",\"message\":\"无管理员权限\"}\n");
  // Without a token the same request stops at 401, before the question of rights (403) comes up.
  EXPECT_EQ(post("/api/model-groups", R"({"name":"灯光"})").status, 401);

  // The captcha was used up by the login.
  Reply again = post("/api/auth/login", loginBody("admin", "admin-pw", c));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json().at("Code").as_string(), "CAPTCHA_NOT_FOUND");
}

TEST_F(AuthAPITest, AdministratorFromTheList) {
  start({"admin"});
  std::string token = login("admin", "admin-pw");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(get("/api/auth/me", token).body,
            "{\"success\":true,\"data\":{\"isAdmin\":true,\"username\":\"admin\"}}\n");
  Reply create = post("/api/model-groups", R"({"name":"灯光"})", token);
  EXPECT_EQ(create.status, 200) << create.body;

  // "demo" is not in the list.
  std::string demo = login("demo", "demo-pw");
  ASSERT_FALSE(demo.empty());
  EXPECT_EQ(post("/api/model-groups", R"({"name":"x"})", demo).status, 403);
}

TEST_F(AuthAPITest, RefusedLoginsAndKeptCaptcha) {
  start();
  struct Case {
    const char* name;
    std::string user, password;
    long status;
    const char* code;
    // A wrong name or password costs the captcha, while a missing password is refused before the
    // captcha is touched, hence true in the last row alone.
    bool captchaKept;
  } cases[] = {
      {"wrong password", "admin", "nope", 401, "AUTH_FAILED", false},
      {"unknown user", "root", "admin-pw", 401, "AUTH_FAILED", false},
      {"other account's password", "demo", "admin-pw", 401, "AUTH_FAILED", false},
      {"no password", "admin", "", 400, "AUTH_REQUIRED", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captcha cap = captcha();
    Reply r = post("/api/auth/login", loginBody(c.user, c.password, cap));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.json().at("Code").as_string(), c.code);
    // The credentials are right this time, so the outcome depends on the captcha alone: 200 if it
    // was kept, 400 if it was spent.
    Reply retry = post("/api/auth/login", loginBody("admin", "admin-pw", cap));
    EXPECT_EQ(retry.status, c.captchaKept ? 200 : 400) << retry.body;
  }
}

TEST_F(AuthAPITest, CaptchaStoreLimitFromSettings) {
  start({}, 1);
  Captcha older = captcha();
  Captcha newer = captcha();
  // Two held over a limit of one: the older goes when the next login looks.
  EXPECT_EQ(post("/api/auth/login", loginBody("admin", "admin-pw", older)).status, 400);
  // The newer captcha must survive the clean-up that removed the older one.
  EXPECT_EQ(post("/api/auth/login", loginBody("admin", "admin-pw", newer)).status, 200);
}

// Looking up and removing a captcha must be one step. Were they separate, two of the 16 requests
// could both find it and both log in.
TEST_F(AuthAPITest, ConcurrentLoginsWithOneCaptcha) {
  start();
  Captcha c = captcha();
  const std::string body = loginBody("admin", "admin-pw", c);
  // The last counter catches whatever fits neither expected outcome, such as a timeout with status
  // 0, so 1 + 15 + 0 accounts for all 16 requests.
  std::atomic<int> ok = 0, notFound = 0, other = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      Reply r = send(srv->port(), "POST", "/api/auth/login", body);
      if (r.status == 200)
        ++ok;
      else if (r.status == 400 && r.body.find("\"CAPTCHA_NOT_FOUND\"") != std::string::npos)
        ++notFound;
      else
        ++other;
    });
  }
  // The threads use the counters and the body by reference, so they must end before the totals are
  // read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(notFound.load(), 15);
  EXPECT_EQ(other.load(), 0);
}

}  // namespace
