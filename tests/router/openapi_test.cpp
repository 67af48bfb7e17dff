// The API description against the route table: the same method-and-path pairs, the guards
// shown as security requirements with their 401 and 403 answers, and the document served as
// built in.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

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

TEST_F(OpenAPITest, GuardsAreSecurityRequirementsWithTheirAnswers) {
  for (const auto& r : router::RouteTable()) {
    SCOPED_TRACE(r.method + " " + r.pattern + " (" + r.guard + ")");
    const bj::object* op = operation(lower(r.method), r.pattern);
    if (op == nullptr) continue;  // reported by the test above
    const auto& responses = op->at("responses").as_object();
    if (r.guard == "open") {
      EXPECT_FALSE(op->contains("security"));
      EXPECT_FALSE(responses.contains("403"));
      continue;
    }
    ASSERT_TRUE(op->contains("security"));
    EXPECT_EQ(op->at("x-guard"), bj::value(r.guard));
    EXPECT_TRUE(answers(*op, "401", "error.UNAUTHORIZED"));
    EXPECT_EQ(responses.contains("403"), r.guard == "admin");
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

// Every path parameter of a pattern is declared, and nothing else is.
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
        if (param->at("in") == "path") declared.insert(std::string(param->at("name").as_string()));
      }
    }
    EXPECT_EQ(inPattern, declared);
  }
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
