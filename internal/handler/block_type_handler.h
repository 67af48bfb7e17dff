#pragma once

#include "internal/platform/http.h"
#include "internal/service/block_type_service.h"

namespace handler {

// The block-type endpoints under /api/block-types. On update the path id replaces whatever id
// the body carried; every update or delete failure reads as "not found".
class BlockTypeHandler {
 public:
  explicit BlockTypeHandler(const service::BlockTypeService& types) : types_(types) {}

  // GET: data {"items":[...],"total":n}.
  void List(platform::http::Request& r, platform::http::Response& w) const;
  // POST: data the stored block type.
  void Create(platform::http::Request& r, platform::http::Response& w) const;
  // PUT /{id}: data the stored block type.
  void Update(platform::http::Request& r, platform::http::Response& w) const;
  // DELETE /{id}: data {"deleted":true}.
  void Delete(platform::http::Request& r, platform::http::Response& w) const;
  // POST /import with a JSON array of block types: data {"imported":n}. A failure part-way
  // is answered without the count of the items stored before it.
  void Import(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::BlockTypeService& types_;
};

}  // namespace handler
