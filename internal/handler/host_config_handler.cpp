/*
 * Answers the configuration requests of a room type: loading, compiling, publishing, version
 * history, rollback, clearing and the template library. Each method parses the path ids, decodes a
 * body if it takes one, calls the service once and returns right after writing an error. Small
 * results are built as JSON values, while compile, publish and template answers are appended
 * straight to the response text. Publish alone looks at the service's error text to choose between
 * several answers.
 */
#include "internal/handler/host_config_handler.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "internal/domain/host_config_requests.h"
#include "internal/handler/params.h"
#include "internal/handler/response.h"
#include "internal/service/compile/answer_text.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadHotelID{400, "BAD_HOTEL_ID", "酒店编号非法"};
constexpr ErrorAnswer kBadRoomID{400, "BAD_ROOM_ID", "房型编号非法"};

// The four body errors share one status and code and differ in the message alone.
constexpr ErrorAnswer kBadCompileBody{400, "BAD_REQUEST", "配置数据格式非法"};
constexpr ErrorAnswer kBadPublishBody{400, "BAD_REQUEST", "发布数据格式非法"};
constexpr ErrorAnswer kBadRollbackBody{400, "BAD_REQUEST", "回滚参数非法"};
constexpr ErrorAnswer kBadTemplatesBody{400, "BAD_REQUEST", "模版库数据格式非法"};

constexpr ErrorAnswer kLoadFailed{500, "CONFIG_LOAD_FAILED", "加载配置失败"};
constexpr ErrorAnswer kPublishFailed{500, "PUBLISH_FAILED", "发布失败"};
constexpr ErrorAnswer kVersionsFailed{500, "VERSIONS_FETCH_FAILED", "获取历史版本失败"};
constexpr ErrorAnswer kRollbackFailed{500, "ROLLBACK_FAILED", "回滚失败"};
constexpr ErrorAnswer kClearFailed{500, "CONFIG_CLEAR_FAILED", "清空配置失败"};
constexpr ErrorAnswer kTemplatesLoadFailed{500, "TEMPLATES_LOAD_FAILED", "加载模版库失败"};
constexpr ErrorAnswer kTemplatesSaveFailed{500, "TEMPLATES_SAVE_FAILED", "保存模版库失败"};

// Room reserved for a publish answer beyond the body's size (the envelope, the ids, the image
// digest), and the most reserved in all.
constexpr std::size_t kAnswerRoomSlack = 256;
// 16 MiB, or 16,777,216 bytes. It caps the share taken from the body's size; the slack is added on
// top.
constexpr std::size_t kAnswerRoomLimit = std::size_t{16} << 20;

// Publish failures recognised by the start of the error's text, tested in this order; any
// other failure is kPublishFailed.
struct PublishFailure {
  // Must be the very start of the error text; a marker further in does not match.
  std::string_view marker;
  int status;
  const char* code;
  // Builds the client's message from the full error text. A plain function pointer is enough
  // because the lambdas in the table capture nothing.
  std::string (*message)(const std::string& text);
};
const PublishFailure kPublishFailures[] = {
    {service::kPublishLockedMarker, 409, "PUBLISH_LOCKED",
     [](const std::string& text) {
       // The prefix is 16 characters long: 14 for the word, then a colon and a space.
       // "PUBLISH_LOCKED: Front" leaves "Front" as the holder named in the message; a text without
       // that exact prefix is used whole.
       std::string_view holder = text;
       if (holder.starts_with("PUBLISH_LOCKED: ")) holder.remove_prefix(16);
       return "用户 " + std::string(holder) + " 正在发布该房型配置，请稍后重试";
     }},
    {repository::kVersionConflictMarker, 409, "VERSION_CONFLICT",
     [](const std::string&) { return std::string("配置版本已过期，请重新加载后发布"); }},
    {service::kPublishValidationMarker, 400, "PUBLISH_VALIDATION",
     [](const std::string& text) { return text; }},
};

// The first matching row answers and ends the search, so a marker that begins with another row's
// marker would have to stand before it. A text that matches no row gets the general 500.
void writePublishFailure(http::Response& w, const std::string& text) {
  for (const auto& f : kPublishFailures)
    if (std::string_view(text).starts_with(f.marker))
      return writeError(w, f.status, f.code, f.message(text));
  writeError(w, kPublishFailed);
}

struct RoomIds {
  std::int64_t hotelId;
  std::int64_t roomTypeId;
};

// The hotel and room type ids of the path; answers the first bad one and gives none.
std::optional<RoomIds> parseHotelRoom(const http::Request& r, http::Response& w) {
  // With both ids bad, the hotel id alone is reported. An empty result means the error answer has
  // already been written, so the caller must return without writing again.
  auto hotelId = parseDecimal(r.param("hotelId"));
  if (!hotelId) {
    writeError(w, kBadHotelID);
    return std::nullopt;
  }
  auto roomTypeId = parseDecimal(r.param("roomTypeId"));
  if (!roomTypeId) {
    writeError(w, kBadRoomID);
    return std::nullopt;
  }
  return RoomIds{*hotelId, *roomTypeId};
}

// writeOK's answer for a template library: its text is reserved at its length first, so that a
// long library is written once instead of grown by copies.
void writeTemplateLibrary(http::Response& w, const domain::TemplateLibrary& library) {
  // Measuring is a separate pass over the library, made before any of it is appended. A failure of
  // either pass leaves through the callback's status.
  writeOKWith(w, [&](std::string& out) -> platform::Status {
    auto length = domain::jsonLength(library);
    if (!length) return std::unexpected(length.error());
    // reserve takes a total capacity, not an increase, so the text already in out must be counted:
    // 20 characters present and a library of 1000 ask for 1022.
    out.reserve(out.size() + *length + 2);  // and the envelope's closing brace and line feed
    return domain::appendJson(out, library);
  });
}

}  // namespace

void HostConfigHandler::LoadConfig(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  auto config = configs_.LoadConfig(r.context, room->hotelId, room->roomTypeId);
  if (!config) return writeError(w, kLoadFailed);
  writeOK(w, toJson(*config));
}

void HostConfigHandler::Compile(http::Request& r, http::Response& w) const {
  // The ids are dropped after the check, since compiling works on the body's configuration and not
  // on a stored one.
  if (!parseHotelRoom(r, w)) return;
  domain::CompileRequest body;
  if (!json::decodeBody(r.body, body)) return writeError(w, kBadCompileBody);
  // Moving the configuration into a shared const object avoids copying it and keeps it unchanged
  // while it is shared. Compile returns an image rather than a result, so there is no error branch
  // here.
  const compile::Image image = configs_.Compile(
      r.context, std::make_shared<const domain::ConfigData>(std::move(body.ConfigData)),
      std::move(body.Context));
  // The callback holds the image by reference, so it has to run before this method returns.
  writeOKWith(w, [&](std::string& out) {
    compile::appendAnswerJson(out, image);
    return platform::Status{};
  });
}

void HostConfigHandler::Publish(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  domain::SaveConfigRequest body;
  if (!json::decodeBody(r.body, body)) return writeError(w, kBadPublishBody);
  // The decoded body is spent by these moves. The raw r.body is left alone, and its size is still
  // needed below.
  auto published = configs_.PublishStored(r.context, room->hotelId, room->roomTypeId,
                                          std::move(body.ConfigData), std::move(body.Context),
                                          std::move(body.Remark), std::move(body.Author));
  if (!published) return writePublishFailure(w, published.error().message());
  // A body of 500,000 bytes reserves 500,256 beyond the text already present; one of 20 MiB
  // reserves 16 MiB and 256 bytes. This is an estimate and not a limit, as a longer answer still
  // grows the string.
  writeOKWith(w, [&](std::string& out) {
    // The answer is mostly the configuration the body brought: room for about the body's size
    // spares the copies of a growing half-megabyte text.
    out.reserve(out.size() + std::min(r.body.size(), kAnswerRoomLimit) + kAnswerRoomSlack);
    return domain::appendJson(out, *published);
  });
}

void HostConfigHandler::ListVersions(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  auto versions = configs_.ListVersions(r.context, room->hotelId, room->roomTypeId);
  if (!versions) return writeError(w, kVersionsFailed);
  writeOKItems(w, "[", itemsOf(std::move(*versions)), "]");
}

void HostConfigHandler::Rollback(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  domain::RollbackRequest body;
  if (!json::decodeBody(r.body, body)) return writeError(w, kBadRollbackBody);
  auto config =
      configs_.Rollback(r.context, room->hotelId, room->roomTypeId, body.VersionNo, body.Author);
  if (!config) return writeError(w, kRollbackFailed);
  writeOK(w, toJson(*config));
}

void HostConfigHandler::ClearConfig(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  if (!configs_.ClearConfig(r.context, room->hotelId, room->roomTypeId))
    return writeError(w, kClearFailed);
  writeOK(w, nullptr);
}

void HostConfigHandler::LoadTemplates(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  auto library = configs_.LoadTemplates(r.context, room->hotelId, room->roomTypeId);
  if (!library) return writeError(w, kTemplatesLoadFailed);
  // The first star unwraps the result, which was tested above; the second reaches the library it
  // holds.
  writeTemplateLibrary(w, **library);
}

void HostConfigHandler::SaveTemplates(http::Request& r, http::Response& w) const {
  auto room = parseHotelRoom(r, w);
  if (!room) return;
  domain::TemplateLibrary body;
  if (!json::decodeBody(r.body, body)) return writeError(w, kBadTemplatesBody);
  // The body is moved into the service, so the answer must be written from stored and not from
  // body.
  auto stored = configs_.SaveTemplates(r.context, room->hotelId, room->roomTypeId, std::move(body));
  if (!stored) return writeError(w, kTemplatesSaveFailed);
  writeTemplateLibrary(w, **stored);
}

}  // namespace handler
