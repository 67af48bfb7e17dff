/*
 * Serves the stored device models: a filtered, paged list and the calls that create, read,
 * replace, switch the status of and delete one model. Bodies are decoded and checked for nesting
 * depth before the service sees them, and each service failure becomes a fixed answer. Update
 * alone looks at the kind of error to choose between 404 and 500.
 */
#include "internal/handler/model_handler.h"

#include "internal/handler/params.h"
#include "internal/handler/response.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kTooDeep{400, "BAD_REQUEST", "模型内容嵌套过深（最多65层）"};
// Stops the build when the limit changes, because the number 65 is spelled out in the text above.
static_assert(domain::kMaxModelContentDepth == 65, "the message names the limit");
constexpr ErrorAnswer kListFailed{500, "MODEL_LIST_FAILED", "获取模型列表失败"};
constexpr ErrorAnswer kCreateFailed{500, "MODEL_CREATE_FAILED", "创建模型失败"};
constexpr ErrorAnswer kNotFound{404, "MODEL_NOT_FOUND", "模型不存在"};
constexpr ErrorAnswer kUpdateFailed{500, "MODEL_UPDATE_FAILED", "更新模型失败"};
constexpr ErrorAnswer kDeleteFailed{500, "MODEL_DELETE_FAILED", "删除模型失败"};

// Only text that is no integer takes the fallback: page=abc gives 1, while page=0 stays 0 and
// page=-3 stays -3.
std::int64_t queryInt(const http::Request& r, std::string_view name, std::int64_t fallback) {
  return parseDecimal(r.query(name)).value_or(fallback);
}

}  // namespace

void ModelHandler::List(http::Request& r, http::Response& w) const {
  domain::ModelFilter f;
  f.Type = r.query("type");
  f.Status = r.query("status");
  f.Keyword = r.query("keyword");
  f.Page = queryInt(r, "page", 1);
  f.PageSize = queryInt(r, "pageSize", 20);
  auto page = models_.List(r.context, f);
  if (!page) return writeError(w, kListFailed);
  // The items are written between two hand-made pieces of JSON so that a long list can be
  // streamed. The page and size are the ones asked for, and only the total comes from the service.
  writeOKItems(w, R"({"items":[)", itemsOf(page->Items),
               "],\"page\":" + std::to_string(f.Page) + ",\"pageSize\":" +
                   std::to_string(f.PageSize) + ",\"total\":" + std::to_string(page->Total) + "}");
}

void ModelHandler::Create(http::Request& r, http::Response& w) const {
  domain::DeviceModel m;
  if (!json::decodeBody(r.body, m)) return writeError(w, kBadBody);
  // Checked apart from the decode so that the client learns that depth, and not syntax, was the
  // reason.
  if (!domain::contentWithinDepth(m)) return writeError(w, kTooDeep);
  auto stored = models_.Create(r.context, m);
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void ModelHandler::GetByID(http::Request& r, http::Response& w) const {
  auto m = models_.GetByID(r.context, std::string(r.param("modelId")));
  if (!m) return writeError(w, kNotFound);
  writeOK(w, toJson(*m));
}

void ModelHandler::Update(http::Request& r, http::Response& w) const {
  domain::DeviceModel m;
  if (!json::decodeBody(r.body, m)) return writeError(w, kBadBody);
  if (!domain::contentWithinDepth(m)) return writeError(w, kTooDeep);
  // Must follow the decode, which may have filled the id from the body.
  m.ModelID = r.param("modelId");
  auto stored = models_.Update(r.context, m);
  // A store that failed is no unknown model: the client may try again.
  if (!stored)
    return writeError(w, stored.error().is(service::ErrModelNotFound) ? kNotFound : kUpdateFailed);
  writeOK(w, toJson(*stored));
}

void ModelHandler::SetStatus(http::Request& r, http::Response& w) const {
  std::string status;
  auto body = json::parse(r.body);
  if (!body || !json::Fields().add("status", status).decode(*body)) return writeError(w, kBadBody);
  // Every failure of the service reads as 404 here, unlike in Update.
  if (!models_.SetStatus(r.context, std::string(r.param("modelId")), status))
    return writeError(w, kNotFound);
  bj::object data;
  data.emplace("updated", true);
  writeOK(w, data);
}

void ModelHandler::Delete(http::Request& r, http::Response& w) const {
  if (!models_.Delete(r.context, std::string(r.param("modelId"))))
    return writeError(w, kDeleteFailed);
  // The null pointer becomes JSON null, so the body is {"success":true,"data":null}.
  writeOK(w, nullptr);
}

}  // namespace handler
