#pragma once

// The records of the model import: what prepare and match answer, and the publish request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/json.h"
#include "internal/service/modelxml/text_fields.h"

namespace service {

namespace bj = platform::json::bj;

struct ImportPrepare {
  std::string ModelType;                        // "modelType"
  bj::object Meta;                              // "meta", keys sorted
  std::vector<modelxml::TextField> TextFields;  // "textFields", anchored ones included
  std::int64_t FieldCount = 0;                  // "fieldCount"
};

bj::value toJson(const ImportPrepare& p);

struct ImportMatchResult {
  std::string XML;                                // "xml": anchored, normalised document
  std::vector<modelxml::AnchorMapping> Mappings;  // "mappings": one per unanchored field
  std::int64_t Matched = 0;  // "matched": distinct texts the dictionary already held
  std::int64_t Created = 0;  // "created": distinct texts for which a term was ensured
};

bj::value toJson(const ImportMatchResult& r);

struct ImportPublishRequest {
  std::string XML;                            // "xml"
  std::string ModelName;                      // "modelName"; empty: the name found in the file
  std::string ModelNameEn;                    // "modelNameEn": English for the name's term
  std::string Remark;                         // "remark"
  std::string RemarkEn;                       // "remarkEn": English for the remark's term
  std::int64_t Version = 0;                   // "version"
  std::string GroupID;                        // "groupId"
  std::optional<bj::object> UsageConditions;  // "usageConditions", kept as sent
};

platform::json::bj::value toJson(const ImportPublishRequest& r);
platform::Status decodeJson(const bj::value& v, ImportPublishRequest& r);

}  // namespace service
