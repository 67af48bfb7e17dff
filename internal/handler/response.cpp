#include "internal/handler/response.h"

#include "internal/service/modelxml/errors.h"
#include "internal/service/session_service.h"

namespace handler {

namespace json = platform::json;

namespace {

// Private keys of the request context values "auth.username" and "auth.isAdmin".
struct authCtxKey {
  const char* name;
};
const authCtxKey kUsernameKey{"auth.username"};
const authCtxKey kIsAdminKey{"auth.isAdmin"};

constexpr const char* kJSONType = "application/json; charset=utf-8";
constexpr std::string_view kOKPrefix = R"({"success":true,"data":)";

void writeBody(http::Response& w, int status, std::string body) {
  w.status = status;
  w.headers.set("Content-Type", kJSONType);
  body += '\n';
  w.body = std::move(body);
}

}  // namespace

void writeJSON(http::Response& w, int status, const bj::value& body) {
  std::string text;
  if (!json::write(text, body)) text.clear();  // the status stands; the body is lost
  writeBody(w, status, std::move(text));
}

void writeJSONText(http::Response& w, int status, std::string body) {
  writeBody(w, status, std::move(body));
}

void writeOK(http::Response& w, const bj::value& payload) {
  writeOKWith(w, [&](std::string& out) { return json::write(out, payload); });
}

void writeOKWith(http::Response& w,
                 const std::function<platform::Status(std::string&)>& writePayload) {
  std::string text(kOKPrefix);
  if (!writePayload(text)) {
    writeError(w, 500, "INTERNAL_ERROR", "响应序列化失败");
    return;
  }
  text += '}';
  writeBody(w, 200, std::move(text));
}

void writeError(http::Response& w, int status, const std::string& code,
                const std::string& message) {
  std::string text = "{\"success\":false";
  if (!code.empty()) {
    text += ",\"code\":";
    json::writeString(text, code);
  }
  if (!message.empty()) {
    text += ",\"message\":";
    json::writeString(text, message);
  }
  text += '}';
  writeBody(w, status, std::move(text));
}

void writeParseError(http::Response& w, const platform::Error& err) {
  const bool serialize = err.isKind(&modelxml::serializeErrorKind);
  writeError(w, 400, serialize ? "MODEL_SERIALIZE_FAILED" : "MODEL_PARSE_FAILED", err.message());
}

void WriteUnauthorized(http::Response& w) {
  writeError(w, 401, "UNAUTHORIZED", "未认证或会话已过期");
}

void WriteForbidden(http::Response& w) {
  writeError(w, 403, "FORBIDDEN", "无管理员权限");
}

void WriteHealth(http::Response& w, const config::Config& cfg) {
  std::string text = "{\"env\":";
  json::writeString(text, cfg.Env);
  text += ",\"status\":\"ok\"}";
  writeBody(w, 200, std::move(text));
}

platform::Context WithAuthContext(const platform::Context& ctx, const service::SessionClaims& c) {
  return ctx.withValue(&kUsernameKey, c.Username).withValue(&kIsAdminKey, c.IsAdmin);
}

std::optional<std::string> UsernameFromContext(const platform::Context& ctx) {
  const std::any* v = ctx.value(&kUsernameKey);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = std::any_cast<std::string>(v)) return *s;
  return std::nullopt;
}

std::pair<bool, bool> IsAdminFromContext(const platform::Context& ctx) {
  const std::any* v = ctx.value(&kIsAdminKey);
  if (v == nullptr) return {false, false};
  if (const auto* b = std::any_cast<bool>(v)) return {*b, true};
  return {false, false};
}

}  // namespace handler
