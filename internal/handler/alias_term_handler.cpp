/*
 * Answers alias-term requests by handing each one to the service and turning the result into a
 * JSON answer. Create and Update first decode the body under the catalogue text limits, and a body
 * that fails there gets 400 without reaching the service. The service's own error is dropped, so a
 * client sees just the fixed answer chosen by the endpoint.
 */
#include "internal/handler/alias_term_handler.h"

#include "internal/handler/catalogue_answers.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kListFailed{500, "ALIAS_LIST_FAILED", "查询标准映射名失败"};
constexpr ErrorAnswer kCreateFailed{500, "ALIAS_CREATE_FAILED", "创建标准映射名失败"};
constexpr ErrorAnswer kNotFound{404, "ALIAS_NOT_FOUND", "标准映射名不存在"};

}  // namespace

void AliasTermHandler::List(http::Request& r, http::Response& w) const {
  auto terms = aliases_.List(r.context);
  if (!terms) return writeError(w, kListFailed);
  writeItems(w, std::move(*terms));
}

void AliasTermHandler::Create(http::Request& r, http::Response& w) const {
  domain::AliasTerm term;
  if (!decodeBodyWithin(r.body, term, kCatalogueTexts)) return writeError(w, kBadBody);
  auto stored = aliases_.Create(r.context, std::move(term));
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void AliasTermHandler::Update(http::Request& r, http::Response& w) const {
  domain::AliasTerm term;
  if (!decodeBodyWithin(r.body, term, kCatalogueTexts)) return writeError(w, kBadBody);
  // Must follow the decoding: set earlier, the path id could be overwritten by an id in the body.
  term.ID = r.param("id");
  auto stored = aliases_.Update(r.context, std::move(term));
  if (!stored) return writeError(w, kNotFound);
  writeOK(w, toJson(*stored));
}

void AliasTermHandler::Delete(http::Request& r, http::Response& w) const {
  if (!aliases_.Delete(r.context, std::string(r.param("id")))) return writeError(w, kNotFound);
  writeDeleted(w);
}

}  // namespace handler
