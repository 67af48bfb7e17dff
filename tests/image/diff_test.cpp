// Differences between two versions of the reference room, field by field.

#include <gtest/gtest.h>
#include <memory>

#include <algorithm>

#include "bench/reference_room.h"
#include "internal/image/diff.h"
#include "internal/image/frames.h"
#include "internal/service/compile/build.h"

namespace image {
namespace {

const platform::Time kRelease{1741306150, 0, 8 * 3600};

std::string compiled(const domain::ConfigData& config) {
  compile::Image image = compile::Build(std::make_shared<const domain::ConfigData>(config),
                                        benchroom::referenceContext(), kRelease);
  EXPECT_FALSE(image.refused());
  return image.bytes;
}

std::vector<Difference> differences(const std::string& a, const std::string& b) {
  return diff(a, inspect(a), b, inspect(b));
}

std::string line(const Difference& d) {
  return d.frame + "|" + d.block + "|" + d.path + "|" + d.before + "|" + d.after;
}

// Version 13 of the reference room: one alias renamed, one delay changed, a device added at
// the end, the last event removed.
domain::ConfigData nextVersion() {
  domain::ConfigData c = benchroom::referenceRoom();
  c.Version = 13;
  (*(*c.Devices)[3].OutputLoops)[2].Alias = "走廊灯";
  (*(*(*(*c.Events)[10].Scenes)[1].Actions)[2].Params)["Delay"] = 9;
  domain::ConfigDevice added;
  added.DeviceID = "dev-new";
  added.DeviceType = 99;
  c.Devices->push_back(added);
  c.Events->pop_back();
  return c;
}

TEST(Diff, IdenticalImagesHaveNoDifferences) {
  const std::string a = compiled(benchroom::referenceRoom());
  EXPECT_TRUE(differences(a, a).empty());
}

TEST(Diff, TwoVersionsOfTheReferenceRoom) {
  const std::string v12 = compiled(benchroom::referenceRoom());
  const std::string v13 = compiled(nextVersion());
  const auto found = differences(v12, v13);
  std::vector<std::string> lines;
  for (const auto& d : found) lines.push_back(line(d));

  // Frames: 1 config-info, 50 devices at 2..51, 3 cards per event from 52 on; version 13
  // has its 51st device at 52, so every card frame moves one place on.
  const std::vector<std::string> expected = {
      "1|configInfo|configVersion|12|13",
      "5|deviceExists|outputLoops[2].alias|客厅筒灯3|走廊灯",
      "83->84|deviceAction|actions[2].delay|2|9",
      "649->|deviceAction|(bytes)|149|(none)",
      "649->|deviceAction|sceneNo|598|(none)",
      "651->|deviceAction|actions[3].delayUnit|1|(none)",
      "->52|deviceExists|(bytes)|(none)|80",
      "->52|deviceExists|deviceType|(none)|99",
      "->52|deviceExists|address|(none)|51",
      "||(frames)|651|649",
  };
  for (const auto& want : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  // Nothing else: three removed frames of 34 lines (size, 9 head fields, 4 actions of 6
  // fields), one added frame of 9 lines (size, 8 head fields), three changed fields, the count.
  EXPECT_EQ(found.size(), 3 * 34 + 9 + 3 + 1u);
  EXPECT_EQ(lines.back(), "||(frames)|651|649");
}

// Bytes that no field shows (here a frame number in a header) still make the images differ.
TEST(Diff, ImagesDifferingOutsideEveryFieldDiffer) {
  const std::string a = compiled(benchroom::referenceRoom());
  std::string b = a;
  b[6] = 9;  // frame 1 calls itself frame 9
  const auto found = differences(a, b);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, "(image bytes)");
  EXPECT_EQ(found[0].before.substr(0, 4), "md5 ");
  EXPECT_NE(found[0].before, found[0].after);
}

// A block whose key repeats pairs with the block of the same rank in the other image.
TEST(Diff, RepeatedKeysPairInOrder) {
  domain::ConfigData c = benchroom::referenceRoom();
  c.Events->push_back((*c.Events)[0]);
  domain::ConfigData d = c;
  (*(*(*(*d.Events)[200].Scenes)[0].Actions)[0].Params)["DelayUnit"] = 7;
  const auto found = differences(compiled(c), compiled(d));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(line(found[0]), "652|deviceAction|actions[0].delayUnit|1|7");
}

}  // namespace
}  // namespace image
