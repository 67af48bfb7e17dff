/*
 * Answers block-type requests by decoding what the request carries, calling the service once and
 * wrapping its result. Bodies are decoded under the catalogue text limits before the service is
 * reached. Handlers keep no state between requests beyond a reference to the service, which must
 * therefore outlive them.
 */
#include "internal/handler/block_type_handler.h"

#include "internal/handler/catalogue_answers.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kListFailed{500, "BLOCK_TYPE_LIST_FAILED", "查询功能板块类型失败"};
constexpr ErrorAnswer kCreateFailed{500, "BLOCK_TYPE_CREATE_FAILED", "创建功能板块类型失败"};
constexpr ErrorAnswer kNotFound{404, "BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在"};
constexpr ErrorAnswer kImportFailed{500, "BLOCK_TYPE_IMPORT_FAILED", "批量导入失败"};

}  // namespace

void BlockTypeHandler::List(http::Request& r, http::Response& w) const {
  auto types = types_.List(r.context);
  if (!types) return writeError(w, kListFailed);
  writeItems(w, std::move(*types));
}

void BlockTypeHandler::Create(http::Request& r, http::Response& w) const {
  domain::BlockType type;
  if (!decodeBodyWithin(r.body, type, kCatalogueTexts)) return writeError(w, kBadBody);
  auto stored = types_.Create(r.context, type);
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void BlockTypeHandler::Update(http::Request& r, http::Response& w) const {
  domain::BlockType type;
  if (!decodeBodyWithin(r.body, type, kCatalogueTexts)) return writeError(w, kBadBody);
  // Assigned after decoding so that the path id wins over one in the body.
  type.ID = r.param("id");
  auto stored = types_.Update(r.context, type);
  if (!stored) return writeError(w, kNotFound);
  writeOK(w, toJson(*stored));
}

void BlockTypeHandler::Delete(http::Request& r, http::Response& w) const {
  if (!types_.Delete(r.context, std::string(r.param("id")))) return writeError(w, kNotFound);
  writeDeleted(w);
}

void BlockTypeHandler::Import(http::Request& r, http::Response& w) const {
  std::vector<domain::BlockType> items;
  // The whole array is decoded before the import starts, so a body that fails to decode stores
  // nothing.
  if (!decodeBodyWithin(r.body, items, kCatalogueTexts)) return writeError(w, kBadBody);
  auto outcome = types_.Import(r.context, items);
  if (!outcome.Status) return writeError(w, kImportFailed);
  bj::object data;
  // The count comes from the service's outcome, not from the length of the array sent.
  data.emplace("imported", outcome.Imported);
  writeOK(w, data);
}

}  // namespace handler
