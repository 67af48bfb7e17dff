#pragma once

// The code drawn in a captcha picture, for tests that log in: the content of each text element
// of the SVG, in order.

#include <string>
#include <string_view>

namespace support {

inline std::string readCaptchaCode(std::string_view svg) {
  std::string code;
  for (std::size_t at = svg.find("<text"); at != std::string_view::npos;
       at = svg.find("<text", at + 1)) {
    std::size_t open = svg.find('>', at);
    std::size_t close = svg.find("</text>", open);
    code += svg.substr(open + 1, close - open - 1);
  }
  return code;
}

}  // namespace support
