#pragma once

#include "internal/platform/http.h"
#include "internal/service/loop_group_service.h"

namespace handler {

// The loop-group endpoints under /api/system-groups. On update the path id replaces whatever id
// the body carried; every update or delete failure reads as "not found".
class LoopGroupHandler {
 public:
  explicit LoopGroupHandler(const service::LoopGroupService& groups) : groups_(groups) {}

  // GET: data {"items":[...],"total":n}.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST: data the stored loop group.
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /{id}: data the stored loop group.
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /{id}: data {"deleted":true}.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::LoopGroupService& groups_;
};

}  // namespace handler
