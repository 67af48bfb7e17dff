#pragma once

#include "internal/platform/http.h"
#include "internal/service/alias_term_service.h"

namespace handler {

// The alias-term endpoints under /api/alias-terms. On update the path id replaces whatever id
// the body carried; every update or delete failure reads as "not found".
class AliasTermHandler {
 public:
  explicit AliasTermHandler(const service::AliasTermService& aliases) : aliases_(aliases) {}

  // GET: data {"items":[...],"total":n}.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST: data the stored alias term.
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /{id}: data the stored alias term.
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /{id}: data {"deleted":true}.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::AliasTermService& aliases_;
};

}  // namespace handler
