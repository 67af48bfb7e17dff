#pragma once

#include "internal/platform/http.h"
#include "internal/service/model_group_service.h"

namespace handler {

// The model-group endpoints under /api/model-groups. On update the path id replaces whatever
// id the body carried.
class ModelGroupHandler {
 public:
  explicit ModelGroupHandler(const service::ModelGroupService& groups) : groups_(groups) {}

  // GET: data {"items":[...],"total":n}.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST: data the stored group.
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /{id}: data the stored group.
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /{id}: data {"deleted":true}.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::ModelGroupService& groups_;
};

}  // namespace handler
