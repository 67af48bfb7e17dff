/*
 * Checks how the device model, hotel, room type and model group records are turned into JSON text
 * and back. A text is usually decoded into a fresh record and that record written out again, so
 * one comparison with the exact expected text covers reading, key order and left-out keys
 * together. Separate cases feed values of the wrong type, which must be refused, and nulls, which
 * must not touch what a field already holds.
 */
#include <gtest/gtest.h>

#include "internal/domain/device_model.h"
#include "internal/domain/hotel.h"
#include "internal/domain/model_group.h"
#include "internal/platform/json.h"

namespace {

namespace json = platform::json;

// toJson is called unqualified, so the overload is picked from the namespace of T. The result of
// toText is dereferenced directly, so the record must be one that can be written.
template <class T>
std::string textOf(const T& record) {
  return *json::toText(toJson(record));
}

// A failed decode is recorded with the text and the error message, but the test goes on and the
// record is still returned, so the caller's comparison may report a second mismatch.
template <class T>
T decoded(std::string_view text) {
  T record{};
  auto st = json::decodeBody(text, record);
  EXPECT_TRUE(st) << text << ": " << (st ? "" : st.error().message());
  return record;
}

// Unset and empty differ for lists: an unset modelName is written as null, an empty one as [].
// Metadata has no such difference and disappears in both cases, while an empty usageConditions
// stays {}.
TEST(DeviceModelJSON, FieldOrderAndOmissions) {
  struct Case {
    const char* name;
    std::string json;  // decoded, then written back
    std::string want;
  } cases[] = {
      {"empty record: lists and objects null, groupId and metadata left out", "{}",
       R"({"modelId":"","modelName":null,"remark":null,"modelType":"","version":0,"status":"",)"
       R"("contentJson":null,"usageConditions":null,"updatedAt":""})"},
      {"full record, free-form keys sorted",
       R"({"metadata":{"z":1,"a":[{"y":1,"b":2}]},"updatedAt":"2024-05-01T10:00:00+08:00",)"
       R"("usageConditions":{"room":"any","floor":3},"contentJson":{"ConfigConcitons":{"b":"1","a":["x","i18n_1"]}},)"
       R"("status":"active","version":2,"groupId":"mg1","modelType":"condition",)"
       R"("remark":["备注","i18n_2"],"modelName":["条件","i18n_1"],"modelId":"m1"})",
       R"({"modelId":"m1","modelName":["条件","i18n_1"],"remark":["备注","i18n_2"],)"
       R"("modelType":"condition","groupId":"mg1","version":2,"status":"active",)"
       R"("contentJson":{"ConfigConcitons":{"a":["x","i18n_1"],"b":"1"}},)"
       R"("usageConditions":{"floor":3,"room":"any"},"updatedAt":"2024-05-01T10:00:00+08:00",)"
       R"("metadata":{"a":[{"b":2,"y":1}],"z":1}})"},
      {"empty lists stay lists, empty metadata is left out",
       R"({"modelName":[],"remark":[],"metadata":{},"usageConditions":{}})",
       R"({"modelId":"","modelName":[],"remark":[],"modelType":"","version":0,"status":"",)"
       R"("contentJson":null,"usageConditions":{},"updatedAt":""})"},
      {"keys match ignoring case", R"({"MODELID":"m7","ModelType":"host","VERSION":3})",
       R"({"modelId":"m7","modelName":null,"remark":null,"modelType":"host","version":3,)"
       R"("status":"","contentJson":null,"usageConditions":null,"updatedAt":""})"},
  };
  // The scope trace puts the row name into a failure message, since the failing line is the same
  // for each row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(decoded<domain::DeviceModel>(c.json)), c.want);
  }
}

// The three version bodies fail for different reasons: 1.5 has a fraction, "2" is text, and 1e30
// is a whole number but far too large for an integer.
TEST(DeviceModelJSON, RejectsWrongTypes) {
  for (const char* body :
       {R"({"modelName":"not a list"})", R"({"version":1.5})", R"({"version":"2"})",
        R"({"contentJson":[1,2]})", R"({"usageConditions":"x"})", R"({"metadata":3})",
        R"({"modelName":[1]})", R"({"version":1e30})", R"([])"}) {
    SCOPED_TRACE(body);
    domain::DeviceModel m;
    EXPECT_FALSE(json::decodeBody(body, m));
  }
}

// Null acts like an absent key. The id and the list set beforehand survive it, and contentJson,
// which was unset, stays unset.
TEST(DeviceModelJSON, NullLeavesFieldsAlone) {
  domain::DeviceModel m;
  m.ModelID = "keep";
  m.ModelName = std::vector<std::string>{"a"};
  ASSERT_TRUE(json::decodeBody(R"({"modelId":null,"modelName":null,"contentJson":null})", m));
  EXPECT_EQ(m.ModelID, "keep");
  ASSERT_TRUE(m.ModelName);
  EXPECT_FALSE(m.ContentJSON);
}

// Only Code is dropped when empty. The second hotel gives no HotelName, yet it comes back as "",
// and its lower-case hotelid is written as HotelId.
TEST(HotelJSON, CapitalisedKeysAndOmissions) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"group without hotels", R"({"GroupName":"东区"})", R"({"GroupName":"东区","Hotels":null})"},
      {"hotel code left out when empty",
       R"({"GroupName":"g","Hotels":[{"HotelId":1,"HotelName":"A"},{"hotelid":2,"Code":"C2"}]})",
       R"({"GroupName":"g","Hotels":[{"HotelId":1,"HotelName":"A"},)"
       R"({"HotelId":2,"HotelName":"","Code":"C2"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textOf(decoded<domain::HotelGroup>(c.text)), c.want);
  }
}

// The code and firmware texts vanish when empty, but ConfigVersion 0 and an empty UpdatedAt are
// still written.
TEST(RoomTypeJSON, OptionalTextsLeftOutWhenEmpty) {
  domain::RoomType bare;
  bare.RoomTypeID = 3;
  bare.HotelID = 1;
  bare.RoomTypeName = "大床房";
  EXPECT_EQ(
      textOf(bare),
      R"({"RoomTypeId":3,"HotelId":1,"RoomTypeName":"大床房","ConfigVersion":0,"UpdatedAt":""})");
  domain::RoomType full{.RoomTypeID = 3,
                        .HotelID = 1,
                        .RoomTypeName = "n",
                        .RoomTypeCode = "K",
                        .FirmwareID = "f1",
                        .FirmwareName = "fw",
                        .FirmwareL2 = "l2",
                        .FirmwareL4 = "l4",
                        .ConfigVersion = 5,
                        .UpdatedAt = "t"};
  const std::string want =
      R"({"RoomTypeId":3,"HotelId":1,"RoomTypeName":"n","RoomTypeCode":"K","FirmwareId":"f1",)"
      R"("FirmwareName":"fw","FirmwareL2":"l2","FirmwareL4":"l4","ConfigVersion":5,"UpdatedAt":"t"})";
  EXPECT_EQ(textOf(full), want);
  // The text must survive being read and written, which fails if the reader drops or misplaces a
  // single key.
  EXPECT_EQ(textOf(decoded<domain::RoomType>(want)), want);
}

TEST(ModelGroupJSON, AllKeysAlwaysWritten) {
  EXPECT_EQ(textOf(domain::ModelGroup{}),
            R"({"id":"","name":"","enUs":"","description":"","sortOrder":0})");
  // Description is not given, so it keeps its empty default and is still written.
  auto g = decoded<domain::ModelGroup>(R"({"ID":"x","Name":"照明","EnUs":"L","sortorder":4})");
  EXPECT_EQ(textOf(g), R"({"id":"x","name":"照明","enUs":"L","description":"","sortOrder":4})");
}

}  // namespace
