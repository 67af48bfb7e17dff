/*
 * Builds the text of both error records through one formatter and tags each error with the address
 * of its kind constant. The two constants hold the same value, so only their addresses tell the
 * kinds apart.
 */
#include "internal/service/modelxml/errors.h"

namespace modelxml {

namespace {

std::string formatMessage(std::string_view kind, const std::string& path,
                          const std::string& reason) {
  std::string out(kind);
  if (!path.empty()) out.append(" at ").append(path);
  out.append(": ").append(reason);
  return out;
}

}  // namespace

std::string ParseError::message() const {
  return formatMessage("ParseError", Path, Reason);
}

platform::Error ParseError::toError() const {
  // Only the finished message and the kind go into the error; path and reason are not passed on as
  // separate values.
  return platform::Error::ofKind(message(), &parseErrorKind);
}

std::string SerializeError::message() const {
  return formatMessage("SerializeError", Path, Reason);
}

platform::Error SerializeError::toError() const {
  return platform::Error::ofKind(message(), &serializeErrorKind);
}

platform::Error parseError(std::string path, std::string reason) {
  return ParseError{std::move(path), std::move(reason), {}}.toError();
}

platform::Error serializeError(std::string path, std::string reason) {
  return SerializeError{std::move(path), std::move(reason)}.toError();
}

bool isParseError(const platform::Error& e) {
  return e.isKind(&parseErrorKind);
}

bool isSerializeError(const platform::Error& e) {
  return e.isKind(&serializeErrorKind);
}

}  // namespace modelxml
