// The API description against the route table: the same method-and-path pairs, the guards
// shown as security requirements with their 401 and 403 answers, path parameters that cannot
// be empty, request schemas as lenient as the body decoders, and the document served as built
// in.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "internal/handler/openapi_handler.h"
#include "internal/platform/http_target.h"
#include "internal/platform/json.h"
#include "internal/router/router.h"

namespace bj = platform::json::bj;
namespace http = platform::http;

namespace {

const char* kMethods[] = {"get", "put", "post", "delete", "patch", "head", "options", "trace"};

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether the operation's answer for `status` refers to the schema named `schema`.
bool answers(const bj::object& op, const std::string& status, const std::string& schema) {
  const auto* answer = op.at("responses").as_object().if_contains(status);
  if (answer == nullptr) return false;
  const std::string text = platform::json::toText(*answer).value_or("");
  return text.find("\"#/components/schemas/" + schema + "\"") != std::string::npos;
}

class OpenAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto parsed = platform::json::parse(handler::OpenAPIDocument());
    ASSERT_TRUE(parsed && parsed->is_object()) << "the built-in document is not a JSON object";
    doc = std::move(*parsed);
    ASSERT_TRUE(doc.as_object().contains("paths"));
  }
  // The operation of `method` on `pattern`, or nullptr.
  const bj::object* operation(const std::string& method, const std::string& pattern) const {
    const auto* path = doc.at("paths").as_object().if_contains(pattern);
    if (path == nullptr) return nullptr;
    const auto* op = path->as_object().if_contains(method);
    return op == nullptr ? nullptr : &op->as_object();
  }

  bj::value doc;
};

TEST_F(OpenAPITest, DescribesExactlyTheRegisteredRoutes) {
  std::set<std::string> registered, described;
  for (const auto& r : router::RouteTable()) registered.insert(r.method + " " + r.pattern);
  for (const auto& [path, item] : doc.at("paths").as_object())
    for (const char* m : kMethods)
      if (item.as_object().contains(m)) described.insert(upper(m) + " " + std::string(path));

  for (const auto& r : registered)
    EXPECT_TRUE(described.contains(r)) << r << " is registered but not described";
  for (const auto& d : described)
    EXPECT_TRUE(registered.contains(d)) << d << " is described but no route has it";
  EXPECT_FALSE(registered.empty());
}

// The security requirements as the routes behave: guarded routes need a session (or, in
// development, the X-Dev-Admin stand-in) and list their 401, administrator routes their 403 as
// well; routes that API_REQUIRE_SESSION guards also allow no session at all ({}); the routes
// that stay open under it have no requirement.
TEST_F(OpenAPITest, SecurityRequirementsFollowTheGuards) {
  const bj::array guarded{bj::object{{"bearerAuth", bj::array{}}},
                          bj::object{{"devAdmin", bj::array{}}}};
  bj::array sessionOnRequest = guarded;
  sessionOnRequest.insert(sessionOnRequest.begin(), bj::object{});
  config::Config requireSession;
  requireSession.ApiRequireSession = true;
  const auto byDefault = router::RouteTable();
  const auto withSession = router::RouteTable(requireSession);
  ASSERT_EQ(byDefault.size(), withSession.size());
  for (std::size_t i = 0; i < byDefault.size(); ++i) {
    const auto& r = byDefault[i];
    SCOPED_TRACE(r.method + " " + r.pattern + " (" + r.guard + ")");
    ASSERT_EQ(withSession[i].pattern, r.pattern);
    const bj::object* op = operation(lower(r.method), r.pattern);
    if (op == nullptr) continue;  // reported by the test above
    ASSERT_TRUE(op->contains("security"));
    const auto& security = op->at("security");
    const auto& responses = op->at("responses").as_object();
    EXPECT_EQ(responses.contains("403"), r.guard == "admin");
    if (r.guard != "open") {
      EXPECT_EQ(security, bj::value(guarded));
      EXPECT_EQ(op->at("x-guard"), bj::value(r.guard));
      EXPECT_TRUE(answers(*op, "401", "error.UNAUTHORIZED"));
    } else if (withSession[i].guard == "open") {
      EXPECT_EQ(security, bj::value(bj::array{}));
    } else {
      EXPECT_EQ(security, bj::value(sessionOnRequest));
    }
  }
}

// With API_REQUIRE_SESSION every route that then needs a session lists the 401 it answers
// without one, and the routes that stay open do not.
TEST_F(OpenAPITest, SessionRequirementAnswersAreDescribed) {
  config::Config cfg;
  cfg.ApiRequireSession = true;
  int open = 0;
  for (const auto& r : router::RouteTable(cfg)) {
    SCOPED_TRACE(r.method + " " + r.pattern + " (" + r.guard + ")");
    const bj::object* op = operation(lower(r.method), r.pattern);
    if (op == nullptr) continue;
    EXPECT_EQ(answers(*op, "401", "error.UNAUTHORIZED"), r.guard != "open");
    open += r.guard == "open";
  }
  EXPECT_EQ(open, 6);  // health, readiness, metrics, captcha, login and this document
}

// Every path parameter of a pattern is declared, and nothing else is; a text parameter
// cannot be empty.
TEST_F(OpenAPITest, PathParametersMatchThePatterns) {
  const auto& shared = doc.at("components").at("parameters").as_object();
  for (const auto& r : router::RouteTable()) {
    SCOPED_TRACE(r.method + " " + r.pattern);
    const bj::object* op = operation(lower(r.method), r.pattern);
    if (op == nullptr) continue;
    std::set<std::string> inPattern, declared;
    for (std::size_t at = r.pattern.find('{'); at != std::string::npos;
         at = r.pattern.find('{', at + 1))
      inPattern.insert(r.pattern.substr(at + 1, r.pattern.find('}', at) - at - 1));
    if (const auto* params = op->if_contains("parameters")) {
      for (const auto& p : params->as_array()) {
        const bj::value* param = &p;
        if (const auto* ref = p.as_object().if_contains("$ref")) {
          std::string name(ref->as_string());
          name = name.substr(name.rfind('/') + 1);
          ASSERT_TRUE(shared.contains(name)) << name;
          param = &shared.at(name);
        }
        if (param->at("in") != "path") continue;
        declared.insert(std::string(param->at("name").as_string()));
        // A parameter matches one whole, non-empty segment.
        const auto& schema = param->at("schema").as_object();
        if (schema.at("type") == "string") {
          EXPECT_EQ(schema.at("minLength"), bj::value(1));
        }
      }
    }
    EXPECT_EQ(inPattern, declared);
  }
}

// Request bodies are read leniently: no key is required, unknown keys are ignored and null
// leaves a field as it is. So no schema a request body reaches, through any $ref, may require
// a key, refuse unknown keys or refuse null.
TEST_F(OpenAPITest, RequestSchemasAcceptWhatTheDecodersAccept) {
  const auto& schemas = doc.at("components").at("schemas").as_object();
  int bodies = 0;
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    for (const auto& [method, op] : item.as_object()) {
      const auto* body = op.as_object().if_contains("requestBody");
      if (body == nullptr) continue;
      ++bodies;
      std::vector<const bj::value*> pending{
          &body->at("content").at("application/json").at("schema")};
      std::set<std::string> seen;
      while (!pending.empty()) {
        const bj::value* at = pending.back();
        pending.pop_back();
        if (const auto* array = at->if_array()) {
          for (const auto& v : *array) pending.push_back(&v);
          continue;
        }
        const auto* schema = at->if_object();
        if (schema == nullptr) continue;
        if (const auto* ref = schema->if_contains("$ref")) {
          std::string name(ref->as_string());
          name = name.substr(name.rfind('/') + 1);
          if (seen.insert(name).second) pending.push_back(&schemas.at(name));
        }
        SCOPED_TRACE(std::string(method) + " " + std::string(path) + " " +
                     platform::json::toText(*at).value_or("").substr(0, 200));
        EXPECT_FALSE(schema->contains("required"));
        EXPECT_FALSE(schema->contains("additionalProperties"));
        if (const auto* type = schema->if_contains("type")) {
          const std::string text = platform::json::toText(*type).value_or("");
          EXPECT_NE(text.find("\"null\""), std::string::npos);
        }
        if (const auto* properties = schema->if_contains("properties"))
          for (const auto& p : properties->as_object()) pending.push_back(&p.value());
        for (const char* nested : {"items", "anyOf", "oneOf", "allOf"})
          if (const auto* v = schema->if_contains(nested)) pending.push_back(v);
      }
    }
  }
  EXPECT_GT(bodies, 0);
}

TEST(OpenAPIRoute, ServedOpenInEveryEnvironment) {
  for (const char* env : {"development", "staging", "production"}) {
    SCOPED_TRACE(env);
    config::Config cfg;
    cfg.Env = env;
    cfg.SessionSecret = "test-secret";
    auto handler = router::New(cfg, repository::Repository{});
    http::Request r;
    r.method = "GET";
    ASSERT_TRUE(http::setTarget(r, "/api/openapi.json").has_value());
    http::Response w;
    handler(r, w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(w.body, handler::OpenAPIDocument());
    EXPECT_TRUE(w.body.ends_with("}\n"));
  }
}

}  // namespace
