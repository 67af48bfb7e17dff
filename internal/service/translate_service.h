#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/config/config.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/platform/http_client.h"

namespace service {

// Every call of a service without a usable provider fails with this error.
PLATFORM_NAMED_ERROR(ErrNoTranslateProvider,
                     "translate: no provider configured (set I18N_TRANSLATE_PROVIDER=baidu with "
                     "BAIDU_TRANSLATE_APP_ID / BAIDU_TRANSLATE_SECRET_KEY)");

struct TranslateSettings {
  std::string Provider;  // "baidu" (exactly) enables translation
  std::string AppID;
  std::string Secret;   // used only inside the signature; never sent, logged or reported
  std::string BaseURL;  // scheme, host and optional port of the translation API
  std::chrono::milliseconds Timeout{10000};  // per request: connect, send, receive
};

// The settings of the configuration (I18N_TRANSLATE_PROVIDER, BAIDU_TRANSLATE_APP_ID,
// BAIDU_TRANSLATE_SECRET_KEY, BAIDU_TRANSLATE_BASE_URL) with the 10-second time-out.
TranslateSettings translateSettings(const config::Config& cfg);

// Source text (trimmed) to its English text.
using Translations = std::unordered_map<std::string, std::string>;

// Chinese to English through the Baidu general text translation API: a signed GET of
// <base>/api/trans/vip/translate. Usable only when the provider is "baidu" and both the
// application id and the secret key are set. Requests of one call run one after another and
// are never retried. The settings are fixed at construction, so one service is shared by all
// request threads.
class TranslateService {
 public:
  // Texts of a batch request total at most this many code points; a longer text goes alone.
  static constexpr std::size_t kChunkCodePoints = 1900;
  // How much of an answer is read: a single text, a batch.
  static constexpr std::size_t kSingleReadLimit = 1 << 20;
  static constexpr std::size_t kBatchReadLimit = 4 << 20;

  explicit TranslateService(TranslateSettings settings);

  // The English text of the trimmed `text`. A blank text gives "" without error, before the
  // provider is looked at. Failures: the no-provider error, else "translate: " and the cause
  // (the HTTP client's error, the JSON decoder's error, "baidu translate: <code> <message>",
  // "baidu translate: empty result").
  platform::Result<std::string> Translate(const platform::Context& ctx,
                                          std::string_view text) const;

  // The English texts of `texts`, keyed by trimmed source text; blank texts are skipped and
  // empty translations left out. Texts travel in chunks of at most kChunkCodePoints (line
  // feeds not counted), joined by line feeds; a text of kChunkCodePoints or more goes alone
  // through Translate. The first failure ends the call and drops what was gathered: the
  // no-provider error (also for an empty list), a Translate error, or a batch error without
  // prefix ("baidu translate: result count mismatch <got> != <sent>" among them).
  platform::Result<Translations> TranslateBatch(const platform::Context& ctx,
                                                const std::vector<std::string>& texts) const;

 private:
  bool usable() const;
  // One signed request for `q`; the `trans_result` targets in order, after the API's error.
  platform::Result<std::vector<std::string>> exchange(const platform::Context& ctx,
                                                      const std::string& q,
                                                      std::size_t readLimit) const;
  platform::Result<std::string> single(const platform::Context& ctx, const std::string& q) const;
  platform::Result<std::vector<std::string>> batch(const platform::Context& ctx,
                                                   const std::vector<std::string>& texts) const;

  TranslateSettings settings_;
  platform::httpclient::Client client_;
};

// The request signature: lower-case hex MD5 of appid, q, salt and secret key, concatenated.
std::string baiduSign(std::string_view appID, std::string_view q, std::string_view salt,
                      std::string_view secret);

}  // namespace service
