#pragma once

#include <string>
#include <string_view>

#include "internal/platform/http.h"
#include "internal/service/model_import_service.h"

namespace handler {

// The model import under /api/models/import and the XML export of stored models. Every
// failure of the three import calls, storage and term failures included, is answered by
// writeParseError; every failure of the two exports is "not found".
class ModelImportHandler {
 public:
  explicit ModelImportHandler(const service::ModelImportService& imports) : imports_(imports) {}

  // POST /api/models/import/prepare with {"xml":...}: the ImportPrepare.
  void Prepare(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/models/import/match with {"xml":...}: the ImportMatchResult.
  void Match(platform::http::Request& r, platform::http::Response& w) const;
  // POST /api/models/import/publish with an ImportPublishRequest: the stored model.
  void Publish(platform::http::Request& r, platform::http::Response& w) const;
  // GET /api/models/{modelId}/export: the XML file itself, not enveloped, as an attachment
  // named "<name>_Model-<id>.xml".
  void Export(platform::http::Request& r, platform::http::Response& w) const;
  // GET /api/models/{modelId}/xml: {"xml":...}.
  void ToXML(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::ModelImportService& imports_;
};

// The download name of a model's XML: the display name with each of " * / : < > ? \ |
// replaced by "_" ("model" when that leaves nothing), then "_Model-", the id and ".xml".
std::string exportFileName(std::string_view displayName, std::string_view modelId);

}  // namespace handler
