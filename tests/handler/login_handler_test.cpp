/*
 * Runs the login handler over the auth and session services, with a fake account store and the
 * mock captcha store beneath them. A fixture test saves a captcha, posts a JSON body that names
 * it, and compares the status and the body of the answer. On success the user data comes from the
 * account store while the token comes from the session service, so the tests parse it with the
 * same service object the handler was given. The last test calls the error mapping directly,
 * without a request.
 */
#include "internal/handler/login_handler.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "internal/repository/mock/captcha_store.h"
#include "internal/service/auth_service.h"
#include "internal/service/session_service.h"

namespace {

namespace bj = platform::json::bj;

// An account store that knows "admin" with password "pw" and checks the context first.
class FakeAccounts : public repository::AuthRepository {
 public:
  // The context is asked before the credentials, so a login whose deadline has passed ends in the
  // context's error even when user and password are right. An unknown user and a wrong password
  // give the same refusal.
  platform::Result<domain::LoginResult> Login(const platform::Context& ctx, std::string_view user,
                                              std::string_view password) override {
    if (auto e = platform::ctxErr(ctx, "auth.login")) return platform::fail(*e);
    if (user != "admin" || password != "pw") return platform::fail(repository::ErrLoginRefused);
    domain::LoginResult r;
    // This text must not reach the client: Success parses the answered token with the session
    // service.
    r.Token = "store-token-admin";
    r.UserInfo.UserName = "admin";
    r.UserInfo.UserNameCn = "管理员";
    r.UserInfo.Role = "管理员";
    domain::Hotel hotel;
    hotel.HotelID = 7;
    hotel.HotelName = "A<&>";
    domain::HotelGroup group;
    group.GroupName = "东区";
    group.Hotels = std::vector<domain::Hotel>{hotel};
    r.HotelData.push_back(group);
    return r;
  }
};

// Members are built in the order they are declared, and auth takes captchas, so captchas must stay
// above it.
struct LoginHandlerTest : ::testing::Test {
  config::Config cfg;
  std::shared_ptr<mock::CaptchaStore> captchas = std::make_shared<mock::CaptchaStore>(500);
  service::AuthService auth{std::make_shared<FakeAccounts>(), captchas};
  service::SessionService sessions{"secret", std::chrono::hours(1)};

  // The default id is the one body() sends as captchaId. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  void issue(const std::string& id = "c1") {
    auto at = platform::Time::now().add(std::chrono::minutes(2));
    ASSERT_TRUE(captchas->Save(platform::Context(), {id, "AB2Z", "<svg/>", at}).has_value());
  }
  // The handler is built anew on each call, so a test changes cfg first and posts afterwards.
  platform::http::Response post(const std::string& body) {
    handler::LoginHandler h(auth, cfg, sessions);
    platform::http::Request r;
    r.method = "POST";
    r.body = body;
    platform::http::Response w;
    h(r, w);
    return w;
  }
  static std::string body(const std::string& user, const std::string& password,
                          const std::string& code = "AB2Z") {
    // The arguments go into the JSON unescaped, so a quote or a backslash in them would break the
    // body. The appid is a number here, since Failures shows that a string is refused.
    return R"({"username":")" + user + R"(","password":")" + password +
           R"(","captchaId":"c1","captchaCode":")" + code + R"(","appid":6})";
  }
};

TEST_F(LoginHandlerTest, Success) {
  issue();
  // The captcha was saved as AB2Z; the lower-case code must match it too.
  auto w = post(body("admin", "pw", "ab2z"));
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
  auto v = platform::json::parse(w.body);
  ASSERT_TRUE(v.has_value());
  std::vector<std::string> keys;
  // The keys are collected in the order they stand in the text, so the comparison checks their
  // order as well as their presence.
  for (const auto& kv : v->as_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"Status", "Message", "Data"}));
  EXPECT_EQ(v->at("Status").as_int64(), 200);
  EXPECT_EQ(v->at("Message").as_string(), "登录成功");

  const auto& data = v->at("Data");
  std::string token(data.at("Token").as_string());
  auto claims = sessions.Parse(token);
  ASSERT_TRUE(claims.has_value()) << "the store's token must be replaced by a session token";
  EXPECT_EQ(claims->Username, "admin");
  EXPECT_FALSE(claims->IsAdmin);
  // Not in the administrator list: no IsAdmin key at all.
  auto userinfo = platform::json::toText(data.at("Userinfo")).value();
  EXPECT_EQ(userinfo, R"({"UserName":"admin","UserNameCn":"管理员","Role":"管理员"})");
  EXPECT_EQ(platform::json::toText(data.at("HotelData")).value(),
            R"([{"GroupName":"东区","Hotels":[{"HotelId":7,"HotelName":"A\u003c\u0026\u003e"}]}])");
  EXPECT_EQ(w.body.back(), '\n');
}

TEST_F(LoginHandlerTest, AdministratorFlagFromTheList) {
  // The user stands second in the list, so a look at the first entry alone would not pass. The
  // flag must show both in Userinfo and in the session's claims.
  cfg.AdminUsers = {"someone", "admin"};
  issue();
  auto w = post(body("admin", "pw"));
  ASSERT_EQ(w.status, 200) << w.body;
  auto v = platform::json::parse(w.body).value();
  EXPECT_EQ(v.at("Data").at("Userinfo").at("IsAdmin").as_bool(), true);
  auto claims = sessions.Parse(std::string(v.at("Data").at("Token").as_string()));
  ASSERT_TRUE(claims.has_value());
  EXPECT_TRUE(claims->IsAdmin);
}

// The cases follow the order of the checks: the shape of the JSON, user and password, the captcha
// fields, the captcha's lookup, its code, and last the account store. A body of null is valid JSON
// without fields, so it fails as missing credentials and not as a bad request.
TEST_F(LoginHandlerTest, Failures) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* code;
    const char* message;
  } cases[] = {
      {"not JSON", "username=admin", 400, "AUTH_BAD_REQUEST", "请求体格式错误"},
      {"empty body", "", 400, "AUTH_BAD_REQUEST", "请求体格式错误"},
      {"appid of another type", R"({"username":"admin","appid":"6"})", 400, "AUTH_BAD_REQUEST",
       "请求体格式错误"},
      {"password of another type", R"({"username":"admin","password":1})", 400, "AUTH_BAD_REQUEST",
       "请求体格式错误"},
      {"null body", "null", 400, "AUTH_REQUIRED", "用户名和密码不能为空"},
      {"no password", body("admin", ""), 400, "AUTH_REQUIRED", "用户名和密码不能为空"},
      {"no captcha", R"({"username":"admin","password":"pw"})", 400, "CAPTCHA_REQUIRED",
       "请输入验证码"},
      {"unknown captcha",
       R"({"username":"admin","password":"pw","captchaId":"zz","captchaCode":"x"})", 400,
       "CAPTCHA_NOT_FOUND", "验证码不存在或已失效"},
      {"wrong code", body("admin", "pw", "AB2Y"), 400, "CAPTCHA_MISMATCH",
       "验证码错误，请重新输入"},
      {"wrong password", body("admin", "nope"), 401, "AUTH_FAILED", "用户名或密码错误"},
      {"unknown user", body("nobody", "pw"), 401, "AUTH_FAILED", "用户名或密码错误"},
      {"keys in other case",
       R"({"USERNAME":"admin","Password":"nope","CAPTCHAID":"c1","captchacode":"AB2Z"})", 401,
       "AUTH_FAILED", "用户名或密码错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    issue();
    auto w = post(c.body);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, "{\"Status\":" + std::to_string(c.status) + ",\"Message\":\"" + c.message +
                          "\",\"Code\":\"" + c.code + "\"}\n");
    // Removes a captcha that a case refused early may have left, so each case starts from its own.
    // The result is ignored because the captcha may be gone already.
    captchas->GetAndDelete(platform::Context(), "c1");
  }
}

TEST_F(LoginHandlerTest, DeadlineAppliesToTheAccountStore) {
  cfg.AuthLoginTimeoutMS = 0;  // already past when the store is asked
  issue();
  auto w = post(body("admin", "pw"));
  // Captcha and credentials are right, so only the deadline can fail this login. The context's
  // error is no refusal, hence 500 and not 401.
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body,
            "{\"Status\":500,\"Message\":\"登录服务异常\",\"Code\":\"AUTH_BACKEND_FAILED\"}\n");
}

// The service's errors keep their code under one or two wraps. An error the mapping does not know,
// the store's own refusal included, becomes 500 with AUTH_BACKEND_FAILED.
TEST(MapAuthError, MatchesThroughWrapping) {
  struct Case {
    platform::Error err;
    int status;
    std::string code;
  } cases[] = {
      {service::ErrAuthRequired, 400, "AUTH_REQUIRED"},
      {service::ErrCaptchaRequired, 400, "CAPTCHA_REQUIRED"},
      {service::ErrCaptchaNotFound.wrap("outer"), 400, "CAPTCHA_NOT_FOUND"},
      {service::ErrCaptchaExpired, 400, "CAPTCHA_EXPIRED"},
      {service::ErrCaptchaMismatch.wrap("a").wrap("b"), 400, "CAPTCHA_MISMATCH"},
      {service::ErrAuthFailed, 401, "AUTH_FAILED"},
      {repository::ErrLoginRefused, 500, "AUTH_BACKEND_FAILED"},  // the service translates it
      {platform::Error("mock: read data file: gone"), 500, "AUTH_BACKEND_FAILED"},
      {platform::ErrDeadlineExceeded.wrap("auth.login"), 500, "AUTH_BACKEND_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err.message());
    auto a = handler::mapAuthError(c.err);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.code, c.code);
  }
}

}  // namespace
