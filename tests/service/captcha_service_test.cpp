/*
 * Checks captcha generation from its parts up to the service: the SVG drawing, the random code,
 * the UUID and finally Generate, which joins them and saves the result. The drawing is compared as
 * exact text, while the random parts are checked by alphabet, shape and spread. For Generate the
 * id source and the clock are replaced by fixed ones, and a recording store shows what was saved.
 */
#include "internal/service/captcha_service.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace {

using service::CaptchaService;

// Records what is saved; fails every save when told to.
class FakeStore : public repository::CaptchaStore {
 public:
  platform::Status Save(const platform::Context&, const domain::Captcha& c) override {
    // Returns before recording, so `saved` holds successful saves only; the failure test relies on
    // this.
    if (fail) return platform::fail("disk on fire");
    saved.push_back(c);
    return {};
  }
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context&,
                                                                std::string_view) override {
    return std::nullopt;
  }
  bool fail = false;
  std::vector<domain::Captcha> saved;
};

bool isLowerHex(char c) {
  // Capital A to F are refused, so the UUID test also demands lower case.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Four letters share the width of 120, which gives 30 each and centres at 15, 45, 75 and 105. The
// tilt runs through -6, 8, -10 and 12 degrees.
TEST(CaptchaSVG, LayoutByteForByte) {
  const std::string want =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="48" viewBox="0 0 120 48">)svg"
      R"svg(<path d="M0 8 Q 30 8 120 10" stroke="#b0b0b0" fill="none" stroke-width="1"/>)svg"
      R"svg(<path d="M0 21 Q 30 15 120 22" stroke="#b0b0b0" fill="none" stroke-width="1"/>)svg"
      R"svg(<path d="M0 34 Q 30 22 120 34" stroke="#b0b0b0" fill="none" stroke-width="1"/>)svg"
      R"svg(<text x="15" y="29" font-size="28" font-family="Arial, sans-serif" fill="#008c8c" )svg"
      R"svg(text-anchor="middle" font-weight="bold" transform="rotate(-6 15 29)">A</text>)svg"
      R"svg(<text x="45" y="29" font-size="28" font-family="Arial, sans-serif" fill="#008c8c" )svg"
      R"svg(text-anchor="middle" font-weight="bold" transform="rotate(8 45 29)">B</text>)svg"
      R"svg(<text x="75" y="29" font-size="28" font-family="Arial, sans-serif" fill="#008c8c" )svg"
      R"svg(text-anchor="middle" font-weight="bold" transform="rotate(-10 75 29)">2</text>)svg"
      R"svg(<text x="105" y="29" font-size="28" font-family="Arial, sans-serif" fill="#008c8c" )svg"
      R"svg(text-anchor="middle" font-weight="bold" transform="rotate(12 105 29)">Z</text>)svg"
      R"svg(</svg>)svg";
  EXPECT_EQ(service::renderCaptchaSVG("AB2Z"), want);
}

TEST(CaptchaSVG, OtherLengths) {
  // Five letters: w = 24, the angles start over at the fifth letter.
  std::string five = service::renderCaptchaSVG("ABCDE");
  // The first centre is 24 / 2 = 12 and the fifth is 12 + 4 * 24 = 108.
  EXPECT_NE(five.find(R"svg(x="12" )svg"), std::string::npos);
  EXPECT_NE(five.find(R"svg(transform="rotate(-6 108 29)">E</text>)svg"), std::string::npos);
  // No letters: the frame and the curves only, and no division by zero.
  std::string none = service::renderCaptchaSVG("");
  EXPECT_EQ(none.find("<text"), std::string::npos);
  EXPECT_EQ(none.substr(none.size() - 6), "</svg>");
}

TEST(CaptchaRandom, CodeUsesTheWholeAlphabetOnly) {
  std::set<char> seen;
  for (int i = 0; i < 400; ++i) {
    auto code = service::randomCode(4);
    ASSERT_TRUE(code.has_value());
    ASSERT_EQ(code->size(), 4u);
    for (char c : *code) {
      ASSERT_NE(service::kCaptchaAlphabet.find(c), std::string_view::npos) << *code;
      seen.insert(c);
    }
  }
  // 1,600 draws miss a given character with probability (31/32)^1600, about 1e-22.
  EXPECT_EQ(seen.size(), 32u);
  // Together with the 32 distinct characters seen, this shows that the alphabet lists no character
  // twice.
  EXPECT_EQ(service::kCaptchaAlphabet.size(), 32u);
}

TEST(CaptchaRandom, UUIDVersion4) {
  std::set<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    auto id = service::newUUID();
    ASSERT_TRUE(id.has_value());
    SCOPED_TRACE(*id);
    ASSERT_EQ(id->size(), 36u);
    for (std::size_t p = 0; p < id->size(); ++p) {
      // These dashes split the text into groups of 8, 4, 4, 4 and 12 digits.
      if (p == 8 || p == 13 || p == 18 || p == 23)
        EXPECT_EQ((*id)[p], '-');
      else
        EXPECT_TRUE(isLowerHex((*id)[p]));
    }
    // Position 14 opens the third group and carries the version. Position 19 opens the fourth and
    // carries the variant, whose top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ((*id)[14], '4');
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos);
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 64u);
}

struct CaptchaServiceTest : ::testing::Test {
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  // The 123 ms past the full second would expose an expiry rounded to seconds.
  platform::Time fixed = platform::Time::fromUnixNanos(1'700'000'000'123'000'000);
  // Initialised last, since it takes `store`, and its clock reads `fixed` through `this`.
  CaptchaService svc{store, std::chrono::milliseconds(120000),
                     [] { return platform::Result<std::string>("id-1"); },
                     [this] { return fixed; }};
};

TEST_F(CaptchaServiceTest, GenerateStoresTheCaptcha) {
  auto c = svc.Generate(platform::Context());
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->ID, "id-1");
  EXPECT_EQ(c->Code.size(), 4u);
  // The code stays random here, so the picture is compared with a fresh drawing of the returned
  // code.
  EXPECT_EQ(c->SVG, service::renderCaptchaSVG(c->Code));
  EXPECT_EQ(c->ExpiresAt, fixed.add(std::chrono::seconds(120)));
  ASSERT_EQ(store->saved.size(), 1u);
  EXPECT_EQ(store->saved[0].ID, "id-1");
  EXPECT_EQ(store->saved[0].Code, c->Code);
}

// Each error names the step that failed in front of the cause, so a save failure and an id failure
// can be told apart.
TEST_F(CaptchaServiceTest, Failures) {
  store->fail = true;
  auto c = svc.Generate(platform::Context());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(), "captcha: save: disk on fire");

  // Saving works again from here, so the empty `saved` at the end proves that a failed id stops
  // Generate before the store is called.
  store->fail = false;
  CaptchaService noID(store, std::chrono::seconds(1),
                      [] { return platform::Result<std::string>(platform::fail("no entropy")); });
  auto d = noID.Generate(platform::Context());
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "captcha: generate id: no entropy");
  EXPECT_TRUE(store->saved.empty());
}

}  // namespace
