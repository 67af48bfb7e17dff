/*
 * Turns Chinese texts into English ones over signed HTTP requests, one text at a time or many
 * joined by line feeds. Both public calls end in `exchange`, which signs, sends and decodes;
 * `single` and `batch` then check how many targets came back. TranslateBatch gathers short texts
 * into a chunk and sends it when the next text would not fit, when a long text interrupts, and at
 * the end. Targets are matched to texts by position alone.
 */
#include "internal/service/translate_service.h"

#include "internal/platform/crypto.h"
#include "internal/platform/form_encode.h"
#include "internal/platform/json.h"
#include "internal/platform/text.h"
#include "internal/platform/utf8.h"

namespace service {

namespace {

namespace json = platform::json;
using platform::text::trimSpace;

constexpr std::string_view kPath = "/api/trans/vip/translate";

// The answer of the translation API; other keys are ignored.
struct Pair {
  std::string src;
  std::string dst;
};
struct Answer {
  // Empty means success; `exchange` turns any other value into a failure.
  std::string errorCode;
  std::string errorMsg;
  std::vector<Pair> results;
};

platform::Status decodeJson(const json::bj::value& v, Pair& p) {
  return json::Fields().add("src", p.src).add("dst", p.dst).decode(v);
}
platform::Status decodeJson(const json::bj::value& v, Answer& a) {
  return json::Fields()
      .add("error_code", a.errorCode)
      .add("error_msg", a.errorMsg)
      .add("trans_result", a.results)
      .decode(v);
}

// Nanoseconds since the clock's epoch, as decimal text. It travels in clear beside the signature
// that covers it.
std::string salt() {
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

// The separator depends on `q` being non-empty, not on the index, so a leading empty text would
// lose its line. TranslateBatch puts only non-blank texts into a chunk.
std::string joinLines(const std::vector<std::string>& texts) {
  std::string q;
  for (const auto& t : texts) {
    if (!q.empty()) q += '\n';
    q += t;
  }
  return q;
}

}  // namespace

TranslateSettings translateSettings(const config::Config& cfg) {
  TranslateSettings s;
  s.Provider = cfg.I18NTranslateProvider;
  s.AppID = cfg.BaiduTranslateAppID;
  s.Secret = cfg.BaiduTranslateSecretKey;
  s.BaseURL = cfg.BaiduTranslateBaseURL;
  return s;
}

std::string baiduSign(std::string_view appID, std::string_view q, std::string_view salt,
                      std::string_view secret) {
  std::string plain;
  plain.reserve(appID.size() + q.size() + salt.size() + secret.size());
  // The order is fixed and nothing separates the parts: appid "20", q "a", salt "5" and secret "k"
  // hash as "20a5k".
  plain.append(appID).append(q).append(salt).append(secret);
  return platform::crypto::md5Hex(plain);
}

// `settings_` is declared before `client_` and so initialised first; the client must take its
// time-out from the member, as the parameter has been moved from by then.
TranslateService::TranslateService(TranslateSettings settings)
    : settings_(std::move(settings)), client_(settings_.Timeout) {
  // kPath brings its own leading slash, so a base ending in "host//" is cut to "host".
  while (!settings_.BaseURL.empty() && settings_.BaseURL.back() == '/')
    settings_.BaseURL.pop_back();
}

bool TranslateService::usable() const {
  return settings_.Provider == "baidu" && !settings_.AppID.empty() && !settings_.Secret.empty();
}

platform::Result<std::vector<std::string>> TranslateService::exchange(const platform::Context& ctx,
                                                                      const std::string& q,
                                                                      std::size_t readLimit) const {
  // Taken once, because the salt that is sent and the salt that is signed must be the same.
  const std::string s = salt();
  platform::httpclient::Request req;
  // The signature is computed over the plain text; only afterwards does encodeForm escape the
  // values for the URL. Signing the escaped text would give a different hash.
  req.url = settings_.BaseURL + std::string(kPath) + "?" +
            platform::encodeForm({{"appid", settings_.AppID},
                                  {"from", "zh"},
                                  {"q", q},
                                  {"salt", s},
                                  {"sign", baiduSign(settings_.AppID, q, s, settings_.Secret)},
                                  {"to", "en"}});
  auto reply = client_.send(ctx, req, readLimit);
  if (!reply) return std::unexpected(reply.error());
  Answer answer;
  if (auto st = json::decodeBody(reply->body, answer); !st) return std::unexpected(st.error());
  // The API reports a refusal inside a body that decodes normally, so this check has to come
  // before the targets are used.
  if (!answer.errorCode.empty())
    return platform::fail("baidu translate: " + answer.errorCode + " " + answer.errorMsg);
  std::vector<std::string> targets;
  targets.reserve(answer.results.size());
  for (auto& p : answer.results) targets.push_back(std::move(p.dst));
  return targets;
}

platform::Result<std::string> TranslateService::single(const platform::Context& ctx,
                                                       const std::string& q) const {
  auto targets = exchange(ctx, q, kSingleReadLimit);
  if (!targets) return std::unexpected(targets.error());
  // An answer can decode without an error code and still hold no target; front() needs at least
  // one.
  if (targets->empty()) return platform::fail("baidu translate: empty result");
  return std::move(targets->front());
}

platform::Result<std::vector<std::string>> TranslateService::batch(
    const platform::Context& ctx, const std::vector<std::string>& texts) const {
  auto targets = exchange(ctx, joinLines(texts), kBatchReadLimit);
  if (!targets) return std::unexpected(targets.error());
  // TranslateBatch indexes the targets by the position of each text. With 3 texts sent and 2
  // targets back, the index would run past the end, so the whole chunk fails.
  if (targets->size() != texts.size())
    return platform::fail("baidu translate: result count mismatch " +
                          std::to_string(targets->size()) + " != " + std::to_string(texts.size()));
  return targets;
}

platform::Result<std::string> TranslateService::Translate(const platform::Context& ctx,
                                                          std::string_view text) const {
  const std::string q(trimSpace(text));
  if (q.empty()) return std::string();
  if (!usable()) return std::unexpected(ErrNoTranslateProvider);
  auto dst = single(ctx, q);
  if (!dst) return std::unexpected(dst.error().wrap("translate"));
  return dst;
}

platform::Result<Translations> TranslateService::TranslateBatch(
    const platform::Context& ctx, const std::vector<std::string>& texts) const {
  if (!usable()) return std::unexpected(ErrNoTranslateProvider);
  Translations out;
  std::vector<std::string> chunk;
  std::size_t chunkPoints = 0;
  // Sends the gathered chunk and empties it together with its count, so that the next chunk starts
  // from zero. With nothing gathered it makes no request, which lets callers flush freely.
  auto flush = [&]() -> platform::Status {
    if (chunk.empty()) return {};
    auto targets = batch(ctx, chunk);
    if (!targets) return std::unexpected(targets.error());
    for (std::size_t i = 0; i < chunk.size(); ++i)
      if (!(*targets)[i].empty()) out[chunk[i]] = std::move((*targets)[i]);
    chunk.clear();
    chunkPoints = 0;
    return {};
  };
  for (const auto& raw : texts) {
    std::string_view text = trimSpace(raw);
    if (text.empty()) continue;
    // Counts code points, not bytes: a common Chinese character is one here but three bytes in
    // UTF-8.
    const std::size_t n = platform::utf8::count(text);
    if (n >= kChunkCodePoints) {
      // The pending chunk goes out first, which keeps the requests in the order of the input.
      if (auto st = flush(); !st) return std::unexpected(st.error());
      auto dst = Translate(ctx, text);
      if (!dst) return std::unexpected(dst.error());
      if (!dst->empty()) out[std::string(text)] = std::move(*dst);
      continue;
    }
    // Reaching the limit exactly is allowed: 1000 and 900 share a chunk, but one more code point
    // makes 1901 and starts a new one.
    if (!chunk.empty() && chunkPoints + n > kChunkCodePoints)
      if (auto st = flush(); !st) return std::unexpected(st.error());
    chunk.emplace_back(text);
    chunkPoints += n;
  }
  // The loop sends a chunk only when a later text forces it, so the last one is still waiting
  // here.
  if (auto st = flush(); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace service
