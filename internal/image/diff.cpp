/*
 * Compares two inspected images and lists what differs as rows of text. Each frame gets a key from
 * its block, and frames with equal keys are compared field by field through flatFields, while the
 * others are listed whole on one side. Differ collects the rows in the order they are added, so
 * the order of calls in diff is the order of the result. The raw image bytes matter only when no
 * other row came up.
 */
#include "internal/image/diff.h"

#include <map>
#include <utility>

#include "internal/image/blocks.h"
#include "internal/image/report.h"
#include "internal/platform/crypto.h"

namespace image {

namespace {

constexpr std::string_view kNone = "(none)";

// The key of every frame with the number of earlier frames with that key.
std::vector<std::string> pairingKeys(const Inspection& in) {
  std::map<std::string, std::size_t> seen;
  std::vector<std::string> keys;
  keys.reserve(in.frames.size());
  for (const Frame& f : in.frames) {
    std::string key = blockKey(f.data);
    // The count makes repeated keys unique: two blocks with key K give K#0 and K#1, so a third in
    // the other image stays unpaired as K#2.
    keys.push_back(key + "#" + std::to_string(seen[key]++));
  }
  return keys;
}

class Differ {
 public:
  std::vector<Difference> out;

  void compare(const Frame& a, const Frame& b) {
    std::string frame = std::to_string(a.position);
    if (b.position != a.position) frame += "->" + std::to_string(b.position);
    const std::string block = blockLabel(a.data);
    if (a.data.size() != b.data.size())
      add(frame, block, "(bytes)", std::to_string(a.data.size()), std::to_string(b.data.size()));
    auto before = flatFields(a.data);
    auto after = flatFields(b.data);
    // The map holds views into the strings of after, so after must stay unchanged while the map is
    // in use.
    std::map<std::string_view, std::string_view> afterByPath;
    for (const auto& [path, value] : after) afterByPath.emplace(path, value);
    for (const auto& [path, value] : before) {
      auto it = afterByPath.find(path);
      if (it == afterByPath.end()) {
        add(frame, block, path, value, std::string(kNone));
        continue;
      }
      if (it->second != value) add(frame, block, path, value, std::string(it->second));
      // Erasing each matched path leaves in the map just the fields that only b has. The last loop
      // walks after instead of the map to report them in layout order, not sorted by path.
      afterByPath.erase(it);
    }
    for (const auto& [path, value] : after)
      if (afterByPath.contains(path)) add(frame, block, path, std::string(kNone), value);
  }

  // A frame only one image has: its size and every field on that side.
  void unpaired(const Frame& f, bool inFirst) {
    const std::string pos = std::to_string(f.position);
    const std::string frame = inFirst ? pos + "->" : "->" + pos;
    const std::string block = blockLabel(f.data);
    // Puts the value on the side of the image that has the frame and (none) on the other.
    auto side = [&](std::string value) {
      return inFirst ? std::pair{std::move(value), std::string(kNone)}
                     : std::pair{std::string(kNone), std::move(value)};
    };
    auto [sizeBefore, sizeAfter] = side(std::to_string(f.data.size()));
    add(frame, block, "(bytes)", std::move(sizeBefore), std::move(sizeAfter));
    for (auto& [path, value] : flatFields(f.data)) {
      auto [before, after] = side(std::move(value));
      add(frame, block, path, std::move(before), std::move(after));
    }
  }

  void add(std::string frame, std::string block, std::string path, std::string before,
           std::string after) {
    out.push_back(
        {std::move(frame), std::move(block), std::move(path), std::move(before), std::move(after)});
  }
};

}  // namespace

std::vector<Difference> diff(std::string_view a, const Inspection& ia, std::string_view b,
                             const Inspection& ib) {
  const std::vector<std::string> keysA = pairingKeys(ia), keysB = pairingKeys(ib);
  // The keys are views into keysB, which has to outlive this map.
  std::map<std::string_view, std::size_t> inB;
  for (std::size_t i = 0; i < keysB.size(); ++i) inB.emplace(keysB[i], i);
  std::vector<bool> pairedB(keysB.size(), false);

  Differ d;
  for (std::size_t i = 0; i < keysA.size(); ++i) {
    auto it = inB.find(keysA[i]);
    if (it == inB.end()) {
      d.unpaired(ia.frames[i], true);
      continue;
    }
    pairedB[it->second] = true;
    d.compare(ia.frames[i], ib.frames[it->second]);
  }
  for (std::size_t j = 0; j < keysB.size(); ++j)
    if (!pairedB[j]) d.unpaired(ib.frames[j], false);
  if (ia.frames.size() != ib.frames.size())
    d.add("", "", "(frames)", std::to_string(ia.frames.size()), std::to_string(ib.frames.size()));
  // Must come after all other checks, since an empty list is what shows that the fields and counts
  // agree.
  if (d.out.empty() && a != b)
    d.add("", "", "(image bytes)", "md5 " + platform::crypto::md5Hex(a),
          "md5 " + platform::crypto::md5Hex(b));
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return.
  return std::move(d.out);
}

}  // namespace image
