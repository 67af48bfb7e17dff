/*
 * Answers firmware requests by reading the query, path or body, calling the service once and
 * writing its result or a fixed error. Input is checked before the service is called, so a 400
 * means that nothing was changed. Each service failure becomes a 500, whatever its cause.
 */
#include "internal/handler/firmware_handler.h"

#include "internal/handler/response.h"
#include "internal/handler/text_limits.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kListFailed{500, "FIRMWARE_FETCH_FAILED", "获取固件列表失败"};
// Has the same status and code as kBadStatus; a client can tell them apart by the message alone.
constexpr ErrorAnswer kBadFirmware{400, "BAD_REQUEST", "固件信息格式非法"};
constexpr ErrorAnswer kCreateFailed{500, "FIRMWARE_CREATE_FAILED", "上传固件失败"};
constexpr ErrorAnswer kBadStatus{400, "BAD_REQUEST", "请求体非法"};
constexpr ErrorAnswer kUpdateFailed{500, "FIRMWARE_UPDATE_FAILED", "更新固件状态失败"};
constexpr ErrorAnswer kDeleteFailed{500, "FIRMWARE_DELETE_FAILED", "删除固件失败"};

}  // namespace

void FirmwareHandler::List(http::Request& r, http::Response& w) const {
  domain::FirmwareFilter f{.Type = r.query("type"), .Keyword = r.query("keyword")};
  auto items = firmware_.List(r.context, f);
  if (!items) return writeError(w, kListFailed);
  writeOKItems(w, "[", itemsOf(std::move(*items)), "]");
}

void FirmwareHandler::Create(http::Request& r, http::Response& w) const {
  domain::Firmware firmware;
  if (!decodeBodyWithin(r.body, firmware, kCatalogueTexts)) return writeError(w, kBadFirmware);
  auto stored = firmware_.Create(r.context, firmware);
  if (!stored) return writeError(w, kCreateFailed);
  writeOK(w, toJson(*stored));
}

void FirmwareHandler::SetValid(http::Request& r, http::Response& w) const {
  bool valid = false;
  // This one-field body has no struct of its own, so it is parsed and then decoded by hand. The
  // test of body must stay first, because *body may be read only after a successful parse.
  auto body = json::parse(r.body);
  if (!body || !json::Fields().add("isValid", valid).decode(*body))
    return writeError(w, kBadStatus);
  if (!firmware_.SetValid(r.context, std::string(r.param("firmwareId")), valid))
    return writeError(w, kUpdateFailed);
  writeOK(w, nullptr);
}

void FirmwareHandler::Delete(http::Request& r, http::Response& w) const {
  if (!firmware_.Delete(r.context, std::string(r.param("firmwareId"))))
    return writeError(w, kDeleteFailed);
  writeOK(w, nullptr);
}

}  // namespace handler
