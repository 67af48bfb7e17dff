#pragma once

#include "internal/platform/http.h"
#include "internal/service/term_service.h"
#include "internal/service/translate_service.h"

namespace handler {

// The term endpoints under /api/i18n. The sync endpoints default the domain to "model".
class TermHandler {
 public:
  TermHandler(const service::TermService& terms, const service::TranslateService& translator)
      : terms_(terms), translator_(translator) {}

  // GET /api/i18n/terms?domain=&keyword=&page=&pageSize=&version=
  // With a non-empty `version` (-1 when not an integer): the TermSyncResult of the domain
  // ("model" when empty). Without: {"items","page","pageSize","total","version"} of the domain
  // as given, `version` being its sync version or 0 when that cannot be read.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/i18n/terms
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /api/i18n/terms/{termId}: the path id replaces the body's.
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/i18n/match with {"values":[...],"domain":...}: {text: term} of the matches.
  void Match(platform::http::Request& r, platform::http::Response& w) const;
  // GET /api/i18n/sync-state?domain=
  void SyncState(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/i18n/translate with {"text":...,"target":...}: {"translation":...}; the target
  // is ignored and the text passed on as sent. Failures answer 503 with their own text.
  void Translate(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::TermService& terms_;
  const service::TranslateService& translator_;
};

}  // namespace handler
