/*
 * Cleans free-text names for use in a file name and joins them with version, hotel code and time
 * stamp.
 */
#include "internal/service/config_name.h"

#include "internal/platform/text.h"

namespace service {

std::string sanitizeFilename(std::string_view text) {
  std::string out(platform::text::trimSpace(text));
  for (char& c : out) {
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return out;
}

std::string buildConfigName(std::int64_t version, const domain::CompileContext& context,
                            const platform::Time& at) {
  // "YYYYMMDDhhmmss" without the century.
  std::string stamp = platform::formatCompactStamp(at).substr(2);
  // Only the names are cleaned. Version 7, hotel 12, names "A/B" and "Twin" on 4 March 2025 at
  // 05:06:07 give "7_Config-12-A_B-Twin-250304050607".
  return std::to_string(version) + "_Config-" + std::to_string(context.HotelCode) + "-" +
         sanitizeFilename(context.HotelName) + "-" + sanitizeFilename(context.RoomTypeName) + "-" +
         stamp;
}

}  // namespace service
