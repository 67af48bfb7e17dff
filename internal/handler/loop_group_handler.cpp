/*
 * Serves listing, creating, updating and deleting loop groups by passing each request to the
 * service and translating the outcome. Each method returns at its first failure with a fixed
 * answer, so the service's own error text does not reach the client.
 */
#include "internal/handler/loop_group_handler.h"

#include "internal/handler/catalogue_answers.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kListFailed{500, "GROUP_LIST_FAILED", "查询回路分组失败"};
constexpr ErrorAnswer kCreateFailed{500, "GROUP_CREATE_FAILED", "创建回路分组失败"};
constexpr ErrorAnswer kNotFound{404, "GROUP_NOT_FOUND", "回路分组不存在"};

}  // namespace

void LoopGroupHandler::List(http::Request& r, http::Response& w) const {
  auto groups = groups_.List(r.context);
  if (!groups) return writeError(w, kListFailed);
  writeItems(w, std::move(*groups));
}

void LoopGroupHandler::Create(http::Request& r, http::Response& w) const {
  domain::LoopGroup group;
  if (!decodeBodyWithin(r.body, group, kCatalogueTexts)) return writeError(w, kBadBody);
  // The decoded group is moved away here, so the answer is built from what the service returned.
  auto stored = groups_.Create(r.context, std::move(group));
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void LoopGroupHandler::Update(http::Request& r, http::Response& w) const {
  domain::LoopGroup group;
  if (!decodeBodyWithin(r.body, group, kCatalogueTexts)) return writeError(w, kBadBody);
  // Set after the decode, which could otherwise put the body's id back over the path's.
  group.ID = r.param("id");
  auto stored = groups_.Update(r.context, std::move(group));
  if (!stored) return writeError(w, kNotFound);
  writeOK(w, toJson(*stored));
}

void LoopGroupHandler::Delete(http::Request& r, http::Response& w) const {
  if (!groups_.Delete(r.context, std::string(r.param("id")))) return writeError(w, kNotFound);
  writeDeleted(w);
}

}  // namespace handler
