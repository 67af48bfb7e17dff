#include "internal/domain/config_digest.h"

#include <string_view>

#include "internal/domain/config_text.h"
#include "internal/platform/crypto.h"

namespace domain {

platform::Result<ConfigDigestText> digestConfigText(const ConfigData& config,
                                                    std::size_t expectedSize) {
  std::string text;
  // A little over the expected length, so that a slightly longer text still fits; what is left
  // over is given back once the text is written.
  if (expectedSize > 0) text.reserve(expectedSize + expectedSize / 8);
  if (auto st = appendConfigText(text, config); !st)
    return std::unexpected(st.error().wrap("config digest"));
  if (text.capacity() - text.size() > text.size() / 4) text.shrink_to_fit();
  auto hash = platform::crypto::sha256(text);
  return ConfigDigestText{
      platform::crypto::hex(std::string_view(reinterpret_cast<const char*>(hash.data()), 16)),
      std::move(text)};
}

platform::Result<ConfigDigest> digestConfig(const ConfigData& config) {
  auto digest = digestConfigText(config);
  if (!digest) return std::unexpected(digest.error());
  auto parsed = platform::json::parse(digest->Text);
  if (!parsed) return std::unexpected(parsed.error().wrap("config digest"));
  return ConfigDigest{std::move(digest->Digest), std::move(parsed->as_object())};
}

}  // namespace domain
