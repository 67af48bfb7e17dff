/*
 * Runs the captcha handler against a real service, once with an in-memory store and once with a
 * store that refuses to save. Clocks and the id source are passed in as functions, so the
 * identifier, expiry and remaining seconds are predictable. The answer is then compared with what
 * the store holds.
 */
#include "internal/handler/captcha_handler.h"

#include <gtest/gtest.h>

#include "internal/platform/json.h"
#include "internal/repository/mock/captcha_store.h"
#include "internal/service/captcha_service.h"

namespace {

namespace bj = platform::json::bj;

// Save fails each time, which drives the service and the handler into their error path.
class FailingStore : public repository::CaptchaStore {
 public:
  platform::Status Save(const platform::Context&, const domain::Captcha&) override {
    return platform::fail("full");
  }
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context&,
                                                                std::string_view) override {
    return std::nullopt;
  }
};

// 2023-11-14T22:13:20.25Z
const platform::Time kIssued = platform::Time::fromUnixNanos(1'700'000'000'250'000'000);

platform::http::Response serve(const handler::CaptchaHandler& h) {
  platform::http::Request r;
  r.method = "GET";
  platform::http::Response w;
  h(r, w);
  return w;
}

TEST(CaptchaHandler, AnswersIdPictureAndExpiry) {
  // The store gets the same fixed clock as the service, so the captcha is still valid when it is
  // taken out below, whatever the real time is.
  auto store = std::make_shared<mock::CaptchaStore>(500, [] { return kIssued; });
  service::CaptchaService svc(
      store, std::chrono::milliseconds(120000),
      [] { return platform::Result<std::string>("0f0e0d0c-0b0a-4908-8706-050403020100"); },
      [] { return kIssued; });
  // Half a second after issue: 119.75 s are left, shown as 119.
  handler::CaptchaHandler h(svc, [] { return kIssued.add(std::chrono::milliseconds(500)); });
  auto w = serve(h);

  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.get("Content-Type"), "application/json; charset=utf-8");
  auto body = platform::json::parse(w.body);
  ASSERT_TRUE(body.has_value());
  const auto& data = body->at("data").as_object();
  // The keys are collected in the order they appear in the answer, so the comparison checks their
  // order as well as their names.
  std::vector<std::string> keys;
  for (const auto& kv : data) keys.emplace_back(kv.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"captchaId", "captchaSvg", "expiresAt", "expiresInSeconds"}));
  EXPECT_EQ(data.at("captchaId").as_string(), "0f0e0d0c-0b0a-4908-8706-050403020100");
  EXPECT_EQ(data.at("expiresInSeconds").as_int64(), 119);
  auto expires = platform::parseRFC3339(std::string(data.at("expiresAt").as_string()));
  ASSERT_TRUE(expires.has_value());
  // Issue is at 20.25 s past the minute and the lifetime is 120 s. The answered expiry drops the
  // quarter second, which leaves exactly 120 s from the whole second of issue.
  EXPECT_EQ(expires->unixSeconds, kIssued.unixSeconds + 120);
  EXPECT_EQ(expires->nanos, 0);  // whole seconds

  // The code is only in the picture, and the stored captcha is the one answered.
  auto taken = store->GetAndDelete(platform::Context(), "0f0e0d0c-0b0a-4908-8706-050403020100");
  // There are two levels to check: the outer result says whether the call worked, the inner
  // optional whether the id was found.
  ASSERT_TRUE(taken.has_value() && taken->has_value());
  EXPECT_EQ(data.at("captchaSvg").as_string(), (*taken)->SVG);
  // The quotes limit the search to the code as a complete JSON string, so the same characters
  // occurring by chance inside the picture do not count.
  EXPECT_EQ(w.body.find("\"" + (*taken)->Code + "\""), std::string::npos);
}

// The store's own reason, "full", must not reach the client; the body carries only the fixed code
// and message, followed by a newline.
TEST(CaptchaHandler, StoreFailure) {
  service::CaptchaService svc(std::make_shared<FailingStore>(), std::chrono::seconds(120));
  handler::CaptchaHandler h(svc);
  auto w = serve(h);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body,
            "{\"success\":false,\"code\":\"CAPTCHA_CREATE_FAILED\",\"message\":\"验证码生成失败\"}"
            "\n");
}

}  // namespace
