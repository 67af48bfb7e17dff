/*
 * Issues captchas: draws a short random code, renders it as an SVG picture and stores both under a
 * fresh id with an expiry time. Generate runs these steps in order and stops at the first error,
 * so the store is reached only once code and id exist. Both random helpers go through
 * fromRandomSource, which turns an exception into an error value. The store, clock and id
 * generator are passed in, and the drawing depends on the code alone.
 */
#include "internal/service/captcha_service.h"

#include <exception>

#include "internal/metrics/service_metrics.h"
#include "internal/platform/crypto.h"

namespace service {

namespace crypto = platform::crypto;

namespace {

constexpr std::size_t kCodeLength = 4;
constexpr int kWidth = 120;
constexpr int kTextY = 29;
constexpr int kAngles[] = {-6, 8, -10, 12};

// The crypto helpers throw when the operating system's random source fails; that failure is
// an error value here.
template <class F>
platform::Result<std::string> fromRandomSource(F draw) {
  try {
    return draw();
  } catch (const std::exception& e) {
    return platform::fail(e.what());
  }
}

void appendAttr(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"").append(value).append("\"");
}

}  // namespace

platform::Result<std::string> randomCode(std::size_t length) {
  return fromRandomSource([length] {
    std::string code(length, '\0');
    // The index is below the alphabet's size, so it is in range.
    for (char& c : code) c = kCaptchaAlphabet[crypto::randomBelow(kCaptchaAlphabet.size())];
    return code;
  });
}

platform::Result<std::string> newUUID() {
  return fromRandomSource([] {
    std::string b = crypto::randomBytes(16);
    // Keeps the low four bits and sets the high digit to the version, 4: 0xab becomes 0x4b.
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
    // The top two bits become binary 10, the variant, so this digit is 8, 9, a or b: 0xff becomes
    // 0xbf.
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
    std::string_view v = b;
    return crypto::hex(v.substr(0, 4)) + "-" + crypto::hex(v.substr(4, 2)) + "-" +
           crypto::hex(v.substr(6, 2)) + "-" + crypto::hex(v.substr(8, 2)) + "-" +
           crypto::hex(v.substr(10, 6));
  });
}

std::string renderCaptchaSVG(std::string_view code) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"48\" "
      "viewBox=\"0 0 120 48\">";
  // Drawn before the letters, so the letters are painted over the curves.
  for (int i = 0; i < 3; ++i) {
    svg += "<path";
    appendAttr(svg, "d",
               "M0 " + std::to_string(13 * i + 8) + " Q 30 " + std::to_string(7 * i + 8) + " 120 " +
                   std::to_string(12 * i + 10));
    appendAttr(svg, "stroke", "#b0b0b0");
    appendAttr(svg, "fill", "none");
    appendAttr(svg, "stroke-width", "1");
    svg += "/>";
  }
  const int n = static_cast<int>(code.size());
  // The guard avoids dividing by zero for an empty code, which gives a picture with curves only.
  // Four letters get 30 units each and are centred at 15, 45, 75 and 105.
  const int w = n > 0 ? kWidth / n : 0;
  for (int i = 0; i < n; ++i) {
    const std::string x = std::to_string(w * i + w / 2);
    svg += "<text";
    appendAttr(svg, "x", x);
    appendAttr(svg, "y", std::to_string(kTextY));
    appendAttr(svg, "font-size", "28");
    appendAttr(svg, "font-family", "Arial, sans-serif");
    appendAttr(svg, "fill", "#008c8c");
    appendAttr(svg, "text-anchor", "middle");
    appendAttr(svg, "font-weight", "bold");
    // Turns each letter about its own anchor point; without the centre, SVG rotates about the
    // origin and would shift the letter. The angles repeat after four letters.
    appendAttr(
        svg, "transform",
        "rotate(" + std::to_string(kAngles[i % 4]) + " " + x + " " + std::to_string(kTextY) + ")");
    svg += ">";
    // Written unescaped: the captcha alphabet has no character that is special in markup.
    svg += code[i];
    svg += "</text>";
  }
  svg += "</svg>";
  return svg;
}

CaptchaService::CaptchaService(std::shared_ptr<repository::CaptchaStore> store,
                               std::chrono::nanoseconds ttl, IDGenerator newID, Clock now)
    : store_(std::move(store)), ttl_(ttl), newID_(std::move(newID)), now_(std::move(now)) {}

platform::Result<domain::Captcha> CaptchaService::Generate(const platform::Context& ctx) const {
  auto code = randomCode(kCodeLength);
  if (!code) return platform::fail(code.error().wrap("captcha: generate code"));
  auto id = newID_();
  if (!id) return platform::fail(id.error().wrap("captcha: generate id"));

  domain::Captcha captcha;
  captcha.ID = std::move(*id);
  // Must come before the code is moved into the record on the next line.
  captcha.SVG = renderCaptchaSVG(*code);
  captcha.Code = std::move(*code);
  captcha.ExpiresAt = now_().add(ttl_);
  if (auto saved = store_->Save(ctx, captcha); !saved)
    return platform::fail(saved.error().wrap("captcha: save"));
  // Counted only after the save succeeded, so failed attempts do not show up as issued.
  metrics::captchaIssued();
  return captcha;
}

}  // namespace service
