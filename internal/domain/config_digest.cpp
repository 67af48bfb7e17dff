/*
 * Serialises a configuration once and hashes that exact text, so digest and text cannot disagree;
 * digestConfig then parses the same text to obtain the snapshot object.
 */
#include "internal/domain/config_digest.h"

#include <string_view>

#include "internal/domain/config_text.h"
#include "internal/platform/crypto.h"

namespace domain {

platform::Result<ConfigDigestText> digestConfigText(const ConfigData& config) {
  std::string text;
  if (auto st = appendConfigText(text, config); !st)
    return std::unexpected(st.error().wrap("config digest"));
  auto hash = platform::crypto::sha256(text);
  // The first 16 hash bytes, at two hex digits each, give the 32 digits.
  return ConfigDigestText{
      platform::crypto::hex(std::string_view(reinterpret_cast<const char*>(hash.data()), 16)),
      std::move(text)};
}

platform::Result<ConfigDigest> digestConfig(const ConfigData& config) {
  auto digest = digestConfigText(config);
  if (!digest) return std::unexpected(digest.error());
  auto parsed = platform::json::parse(digest->Text);
  if (!parsed) return std::unexpected(parsed.error().wrap("config digest"));
  // The text is always one JSON object, so as_object() fits the parsed value.
  return ConfigDigest{std::move(digest->Digest), std::move(parsed->as_object())};
}

}  // namespace domain
