#include "internal/domain/config_digest.h"

#include <string_view>

#include "internal/platform/crypto.h"

namespace domain {

platform::Result<ConfigDigest> digestConfig(const ConfigData& config) {
  auto text = platform::json::toText(toJson(config));
  if (!text) return std::unexpected(text.error().wrap("config digest"));
  auto hash = platform::crypto::sha256(*text);
  auto parsed = platform::json::parse(*text);
  if (!parsed) return std::unexpected(parsed.error().wrap("config digest"));
  return ConfigDigest{
      platform::crypto::hex(std::string_view(reinterpret_cast<const char*>(hash.data()), 16)),
      std::move(parsed->as_object())};
}

}  // namespace domain
