// The host configuration handler called directly over a scripted store: the order of its
// checks and the mapping of every failure to its status, code and message.

#include "internal/handler/host_config_handler.h"

#include <gtest/gtest.h>

namespace {

namespace http = platform::http;

// A store whose operations fail with `failure`, except the lock (held by `holder` when set)
// and, unless `loadFails`, the current configuration at version 1.
struct ScriptedStore : repository::HostConfigRepository {
  // Read anew at each failing call, so a test can change the text between calls and get an answer
  // for the new one.
  std::string failure = "disk full";
  // With the default, publishing fails in the general way. A test that wants the text of a failed
  // publish to decide the answer sets this to false first.
  bool loadFails = true;
  std::optional<std::string> holder;
  // Lets a test show that the store was not asked. ReleasePublishLock does not add to it.
  int calls = 0;

  // Counting and building the error in one place means that each failing operation counts itself
  // once; LoadConfig's success path and the lock add to calls on their own.
  platform::Error err() {
    ++calls;
    return platform::Error(failure);
  }
  platform::Result<domain::ConfigData> LoadConfig(const platform::Context&, std::int64_t h,
                                                  std::int64_t r) override {
    if (loadFails) return std::unexpected(err());
    ++calls;
    // Version 1 is the version the publish tests send, so their requests are not out of date
    // before the store's Publish is reached.
    return domain::ConfigData{h, r, 1, {}, {}, {}, {}};
  }
  platform::Result<domain::ConfigData> Publish(const platform::Context&, std::int64_t, std::int64_t,
                                               repository::PublishInput) override {
    return std::unexpected(err());
  }
  platform::Result<std::vector<domain::ConfigVersion>> ListVersions(const platform::Context&,
                                                                    std::int64_t,
                                                                    std::int64_t) override {
    return std::unexpected(err());
  }
  platform::Result<domain::ConfigData> Rollback(const platform::Context&, std::int64_t,
                                                std::int64_t, std::int64_t,
                                                const std::string&) override {
    return std::unexpected(err());
  }
  platform::Status ClearConfig(const platform::Context&, std::int64_t, std::int64_t) override {
    return std::unexpected(err());
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> LoadTemplates(
      const platform::Context&, std::int64_t, std::int64_t) override {
    return std::unexpected(err());
  }
  platform::Result<std::shared_ptr<const domain::TemplateLibrary>> SaveTemplates(
      const platform::Context&, std::int64_t, std::int64_t, domain::TemplateLibrary) override {
    return std::unexpected(err());
  }
  // Success has two forms: an empty optional means the lock was taken, and a filled one carries
  // the lock of whoever holds it. Neither failure nor loadFails has an effect here.
  platform::Result<std::optional<domain::PublishLock>> AcquirePublishLock(
      const platform::Context&, std::int64_t h, std::int64_t r, const std::string&,
      const std::string&) override {
    ++calls;
    if (!holder) return std::optional<domain::PublishLock>();
    return std::optional<domain::PublishLock>(domain::PublishLock{h, r, *holder, "", ""});
  }
  platform::Status ReleasePublishLock(const platform::Context&, std::int64_t, std::int64_t,
                                      const std::string&) override {
    return {};
  }
};

using Endpoint = void (handler::HostConfigHandler::*)(http::Request&, http::Response&) const;

struct Answer {
  int status;
  std::string body;
};

std::string failure(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// The test keeps a share of the store so that it can script it after the service has been built on
// it. The order store, service, handler is required, as each is made from the one before.
class HostConfigHandlerTest : public ::testing::Test {
 protected:
  Answer call(Endpoint endpoint, const std::string& hotelId, const std::string& roomTypeId,
              const std::string& body) {
    http::Request r;
    r.params = {{"hotelId", hotelId}, {"roomTypeId", roomTypeId}};
    r.body = body;
    http::Response w;
    (handler.*endpoint)(r, w);
    return {w.status, w.body};
  }

  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  service::HostConfigService service{store, nullptr};
  handler::HostConfigHandler handler{service};
};

using H = handler::HostConfigHandler;

// Each endpoint has its own code for a failed store but the same status 500. The bodies sent can
// be decoded, so none of the answers comes from a refused body.
TEST_F(HostConfigHandlerTest, StoreFailures) {
  struct Case {
    const char* name;
    Endpoint endpoint;
    std::string body;
    std::string want;
  } cases[] = {
      {"load", &H::LoadConfig, "", failure("CONFIG_LOAD_FAILED", "加载配置失败")},
      {"publish", &H::Publish, "{}", failure("PUBLISH_FAILED", "发布失败")},
      {"versions", &H::ListVersions, "", failure("VERSIONS_FETCH_FAILED", "获取历史版本失败")},
      {"rollback", &H::Rollback, R"({"versionNo":2})", failure("ROLLBACK_FAILED", "回滚失败")},
      {"clear", &H::ClearConfig, "", failure("CONFIG_CLEAR_FAILED", "清空配置失败")},
      {"load templates", &H::LoadTemplates, "", failure("TEMPLATES_LOAD_FAILED", "加载模版库失败")},
      {"save templates", &H::SaveTemplates, "{}",
       failure("TEMPLATES_SAVE_FAILED", "保存模版库失败")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call(c.endpoint, "1", "2", c.body);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, c.want);  // the store's own text never reaches the client
  }
}

// The error text picks the answer. A marker counts when it opens the text in capitals: the last
// two rows have it later or in lower case and fall back to 500. A conflict hides the version
// numbers, while a validation text is passed on whole. For a lock, what follows the marker, colon
// and blank is the holder's name; without the blank the full text takes the name's place.
TEST_F(HostConfigHandlerTest, PublishFailuresByTheirMarker) {
  store->loadFails = false;
  const std::string conflict = failure("VERSION_CONFLICT", "配置版本已过期，请重新加载后发布");
  struct Case {
    std::string storeText;
    int status;
    std::string want;
  } cases[] = {
      {"VERSION_CONFLICT: client version 1 != server version 2", 409, conflict},
      {"VERSION_CONFLICT", 409, conflict},
      {"PUBLISH_VALIDATION: 块太长 <1>", 400,
       failure("PUBLISH_VALIDATION", "PUBLISH_VALIDATION: 块太长 \\u003c1\\u003e")},
      {"PUBLISH_LOCKED: 王五", 409,
       failure("PUBLISH_LOCKED", "用户 王五 正在发布该房型配置，请稍后重试")},
      {"PUBLISH_LOCKED:王五", 409,
       failure("PUBLISH_LOCKED", "用户 PUBLISH_LOCKED:王五 正在发布该房型配置，请稍后重试")},
      {"hostconfig: VERSION_CONFLICT", 500, failure("PUBLISH_FAILED", "发布失败")},
      {"version_conflict", 500, failure("PUBLISH_FAILED", "发布失败")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storeText);
    store->failure = c.storeText;
    auto a = call(&H::Publish, "1", "2", R"({"configData":{"version":1}})");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.want);
  }
}

// The name comes from the lock record the store returns, not from an error text. loadFails is
// still true here, so the test also shows that a held lock decides the answer even when loading
// would fail.
TEST_F(HostConfigHandlerTest, PublishLockedNamesTheHolder) {
  store->holder = "张<三>";
  auto a = call(&H::Publish, "1", "2", R"({"configData":{"version":1},"author":"李四"})");
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body,
            failure("PUBLISH_LOCKED", "用户 张\\u003c三\\u003e 正在发布该房型配置，请稍后重试"));
}

// Path ids first, then the body, and only then the store.
TEST_F(HostConfigHandlerTest, OrderOfChecks) {
  const std::string badHotel = failure("BAD_HOTEL_ID", "酒店编号非法");
  const std::string badRoom = failure("BAD_ROOM_ID", "房型编号非法");
  // A bad hotel id hides a bad room id, and either hides an unreadable body. 1.5, a lone + and an
  // empty string are no valid ids, nor is a number too large for 64 bits.
  struct Case {
    const char* name;
    Endpoint endpoint;
    std::string hotelId, roomTypeId, body;
    std::string want;
  } cases[] = {
      {"both bad", &H::LoadConfig, "abc", "x", "", badHotel},
      {"room bad", &H::ListVersions, "12", "x", "", badRoom},
      {"hotel out of range", &H::ClearConfig, "99999999999999999999", "1", "", badHotel},
      {"empty room", &H::LoadTemplates, "1", "", "", badRoom},
      {"compile: ids before body", &H::Compile, "1.5", "2", "", badHotel},
      {"publish: ids before body", &H::Publish, "1", "+", "not json", badRoom},
      {"compile body", &H::Compile, "1", "2", "", failure("BAD_REQUEST", "配置数据格式非法")},
      {"publish body", &H::Publish, "1", "2", "[", failure("BAD_REQUEST", "发布数据格式非法")},
      {"rollback body", &H::Rollback, "1", "2", R"({"versionNo":"2"})",
       failure("BAD_REQUEST", "回滚参数非法")},
      {"templates body", &H::SaveTemplates, "1", "2", R"({"customActionGroups":{}})",
       failure("BAD_REQUEST", "模版库数据格式非法")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set to 0 for each row so that the check below speaks for this call alone.
    store->calls = 0;
    auto a = call(c.endpoint, c.hotelId, c.roomTypeId, c.body);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, c.want);
    EXPECT_EQ(store->calls, 0);
  }
}

}  // namespace
