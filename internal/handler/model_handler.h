#pragma once

#include "internal/platform/http.h"
#include "internal/service/model_service.h"

namespace handler {

// The model endpoints under /api/models. Path ids are used as text, unchanged; on update the
// path id replaces whatever id the body carried.
class ModelHandler {
 public:
  explicit ModelHandler(const service::ModelService& models) : models_(models) {}

  // GET /api/models?type=&status=&keyword=&page=&pageSize=
  // data: {"items":[...],"page":p,"pageSize":s,"total":n}; page 1 and size 20 when the
  // parameters are missing or not integers, other values passed on as they are.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/models
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // GET /api/models/{modelId}
  void GetByID(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /api/models/{modelId}
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // PATCH /api/models/{modelId}/status with {"status":...}; data: {"updated":true}.
  void SetStatus(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /api/models/{modelId}; data: null.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::ModelService& models_;
};

}  // namespace handler
