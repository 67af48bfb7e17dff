// Machine translation against a stand-in of the translation API: the signed query, chunking,
// read limits, the provider's errors and the no-provider rule.

#include "internal/service/translate_service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "internal/platform/utf8.h"
#include "service/fake_translator.h"

namespace {

using service::TranslateService;
using testutil::FakeTranslator;

// `n` code points of Chinese text, starting from `first`.
std::string chinese(std::size_t n, char32_t first = U'一') {
  std::string s;
  // The code points repeat after 50, so texts of any length stay within a small range. Lengths are
  // in code points; each of these takes three bytes in UTF-8.
  for (std::size_t i = 0; i < n; ++i)
    platform::utf8::append(s, first + static_cast<char32_t>(i % 50));
  return s;
}

class TranslateTest : public ::testing::Test {
 protected:
  service::TranslateSettings settings() const {
    service::TranslateSettings s;
    s.Provider = "baidu";
    s.AppID = FakeTranslator::kAppID;
    s.Secret = FakeTranslator::kSecret;
    s.BaseURL = fake.baseURL();
    return s;
  }
  // Error texts may end up in logs, so the key must not appear in them.
  void expectNoSecret(const platform::Error& e) {
    EXPECT_EQ(e.message().find(FakeTranslator::kSecret), std::string::npos) << e.message();
  }

  FakeTranslator fake;
  platform::Context ctx;
};

TEST(BaiduSign, IsTheMD5OfThePlainConcatenation) {
  // The provider's own documented example.
  EXPECT_EQ(service::baiduSign("2015063000000001", "apple", "1435660288", "12345678"),
            "f89f9594663708c1605f3d736d01d2d4");
  // Chinese text enters as UTF-8 bytes.
  EXPECT_EQ(service::baiduSign("id", "开关", "1", "k"), platform::crypto::md5Hex("id开关1k"));
}

TEST_F(TranslateTest, SendsOneSignedGetWithTheFormEncodedQueryInKeyOrder) {
  // The surrounding white space, including the line feed, must be gone before signing and sending.
  // The inner characters are chosen because a query string treats them specially.
  TranslateService t(settings());
  auto en = t.Translate(ctx, "  开关 & 灯+1  \n");
  ASSERT_TRUE(en) << en.error().message();
  EXPECT_EQ(*en, "EN:开关 & 灯+1");

  auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& s = seen[0];
  EXPECT_EQ(s.method, "GET");
  EXPECT_EQ(s.path, "/api/trans/vip/translate");
  EXPECT_TRUE(s.signatureOK);
  const std::string salt = s.param("salt");
  ASSERT_FALSE(salt.empty());
  EXPECT_EQ(salt.find_first_not_of("0123456789"), std::string::npos) << salt;
  // The signature is recomputed from the salt that was sent, and over the plain text, not over the
  // encoded one.
  const std::string sign =
      service::baiduSign(FakeTranslator::kAppID, "开关 & 灯+1", salt, FakeTranslator::kSecret);
  // Form encoding turns a space into "+", so a real plus must become %2B and the ampersand %26.
  // The keys are in alphabetical order.
  EXPECT_EQ(s.rawQuery, std::string("appid=") + FakeTranslator::kAppID +
                            "&from=zh&q=%E5%BC%80%E5%85%B3+%26+%E7%81%AF%2B1&salt=" + salt +
                            "&sign=" + sign + "&to=en");
  EXPECT_EQ(s.rawQuery.find(FakeTranslator::kSecret), std::string::npos);
}

TEST_F(TranslateTest, BaseAddressMayEndInASlash) {
  auto st = settings();
  // The recorded path must not contain a double slash.
  st.BaseURL += "/";
  auto en = TranslateService(st).Translate(ctx, "灯");
  ASSERT_TRUE(en) << en.error().message();
  EXPECT_EQ(fake.seen().at(0).path, "/api/trans/vip/translate");
}

TEST_F(TranslateTest, WithoutAUsableProviderEveryCallFailsAlike) {
  // The provider name is compared exactly, so "Baidu" does not count. An id or key left empty is
  // treated like having no provider.
  struct Case {
    const char* name;
    std::string provider, appID, secret;
  } cases[] = {
      {"provider none", "none", "a", "s"},
      {"provider in another case", "Baidu", "a", "s"},
      {"no app id", "baidu", "", "s"},
      {"no secret", "baidu", "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = settings();
    st.Provider = c.provider;
    st.AppID = c.appID;
    st.Secret = c.secret;
    TranslateService t(st);
    auto one = t.Translate(ctx, "开关");
    ASSERT_FALSE(one);
    EXPECT_TRUE(one.error().is(service::ErrNoTranslateProvider));
    EXPECT_EQ(one.error().message(),
              "translate: no provider configured (set I18N_TRANSLATE_PROVIDER=baidu with "
              "BAIDU_TRANSLATE_APP_ID / BAIDU_TRANSLATE_SECRET_KEY)");
    // Even an empty batch fails, so the provider is checked before the texts are looked at. A
    // single blank text below goes the other way round.
    auto many = t.TranslateBatch(ctx, {});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(), one.error().message());
    // A blank text needs no provider.
    auto blank = t.Translate(ctx, " \t ");
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, "");
  }
  EXPECT_TRUE(fake.seen().empty());
}

TEST_F(TranslateTest, BatchSendsTheTextsAsLinesAndMapsResultsByPosition) {
  fake.learn("开关", "Switch");
  fake.learn("调光", "Dimmer");
  TranslateService t(settings());
  // Blank texts are dropped before sending, and the results are keyed by the trimmed texts, so "
  // 开关 " is found under "开关".
  auto got = t.TranslateBatch(ctx, {" 开关 ", "", "调光", "  ", "窗帘"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got,
            (service::Translations{{"开关", "Switch"}, {"调光", "Dimmer"}, {"窗帘", "EN:窗帘"}}));
  EXPECT_EQ(fake.queries(), std::vector<std::string>{"开关\n调光\n窗帘"});
  EXPECT_TRUE(fake.seen().at(0).signatureOK);
}

TEST_F(TranslateTest, BatchChunksAtTextBoundariesAndSendsLongTextsAlone) {
  // The sizes sit on the limit of 1900 code points. 1000 + 900 fills a chunk exactly, which also
  // shows that the line feed between the texts is not counted. 1899 + 1 fits, while 2 more would
  // make 1901 and start a new chunk.
  const std::string a = chinese(1000), b = chinese(900, U'二'), c = chinese(1, U'三'),
                    exact = chinese(1900, U'四'), d = chinese(1899, U'五'), e = chinese(2, U'六');
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::vector<std::string> queries;
  } cases[] = {
      {"fills a chunk to exactly 1900", {a, b, c}, {a + "\n" + b, c}},
      {"a text of 1900 goes alone after the pending chunk", {c, exact, c}, {c, exact, c}},
      {"1899 fits, one more does not", {d, c, e}, {d + "\n" + c, e}},
      {"duplicates are each sent", {c, c}, {c + "\n" + c}},
  };
  TranslateService t(settings());
  std::size_t before = 0;
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto got = t.TranslateBatch(ctx, cs.texts);
    ASSERT_TRUE(got) << got.error().message();
    auto queries = fake.queries();
    // The fake keeps the queries of earlier cases, so only those after `before` belong to this
    // one.
    std::vector<std::string> sent(queries.begin() + before, queries.end());
    EXPECT_EQ(sent, cs.queries);
    before = queries.size();
    // Results must be found for the texts of every chunk, not just those of the last.
    for (const auto& text : cs.texts) EXPECT_EQ(got->at(text), "EN:" + text);
  }
}

TEST_F(TranslateTest, FailuresCarryTheirTextsAndNeverTheSecret) {
  const std::string overLimit = std::string(1 << 20, ' ');
  // Translate puts "translate: " before the provider's error and TranslateBatch does not. The
  // API's error object counts whatever the status, 200 included.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string single;  // Translate's error
    std::string batch;   // TranslateBatch's error for two texts
  } cases[] = {
      {"API error with status 200", 200,
       R"({"error_code":"54003","error_msg":"Invalid Access Limit"})",
       "translate: baidu translate: 54003 Invalid Access Limit",
       "baidu translate: 54003 Invalid Access Limit"},
      {"API error with status 500", 500, R"({"error_code":"52001","error_msg":"TIMEOUT"})",
       "translate: baidu translate: 52001 TIMEOUT", "baidu translate: 52001 TIMEOUT"},
      {"no results", 200, R"({"trans_result":[]})", "translate: baidu translate: empty result",
       "baidu translate: result count mismatch 0 != 2"},
      {"one result too many", 200,
       R"({"trans_result":[{"src":"a","dst":"A"},{"src":"b","dst":"B"},{"src":"c","dst":"C"}]})",
       "", "baidu translate: result count mismatch 3 != 2"},
  };
  TranslateService t(settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.respondWith(c.status, c.body);
    auto one = t.Translate(ctx, "开关");
    // An empty expectation means success: a single text accepts surplus results, while a batch
    // needs exactly one per text because it maps them by position.
    if (c.single.empty()) {
      EXPECT_TRUE(one);
    } else {
      ASSERT_FALSE(one);
      EXPECT_EQ(one.error().message(), c.single);
      expectNoSecret(one.error());
    }
    auto many = t.TranslateBatch(ctx, {"开关", "调光"});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().message(), c.batch);
    expectNoSecret(many.error());
  }
}

TEST_F(TranslateTest, UndecodableAnswersFailWithTheDecoderError) {
  TranslateService t(settings());
  // The status of 502 plays no part in the error; the body is decoded regardless and fails there,
  // be it HTML, empty or JSON of the wrong shape.
  for (const char* body : {"<html>bad gateway</html>", "", R"({"trans_result":"x"})"}) {
    SCOPED_TRACE(body);
    fake.respondWith(502, body);
    auto one = t.Translate(ctx, "开关");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message().rfind("translate: ", 0), 0u) << one.error().message();
    EXPECT_EQ(one.error().message().find("baidu translate"), std::string::npos);
    auto many = t.TranslateBatch(ctx, {"开关"});
    ASSERT_FALSE(many);
    // Dropping 11 characters removes "translate: ", which leaves the same decoder error the batch
    // reports.
    EXPECT_EQ(many.error().message(), one.error().message().substr(11));
  }
}

TEST_F(TranslateTest, ReadsAtMostOneMiBForATextAndFourForABatch) {
  // The limits are inclusive. An answer of exactly the limit is read whole, and one byte more
  // loses the closing brace, so it no longer decodes.
  struct Case {
    const char* name;
    std::size_t size;
    bool singleOK;
    bool batchOK;
  } cases[] = {
      {"1 MiB", TranslateService::kSingleReadLimit, true, true},
      {"1 MiB + 1", TranslateService::kSingleReadLimit + 1, false, true},
      {"4 MiB", TranslateService::kBatchReadLimit, false, true},
      {"4 MiB + 1", TranslateService::kBatchReadLimit + 1, false, false},
  };
  // The padding goes before the value, so that a cut answer loses the end of the JSON.
  TranslateService t(settings());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tail = R"({"trans_result":[{"src":"x","dst":"Y"}]})";
    // The padding is shortened by the length of the JSON, so the whole body has exactly the size
    // of the case.
    fake.respondWith(200, std::string(c.size - tail.size(), ' ') + tail);
    EXPECT_EQ(t.Translate(ctx, "开关").has_value(), c.singleOK);
    EXPECT_EQ(t.TranslateBatch(ctx, {"开关"}).has_value(), c.batchOK);
  }
}

TEST_F(TranslateTest, ATextWithALineFeedInsideBreaksItsBatch) {
  TranslateService t(settings());
  // Texts are joined by line feeds, so this one text arrives as two lines and comes back as two
  // results.
  auto got = t.TranslateBatch(ctx, {"开\n关"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "baidu translate: result count mismatch 2 != 1");
}

TEST_F(TranslateTest, TheFirstFailureEndsTheBatch) {
  int calls = 0;
  // The first request is answered normally and the second with an API error.
  fake.respond([&](const FakeTranslator::Seen& s) {
    if (++calls == 2)
      return FakeTranslator::Answer{200, R"({"error_code":"54004","error_msg":"no money"})"};
    return fake.translateLines(s.param("q"));
  });
  TranslateService t(settings());
  // 1000 + 1000 exceeds 1900, so the second text starts a new chunk, which the 10 code points of
  // the third then join. The failure of that chunk fails the whole batch, and the translations of
  // the first are not returned.
  auto got = t.TranslateBatch(ctx, {chinese(1000), chinese(1000, U'二'), chinese(10, U'三')});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "baidu translate: 54004 no money");
  EXPECT_EQ(fake.seen().size(), 2u);
}

TEST_F(TranslateTest, TransportFailuresAndCancellation) {
  // Nothing listens on the port of a stopped server.
  std::string closed;
  {
    // The inner scope destroys the server, leaving an address that was valid a moment ago.
    FakeTranslator gone;
    closed = gone.baseURL();
  }
  auto st = settings();
  st.BaseURL = closed;
  auto refused = TranslateService(st).Translate(ctx, "开关");
  ASSERT_FALSE(refused);
  // The message names the address only up to the path. The query, with its text and signature, is
  // left out.
  EXPECT_EQ(
      refused.error().message().rfind("translate: GET " + closed + "/api/trans/vip/translate: ", 0),
      0u)
      << refused.error().message();
  expectNoSecret(refused.error());
  EXPECT_EQ(refused.error().message().find("sign="), std::string::npos);

  // A cancelled request fails with the context's error and sends nothing.
  platform::Context cancelled;
  // Cancelled before the call, so no request may reach the fake.
  cancelled.cancel();
  TranslateService t(settings());
  auto c = t.Translate(cancelled, "开关");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(platform::ErrCanceled));
  EXPECT_TRUE(fake.seen().empty());

  // A request whose deadline passes while the provider is silent fails with it.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();  // shared: the handler may outlive this scope
  // The handler blocks until the gate opens, so the provider stays silent for as long as the test
  // needs.
  fake.respond([this, gate](const FakeTranslator::Seen& s) {
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->open; });
    return fake.translateLines(s.param("q"));
  });
  // The call must return after about 50 ms although the handler is still waiting.
  auto late = t.TranslateBatch(ctx.withTimeout(std::chrono::milliseconds(50)), {"开关"});
  {
    // The gate is opened before the assertions, because a failing one leaves the test at once and
    // the handler would then wait for ever. The flag is set under the lock so that the waiting
    // thread cannot miss it.
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(platform::ErrDeadlineExceeded)) << late.error().message();
}

TEST_F(TranslateTest, OneServiceServesManyThreads) {
  TranslateService t(settings());
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Starting 3 code points further for each thread gives eight texts that share no character,
      // so an answer delivered to the wrong thread would be noticed.
      const std::string text = chinese(3, U'一' + static_cast<char32_t>(i * 3));
      auto en = t.Translate(ctx, text);
      // The counter is atomic because the threads raise it at the same time. Results are only
      // counted here and compared after the joins.
      if (en && *en == "EN:" + text) ++good;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 8);
  for (const auto& s : fake.seen()) EXPECT_TRUE(s.signatureOK);
}

}  // namespace
