/*
 * Answers a login request: it decodes the body, checks the credentials, issues a session token for
 * the accepted user and writes the account data with that token. Each step that can fail writes
 * its own answer and returns, so a request gets exactly one answer. Errors of the credential check
 * are translated through an ordered table, while a bad body, a token that cannot be issued and a
 * result that cannot be encoded have fixed answers. Everything goes out in the login envelope
 * instead of the success/data shape that writeOK produces.
 */
#include "internal/handler/login_handler.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "internal/platform/clock.h"
#include "internal/platform/json.h"
#include "internal/service/auth_service.h"
#include "internal/service/session_service.h"

namespace handler {

namespace json = platform::json;

namespace {

struct LoginRequest {
  std::string Username;
  std::string Password;
  std::string CaptchaID;
  std::string CaptchaCode;
  std::int64_t AppID = 0;  // accepted and not used
};

platform::Status decodeJson(const bj::value& v, LoginRequest& r) {
  return json::Fields()
      .add("username", r.Username)
      .add("password", r.Password)
      .add("captchaId", r.CaptchaID)
      .add("captchaCode", r.CaptchaCode)
      .add("appid", r.AppID)
      .decode(v);
}

// A row refers to the service's error object instead of copying it, so that object has to live as
// long as the table.
struct AuthErrorRow {
  const platform::Error& err;
  ErrorAnswer answer;
};

// First match wins; anything else is a failure of the login service itself.
const AuthErrorRow kAuthErrors[] = {
    {service::ErrAuthRequired, {400, "AUTH_REQUIRED", "用户名和密码不能为空"}},
    {service::ErrCaptchaRequired, {400, "CAPTCHA_REQUIRED", "请输入验证码"}},
    {service::ErrCaptchaNotFound, {400, "CAPTCHA_NOT_FOUND", "验证码不存在或已失效"}},
    {service::ErrCaptchaExpired, {400, "CAPTCHA_EXPIRED", "验证码已过期，请刷新后重试"}},
    {service::ErrCaptchaMismatch, {400, "CAPTCHA_MISMATCH", "验证码错误，请重新输入"}},
    {service::ErrAuthFailed, {401, "AUTH_FAILED", "用户名或密码错误"}},
    {service::ErrLoginThrottled, {429, "AUTH_THROTTLED", "登录失败次数过多，请稍后再试"}},
};
const ErrorAnswer kBackendFailed{500, "AUTH_BACKEND_FAILED", "登录服务异常"};
const ErrorAnswer kBadRequest{400, "AUTH_BAD_REQUEST", "请求体格式错误"};
const ErrorAnswer kSessionFailed{500, "AUTH_SESSION_FAILED", "会话签发失败"};
const ErrorAnswer kInvalidResponse{500, "AUTH_INVALID_RESPONSE", "数据中心返回了无法解析的响应"};

// The login envelope: Status (the HTTP status), Message, then Code on errors or Data (JSON
// text) on success.
void writeLogin(http::Response& w, int status, std::string_view message, std::string_view code,
                std::string_view data) {
  // The message and code are escaped here, but data is pasted in as it stands and must already be
  // valid JSON. An empty code or data leaves its member out, so a refused login reads
  // {"Status":401,"Message":"...","Code":"AUTH_FAILED"}.
  std::string text = "{\"Status\":" + std::to_string(status) + ",\"Message\":";
  json::writeString(text, message);
  if (!code.empty()) {
    text += ",\"Code\":";
    json::writeString(text, code);
  }
  if (!data.empty()) text.append(",\"Data\":").append(data);
  text += '}';
  writeJSONText(w, status, std::move(text));
}

void writeLoginError(http::Response& w, const ErrorAnswer& a) {
  writeLogin(w, a.status, a.message, a.code, {});
}

}  // namespace

ErrorAnswer mapAuthError(const platform::Error& err) {
  for (const auto& row : kAuthErrors) {
    if (err.is(row.err)) return row.answer;
  }
  return kBackendFailed;
}

LoginHandler::LoginHandler(const service::AuthService& auth, const config::Config& cfg,
                           const service::SessionService& sessions)
    : auth_(auth), cfg_(cfg), sessions_(sessions) {}

void LoginHandler::operator()(http::Request& r, http::Response& w) const {
  LoginRequest req;
  if (!json::decodeBody(r.body, req)) {
    writeLoginError(w, kBadRequest);
    return;
  }
  // Only the Login call is given this context.
  const platform::Context ctx =
      r.context.withTimeout(platform::durationFromMillis(cfg_.AuthLoginTimeoutMS));

  auto result =
      auth_.Login(ctx, req.Username, req.Password, req.CaptchaID, req.CaptchaCode, r.remoteAddress);
  if (!result) {
    if (result.error().is(service::ErrLoginThrottled)) {
      auto wait = auth_.RetryAfter(req.Username, r.remoteAddress);
      // The header is set before the body is written, and a remaining wait of 0 is raised to 1 so
      // that the client is not told to retry at once.
      w.headers.set("Retry-After", std::to_string(std::max<std::int64_t>(wait.count(), 1)));
    }
    writeLoginError(w, mapAuthError(result.error()));
    return;
  }
  // The flag is looked up once, by the name in the login result and not the one typed, and the
  // same value goes into the token and the answer, so the two cannot disagree.
  const bool isAdmin = cfg_.IsAdmin(result->UserInfo.UserName);
  auto token = sessions_.Issue(result->UserInfo.UserName, isAdmin);
  if (!token) {
    writeLoginError(w, kSessionFailed);
    return;
  }
  result->Token = std::move(*token);
  result->UserInfo.IsAdmin = isAdmin;
  // The result is turned into text before anything is written to the response, so a failure here
  // can still be answered with a 500. The token must be in place by now, since it is encoded with
  // the rest.
  auto data = json::toText(toJson(*result));
  if (!data) {
    writeLoginError(w, kInvalidResponse);
    return;
  }
  writeLogin(w, 200, "登录成功", {}, *data);
}

}  // namespace handler
