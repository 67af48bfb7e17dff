// The seed files under pkg/mocks, read the way a fresh development server reads them (tests
// run from the source tree).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "internal/domain/device_model.h"
#include "internal/domain/hotel.h"
#include "internal/domain/term.h"
#include "internal/repository/mock/data_files.h"

namespace {

namespace bj = platform::json::bj;

// Reads one seed file into a value of the wanted type. A failed read is recorded as a test failure
// but does not stop the caller, since a function that returns a value cannot use ASSERT; callers
// therefore check sizes or shape before they index.
template <class T>
T seed(const char* name) {
  T value{};
  // An absolute path, so that the cache holds nothing under the relative seed path that
  // other tests resolve.
  auto path = std::filesystem::absolute(std::string("pkg/mocks/") + name).string();
  auto st = mock::readJSON(path, value);
  EXPECT_TRUE(st) << name << ": " << (st ? "" : st.error().message());
  return value;
}

TEST(SeedFiles, HotelsAndTheirRoomTypes) {
  auto groups = seed<std::vector<domain::HotelGroup>>("hotels.json");
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_TRUE(groups[0].Hotels);
  ASSERT_EQ(groups[0].Hotels->size(), 2u);
  auto rooms = seed<std::vector<domain::RoomType>>("room-types.json");
  for (const auto& h : *groups[0].Hotels) {
    SCOPED_TRACE(h.HotelName);
    int count = 0;
    // The comparison yields 0 or 1, so this counts the room types that belong to the hotel.
    for (const auto& r : rooms) count += r.HotelID == h.HotelID;
    EXPECT_GE(count, 2);
  }
}

TEST(SeedFiles, OneModelOfEachTypeWithUniqueIds) {
  auto models = seed<std::vector<domain::DeviceModel>>("models.json");
  std::set<std::string> ids;
  // Counts models by type. The whole map is compared below, so an unexpected fifth type fails just
  // as a missing or doubled one does.
  std::map<std::string, int> types;
  for (const auto& m : models) {
    ids.insert(m.ModelID);
    ++types[m.ModelType];
    EXPECT_TRUE(m.ContentJSON) << m.ModelID;
    // Other tests here read the first name without checking for it, so a model lacking one is
    // stopped at this point.
    ASSERT_TRUE(m.ModelName && !m.ModelName->empty()) << m.ModelID;
  }
  EXPECT_EQ(ids.size(), models.size());
  EXPECT_EQ(types, (std::map<std::string, int>{
                       {"base_class", 1}, {"condition", 1}, {"host", 1}, {"peripheral", 1}}));
}

TEST(SeedFiles, RoomConfigurationNamesTheConditionModelAndItsModes) {
  auto config = seed<bj::value>("config.json");
  ASSERT_TRUE(config.is_object());
  const auto& devices = config.at("devices").as_array();
  ASSERT_EQ(devices.size(), 3u);
  std::string conditionModel(devices[0].at("conditionModel").as_string());

  // The condition model the host names exists and defines the modes the scene cards use.
  const domain::DeviceModel* condition = nullptr;
  // Must outlive the pointer above, which refers to an element of this vector.
  auto models = seed<std::vector<domain::DeviceModel>>("models.json");
  for (const auto& m : models)
    if (m.ModelType == "condition" && m.ModelName->at(0) == conditionModel) condition = &m;
  ASSERT_NE(condition, nullptr) << conditionModel;
  const auto& modes =
      condition->ContentJSON->at("ConfigConcitons").at("ExecludeMode").at("Conction");
  // The ranges are joined into one text and searched for the mode. The comma keeps neighbours
  // apart: without it, ranges AB and CD would appear to contain a mode BC.
  std::string ranges;
  for (const auto& c : modes.as_array())
    ranges += std::string(c.at("@DataRange").as_string()) + ",";
  for (const auto& ev : config.at("events").as_array())
    for (const auto& card : ev.at("scenes").as_array()) {
      std::string mode(card.at("execMode").as_string());
      EXPECT_NE(ranges.find(mode), std::string::npos) << mode;
    }

  // Every action's output loop is a loop of some device.
  std::set<std::string> loops;
  // Loops are gathered from all devices before any action is checked, so an action may use a loop
  // of any device in the configuration, whichever one lists it.
  for (const auto& d : devices)
    for (const auto& l : d.at("outputLoops").as_array())
      loops.insert(std::string(l.at("name").as_string()));
  for (const auto& ev : config.at("events").as_array())
    for (const auto& card : ev.at("scenes").as_array())
      for (const auto& a : card.at("actions").as_array())
        EXPECT_TRUE(loops.contains(std::string(a.at("outputLoop").as_string())));
}

TEST(SeedFiles, TermsCoverTheSeedModelsNamesAndRemarks) {
  auto terms = seed<std::vector<domain::Term>>("terms.json");
  // Duplicates vanish in a set, so equal sizes below prove that ids and anchors are unique.
  std::set<std::string> ids, anchors;
  std::map<std::string, std::string> english;
  for (const auto& t : terms) {
    ids.insert(t.TermID);
    anchors.insert(t.Anchor);
    EXPECT_EQ(t.Domain, "model") << t.TermID;
    EXPECT_FALSE(t.EnUS.empty()) << t.TermID;
    // emplace refuses a key it already holds, so a Chinese text listed twice fails here, even if
    // both entries give the same English.
    EXPECT_TRUE(english.emplace(t.ZhCN, t.EnUS).second) << t.ZhCN;
  }
  EXPECT_EQ(ids.size(), terms.size());
  EXPECT_EQ(anchors.size(), terms.size());
  // The loop keeps the temporary vector alive until it ends, so the references and pointers taken
  // inside stay valid.
  for (const auto& m : seed<std::vector<domain::DeviceModel>>("models.json")) {
    // Both fields are optional lists and get the same check: present, not empty, and with a first
    // entry that has a term. Later entries are not looked up.
    for (const auto* list : {&m.ModelName, &m.Remark}) {
      ASSERT_TRUE(*list && !(*list)->empty()) << m.ModelID;
      EXPECT_TRUE(english.contains((*list)->front())) << (*list)->front();
    }
  }
}

}  // namespace
