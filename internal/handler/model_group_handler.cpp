/*
 * Serves listing, creating, updating and deleting model groups, with the service doing the work
 * and fixed answers standing for its failures. Bodies are decoded within the catalogue's text
 * limits before the service is called, so a refused body changes nothing.
 */
#include "internal/handler/model_group_handler.h"

#include <utility>

#include "internal/handler/catalogue_answers.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kListFailed{500, "MODEL_GROUP_LIST_FAILED", "查询模型分组失败"};
constexpr ErrorAnswer kCreateFailed{500, "MODEL_GROUP_CREATE_FAILED", "创建模型分组失败"};
constexpr ErrorAnswer kNotFound{404, "MODEL_GROUP_NOT_FOUND", "模型分组不存在"};

}  // namespace

void ModelGroupHandler::List(http::Request& r, http::Response& w) const {
  auto groups = groups_.List(r.context);
  if (!groups) return writeError(w, kListFailed);
  writeItems(w, std::move(*groups));
}

void ModelGroupHandler::Create(http::Request& r, http::Response& w) const {
  domain::ModelGroup g;
  if (!decodeBodyWithin(r.body, g, kCatalogueTexts)) return writeError(w, kBadBody);
  auto stored = groups_.Create(r.context, g);
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void ModelGroupHandler::Update(http::Request& r, http::Response& w) const {
  domain::ModelGroup g;
  if (!decodeBodyWithin(r.body, g, kCatalogueTexts)) return writeError(w, kBadBody);
  // The path decides which group is changed, so its id is written over the decoded one just before
  // the call.
  g.ID = r.param("id");
  auto stored = groups_.Update(r.context, g);
  // The error's kind is not examined: whatever made the update fail, the client reads 404.
  if (!stored) return writeError(w, kNotFound);
  writeOK(w, toJson(*stored));
}

void ModelGroupHandler::Delete(http::Request& r, http::Response& w) const {
  if (!groups_.Delete(r.context, std::string(r.param("id")))) return writeError(w, kNotFound);
  writeDeleted(w);
}

}  // namespace handler
