#pragma once

// The i18n dictionary: terms pairing a Chinese text with its English text under a stable
// anchor ("i18n_" and digits), grouped by domain, and the per-domain sync state that lets a
// front end tell whether its cached copy of a domain is current.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/json.h"

namespace domain {

// A domain name; "model" holds the texts of device models and is the default wherever a
// domain is left out. Any other string is accepted as given.
using TermDomain = std::string;
inline constexpr const char* kTermDomainModel = "model";

// Values of `TranslateStatus` that the server writes.
inline constexpr const char* kTranslatePending = "pending";
inline constexpr const char* kTranslateAuto = "auto_translated";
inline constexpr const char* kTranslateManual = "manual";

// The `Source` of terms created on demand by the term service.
inline constexpr const char* kTermSourceManual = "manual";

struct Term {
  std::string TermID;           // "termId"
  std::string Anchor;           // "anchor"
  TermDomain Domain;            // "domain"
  std::string ZhCN;             // "zhCn": the match key
  std::string EnUS;             // "enUs", left out when empty
  std::string Source;           // "source", left out when empty
  bool Reviewed = false;        // "reviewed"
  std::string ContentHash;      // "contentHash", left out when empty; opaque
  std::string TranslateStatus;  // "translateStatus", left out when empty
  // "createdAt", "updatedAt": RFC 3339 as the store wrote them; kept as text because stores
  // report them in their own form and clients may send any string.
  std::string CreatedAt;
  std::string UpdatedAt;

  friend bool operator==(const Term&, const Term&) = default;
};

platform::json::bj::value toJson(const Term& t);
// Appends the text of toJson(t) without building it.
platform::Status appendJson(std::string& out, const Term& t);
platform::Status decodeJson(const platform::json::bj::value& v, Term& t);

// A term listing query; never exchanged as JSON.
struct TermFilter {
  TermDomain Domain;    // empty: every domain
  std::string Keyword;  // empty: no keyword test
  std::int64_t Page = 0;
  std::int64_t PageSize = 0;
};

// One page of a term listing and the number of all terms the filter kept.
struct TermPage {
  std::vector<Term> Items;
  std::int64_t Total = 0;
};

struct SyncState {
  TermDomain Domain;            // "domain"
  std::int64_t Version = 0;     // "version"
  std::int64_t Tombstones = 0;  // "tombstones": terms are never deleted
  std::string UpdatedAt;        // "updatedAt": when the state was computed; may be empty
};

platform::json::bj::value toJson(const SyncState& s);

// The answer of a sync request: either "unchanged" with the version, or the whole domain.
struct TermSyncResult {
  bool Unchanged = false;    // "unchanged"
  std::int64_t Version = 0;  // "version"
  std::vector<Term> Items;   // "items", left out when empty
  std::int64_t Total = 0;    // "total", left out when 0
};

platform::json::bj::value toJson(const TermSyncResult& r);

}  // namespace domain
