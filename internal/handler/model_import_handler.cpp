/*
 * Takes model XML in through prepare, match and publish, and gives stored models back as XML,
 * either as a file download or as a string inside JSON. The import calls decode a JSON body and
 * hand it to the import service, whose errors go to writeParseError, except that publish sets
 * storage failures apart. Both exports call Serialize and then send the document piece by piece,
 * so a long one need not be held in memory as a single answer.
 */
#include "internal/handler/model_import_handler.h"

#include "internal/handler/response.h"
#include "internal/platform/quote.h"
#include "internal/service/modelxml/errors.h"

namespace handler {

namespace json = platform::json;

namespace {

constexpr ErrorAnswer kBadBody{400, "BAD_REQUEST", "请求体格式错误"};
constexpr ErrorAnswer kNotFound{404, "MODEL_NOT_FOUND", "模型不存在"};
constexpr ErrorAnswer kCreateFailed{500, "MODEL_CREATE_FAILED", "创建模型失败"};
// The pieces of an exported document: about the pieces of every long answer.
constexpr std::size_t kXMLPiece = 64 * 1024;

// The pieces of a document from where `pieces` stands.
TextPieces piecesOf(modelxml::DocumentPieces pieces) {
  // The closure owns its own position in the document, so each call continues where the last one
  // stopped. It returns false only when nothing was left to add; the call that writes the last
  // piece still returns true.
  return [pieces = std::move(pieces)](std::string& out) mutable {
    if (pieces.ended()) return false;
    pieces.fill(out, kXMLPiece);
    return true;
  };
}

// The {"xml":...} body of prepare and match.
bool decodeXMLBody(const std::string& body, std::string& xml) {
  auto v = json::parse(body);
  return v && json::Fields().add("xml", xml).decode(*v);
}

}  // namespace

std::string exportFileName(std::string_view displayName, std::string_view modelId) {
  std::string name;
  name.reserve(displayName.size());
  // Works byte by byte. The replaced characters are all ASCII, so the bytes of a multi-byte UTF-8
  // character pass through unchanged. The name "Pump/A:1" with id "7" gives
  // "Pump_A_1_Model-7.xml".
  for (char c : displayName) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        name += '_';
        break;
      default:
        name += c;
    }
  }
  // Only an empty display name gets here empty, since a replaced character still leaves an
  // underscore.
  if (name.empty()) name = "model";
  return name + "_Model-" + std::string(modelId) + ".xml";
}

void ModelImportHandler::Prepare(http::Request& r, http::Response& w) const {
  std::string xml;
  if (!decodeXMLBody(r.body, xml)) return writeError(w, kBadBody);
  auto prepared = imports_.Prepare(xml);
  if (!prepared) return writeParseError(w, prepared.error());
  writeOK(w, toJson(*prepared));
}

void ModelImportHandler::Match(http::Request& r, http::Response& w) const {
  std::string xml;
  if (!decodeXMLBody(r.body, xml)) return writeError(w, kBadBody);
  auto matched = imports_.Match(r.context, xml);
  if (!matched) return writeParseError(w, matched.error());
  writeOK(w, toJson(*matched));
}

void ModelImportHandler::Publish(http::Request& r, http::Response& w) const {
  service::ImportPublishRequest req;
  if (!json::decodeBody(r.body, req)) return writeError(w, kBadBody);
  auto stored = imports_.Publish(r.context, req);
  // The model file's own faults are the caller's; a store that fails is the server's.
  if (!stored && !stored.error().isKind(&modelxml::parseErrorKind) &&
      !stored.error().isKind(&modelxml::serializeErrorKind))
    return writeError(w, kCreateFailed);
  // What is left is a parse or serialize error, which writeParseError answers with 400 and the
  // error's own message.
  if (!stored) return writeParseError(w, stored.error());
  writeOK(w, toJson(*stored));
}

void ModelImportHandler::Export(http::Request& r, http::Response& w) const {
  const std::string id(r.param("modelId"));
  auto exported = imports_.Serialize(r.context, id);
  if (!exported) return writeError(w, kNotFound);
  // Quoted with escapes for control characters, so no name or id can break the header.
  w.headers.set("Content-Disposition",
                "attachment; filename=" + platform::quote(exportFileName(exported->Name, id)));
  // The length is announced from the serialized document, so the pieces have to add up to exactly
  // that many bytes.
  writeTextPieces(w, "application/xml; charset=utf-8", exported->XML.Length,
                  piecesOf(exported->XML.Pieces));
}

void ModelImportHandler::ToXML(http::Request& r, http::Response& w) const {
  auto exported = imports_.Serialize(r.context, std::string(r.param("modelId")));
  if (!exported) return writeError(w, kNotFound);
  // writeOKText calls this twice, once to count and once to send, so each call must start again
  // from the beginning. The capture by reference is enough because both calls happen before
  // writeOKText returns.
  writeOKText(w, "xml", [&] { return piecesOf(exported->XML.Pieces); });
}

}  // namespace handler
