#pragma once

// The most bytes of UTF-8 that one text of a catalogue record may hold (term, alias, block
// type, loop group, model group, template and firmware texts): request bodies with a longer
// text are refused, and the PocketBase schema holds at least as much.

#include <cstddef>

namespace domain {

inline constexpr std::size_t kCatalogueTextBytes = 16 * 1024;

}  // namespace domain
