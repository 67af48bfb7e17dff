// The term handler called directly over stores that fail: every failure answers its own
// status, code and message, and the page mode reports version 0 when the sync state fails.

#include "internal/handler/term_handler.h"

#include <gtest/gtest.h>

#include "internal/platform/http_target.h"

namespace {

namespace http = platform::http;
using domain::Term;

// A store whose listing works and whose every other operation fails, or that fails always.
struct FailingTerms : repository::TermRepository {
  // Changes List alone; SyncState goes on failing, which is the mix the page mode test needs.
  bool listWorks = false;
  // None of the expected bodies holds this text, so the comparisons also show that a store's error
  // is not passed on to the client.
  platform::Error err{"pocketbase: request failed: connection refused"};

  platform::Result<Term> Create(const platform::Context&, const Term&) override {
    return std::unexpected(err);
  }
  platform::Result<Term> GetByAnchor(const platform::Context&, const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::TermPage> List(const platform::Context&,
                                          const domain::TermFilter&) override {
    if (listWorks) return domain::TermPage{};
    return std::unexpected(err);
  }
  platform::Result<std::vector<Term>> ListByDomain(const platform::Context&,
                                                   const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<std::optional<Term>> MatchByZhCN(const platform::Context&, const std::string&,
                                                    const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<repository::TermMatches> MatchByZhCNs(const platform::Context&,
                                                         const std::vector<std::string>&,
                                                         const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<domain::SyncState> SyncState(const platform::Context&,
                                                const std::string&) override {
    return std::unexpected(err);
  }
  platform::Result<Term> Update(const platform::Context&, const Term&) override {
    return std::unexpected(err);
  }
};

// One request and the handler method that takes it. The method is called through the pointer, so
// the target does not choose it; it only supplies the query and, in run(), decides whether a
// termId is set.
struct Call {
  std::string target;
  std::string body;
  void (handler::TermHandler::*method)(http::Request&, http::Response&) const;
};

// Code and message are put in unescaped, so they must hold no quotes or backslashes. The key order
// and the closing newline are part of the comparison.
std::string errorBody(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// The store is kept under its own type, so a test can still set listWorks after the term service
// has been given it. The services stand above the handler because it is built from them.
class TermHandlerFailureTest : public ::testing::Test {
 protected:
  http::Response run(const Call& c) {
    http::Request r;
    EXPECT_TRUE(platform::http::setTarget(r, c.target));
    r.body = c.body;
    // Stands in for the router's path parameter. The prefix ends in a slash, so the plain list and
    // create targets get no termId; for the others it is t1 whatever the path says.
    if (c.target.starts_with("/api/i18n/terms/")) r.params = {{"termId", "t1"}};
    http::Response w;
    (h.*c.method)(r, w);
    return w;
  }

  std::shared_ptr<FailingTerms> store = std::make_shared<FailingTerms>();
  service::TermService terms{store};
  service::TranslateService translator{service::TranslateSettings{}};
  handler::TermHandler h{terms, translator};
};

// A version in the query makes List compare versions first, so it fails with the sync code and not
// the list code. Update answers 404 when the store fails, where create, list and match answer 500.
// A body that does not parse, or holds a field of the wrong type, is answered with 400 before the
// store's failure can show.
TEST_F(TermHandlerFailureTest, EachFailureHasItsAnswer) {
  using H = handler::TermHandler;
  // In the translate cases a text of white space alone counts as empty. A body without a target
  // still reaches the translator, and its own error text is then the message, unlike the fixed
  // messages of the term operations.
  struct Case {
    Call call;
    int status;
    std::string body;
  } cases[] = {
      {{"/api/i18n/terms?version=3", "", &H::List},
       500,
       errorBody("TERM_SYNC_FAILED", "词条版本比对失败")},
      {{"/api/i18n/terms", "", &H::List}, 500, errorBody("TERM_LIST_FAILED", "查询词条失败")},
      {{"/api/i18n/terms", R"({"zhCn":"开关"})", &H::Create},
       500,
       errorBody("TERM_CREATE_FAILED", "创建词条失败")},
      {{"/api/i18n/terms", "{", &H::Create}, 400, errorBody("BAD_REQUEST", "请求体格式错误")},
      {{"/api/i18n/terms/t1", R"({"enUs":"x"})", &H::Update},
       404,
       errorBody("TERM_NOT_FOUND", "词条不存在")},
      {{"/api/i18n/terms/t1", R"({"reviewed":"yes"})", &H::Update},
       400,
       errorBody("BAD_REQUEST", "请求体格式错误")},
      {{"/api/i18n/match", R"({"values":["开关"]})", &H::Match},
       500,
       errorBody("TERM_MATCH_FAILED", "词条匹配失败")},
      {{"/api/i18n/match", R"({"values":"开关"})", &H::Match},
       400,
       errorBody("BAD_REQUEST", "请求体格式错误")},
      {{"/api/i18n/sync-state", "", &H::SyncState},
       500,
       errorBody("TERM_SYNC_FAILED", "获取同步状态失败")},
      {{"/api/i18n/translate", "", &H::Translate}, 400, errorBody("BAD_REQUEST", "请求体格式错误")},
      {{"/api/i18n/translate", R"({"text":" \n ","target":"en"})", &H::Translate},
       400,
       errorBody("TEXT_REQUIRED", "待翻译文本不能为空")},
      {{"/api/i18n/translate", R"({"text":"开关"})", &H::Translate},
       503,
       errorBody("TRANSLATE_FAILED",
                 "translate: no provider configured (set I18N_TRANSLATE_PROVIDER=baidu with "
                 "BAIDU_TRANSLATE_APP_ID / BAIDU_TRANSLATE_SECRET_KEY)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.target + " " + c.call.body);
    auto w = run(c.call);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
  }
}

// The listing succeeds, so a failing sync state must not spoil the answer: it stays 200 and
// reports version 0. The page is taken from the query, while the pageSize "x" is no number and
// gives way to 20.
TEST_F(TermHandlerFailureTest, PageModeReportsVersionZeroWhenTheSyncStateFails) {
  store->listWorks = true;
  auto w = run({"/api/i18n/terms?page=2&pageSize=x", "", &handler::TermHandler::List});
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body,
            R"({"success":true,"data":{"items":[],"page":2,"pageSize":20,"total":0,"version":0}})"
            "\n");
}

}  // namespace
