#include "internal/repository/auth_repository.h"

#include "internal/platform/crypto.h"

namespace repository {

bool devPasswordMatches(std::string_view configured, std::string_view given) {
  namespace crypto = platform::crypto;
  // Digests have one length, so the comparison reveals neither contents nor lengths.
  auto a = crypto::sha256(configured);
  auto b = crypto::sha256(given);
  bool same = crypto::constantTimeEqual(
      std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  return same && !configured.empty();
}

}  // namespace repository
