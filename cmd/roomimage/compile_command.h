#pragma once

#include <string>
#include <vector>

namespace roomimage {

// roomimage compile CONFIG.json [--context CONTEXT.json] [--models MODELS.json] [--at TIME]
// [-o OUT.bin]: the compile endpoint's compile without a server. Prints the compile answer
// as the endpoint's `data` (datMd5, datHex, logs, errors) and writes the image to OUT.bin.
// Exit status 0 when compiled, 1 when the compiler refused the image, 2 for bad arguments or
// an unreadable or undecodable file.
int runCompile(const std::vector<std::string>& args);

}  // namespace roomimage
