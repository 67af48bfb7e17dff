// Compile answers of generated rooms, from an empty room to blocks at the largest a frame
// takes, through every way an answer leaves the system: the compile endpoint, the publish
// endpoint over the development store, and `roomimage compile`. Each answer is read by a strict
// JSON parser and held against the image as the image reader reads it (support/
// compile_answer_check.h); nothing here trusts the compiler's own rendering.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <memory>

#include <cmath>
#include <cstdlib>
#include <string>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/domain/host_config_requests.h"
#include "internal/platform/clock.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/room_compile.h"
#include "mock/temp_dir.h"
#include "service/room_fixtures.h"
#include "support/compile_answer_check.h"
#include "support/room_generator.h"

namespace {

namespace bj = boost::json;
using testing::IsEmpty;
using testutil::writeFile;

constexpr int kGeneratedRooms = 300;
constexpr const char* kAt = "2025-03-07T08:09:10+08:00";

// One device with one scene card of 237 relay actions, each with its own delay: the answer's
// log outgrows the room the answer's text was reserved with.
roomgen::Room manyActionsRoom() {
  roomgen::Room r;
  domain::ConfigDevice d;
  d.DeviceID = "d1";
  d.Name = "主机";
  d.DeviceType = 1;
  d.InputLoops = std::vector<domain::InputLoop>(1);
  (*d.InputLoops)[0].LoopAddr = 1;
  d.OutputLoops = std::vector<domain::OutputLoop>(1);
  (*d.OutputLoops)[0].LoopAddr = 1;
  (*d.OutputLoops)[0].Name = "L";
  domain::SceneCard card;
  card.SceneNo = 1;
  card.Actions.emplace();
  for (int i = 0; i < 237; ++i) {
    domain::SceneAction a;
    a.Method = "SetRelay";
    a.OutputLoop = "L";
    a.Params = bj::object{{"Delay", i}};
    card.Actions->push_back(std::move(a));
  }
  domain::ConfigEvent e;
  e.DeviceID = "d1";
  e.LoopAddr = 1;
  e.EventType = "单击";
  e.Scenes = std::vector<domain::SceneCard>{card};
  r.config.Devices = std::vector<domain::ConfigDevice>{d};
  r.config.Events = std::vector<domain::ConfigEvent>{e};
  return r;
}

std::string text(const bj::value& v) {
  return platform::json::toText(v).value();
}

// Whether `got`, read by the strict parser, is `sent` as the store keeps it. The store keeps the
// numbers inside scene actions' parameters as doubles, and Boost.JSON 1.81 reads a decimal to
// within one unit in its last place: numbers compare as doubles, one such unit apart at most.
bool sameJson(const bj::value& got, const bj::value& sent) {
  if (got.is_number() && sent.is_number()) {
    const double a = got.to_number<double>(), b = sent.to_number<double>();
    return a == b || std::nextafter(b, a) == a;
  }
  if (got.kind() != sent.kind()) return false;
  if (const bj::array* a = got.if_array()) {
    const bj::array& b = sent.get_array();
    if (a->size() != b.size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
      if (!sameJson((*a)[i], b[i])) return false;
    return true;
  }
  if (const bj::object* a = got.if_object()) {
    const bj::object& b = sent.get_object();
    if (a->size() != b.size()) return false;
    for (const auto& m : *a)
      if (!b.contains(m.key()) || !sameJson(m.value(), b.at(m.key()))) return false;
    return true;
  }
  return got == sent;
}

void expectNoFaults(const std::vector<std::string>& faults) {
  // A broken answer has a fault per entry: the first few tell what went wrong.
  EXPECT_THAT(std::vector(faults.begin(), faults.begin() + std::min<std::size_t>(faults.size(), 5)),
              IsEmpty())
      << faults.size() << " faults";
}

class CompileAnswersTest : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "config.json", R"({"version":0,"devices":[],"events":[]})");
    writeFile(dir / "models.json", testrooms::kModels);
    cfg.DataDir = dir.path();
    server = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }

  // The `data` of the endpoint's answer, read strictly; null after a failure.
  bj::value data(const apitest::Reply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    auto doc = answercheck::parseStrict(reply.body);
    if (!doc) {
      ADD_FAILURE() << doc.error();
      return nullptr;
    }
    const bj::object* o = doc->if_object();
    if (o == nullptr || !o->contains("data") || o->at("success") != true) {
      ADD_FAILURE() << "not a success envelope";
      return nullptr;
    }
    return o->at("data");
  }

 public:
  // The ways an answer leaves the system, each checking one room (the index-th).
  void compileEndpoint(const roomgen::Room& room, std::size_t) {
    const std::string body = R"({"configData":)" + text(domain::toJson(room.config)) +
                             R"(,"context":)" + text(domain::toJson(room.context)) + "}";
    const bj::value answer = data(
        apitest::send(server->port(), "POST", "/api/hotels/1/room-types/1/config/compile", body));
    if (!answer.is_null()) expectNoFaults(answercheck::compileAnswerFaults(answer));
  }

  // A publish of the room as the first version of a room type of its own. The image it
  // compiled is not stored here: its MD5 must be that of the room compiled with the same
  // condition models at one of the seconds the publish ran in.
  void publishEndpoint(const roomgen::Room& room, std::size_t index) {
    const auto roomType = static_cast<std::int64_t>(index + 1);
    domain::PersistPayload payload;
    payload.Devices = room.config.Devices;
    payload.Events = room.config.Events;
    const std::string body = R"({"configData":)" + text(domain::toJson(payload)) +
                             R"(,"context":)" + text(domain::toJson(room.context)) + "}";
    const platform::Time before = platform::Time::now();
    const bj::value answer = data(apitest::send(
        server->port(), "POST",
        "/api/hotels/1/room-types/" + std::to_string(roomType) + "/config/publish", body));
    const platform::Time after = platform::Time::now();
    const bj::object* a = answer.if_object();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->at("hotelId"), 1);
    EXPECT_EQ(a->at("roomTypeId"), roomType);
    EXPECT_EQ(a->at("version"), 1);
    const bj::value sent = domain::toJson(payload);
    EXPECT_TRUE(sameJson(a->at("devices"), sent.at("devices"))) << "devices differ";
    EXPECT_TRUE(sameJson(a->at("events"), sent.at("events"))) << "events differ";

    // The room as the server reads the body, compiled as the base version 0.
    domain::SaveConfigRequest received;
    ASSERT_TRUE(platform::json::decodeBody(body, received));
    const auto config = std::make_shared<const domain::ConfigData>(domain::ConfigData{
        1, roomType, 0, received.ConfigData.Devices, received.ConfigData.Events, {}, {}});
    mock::ModelRepository models(dir.path());
    std::vector<std::string> md5s;
    for (std::int64_t s = before.unixSeconds; s <= after.unixSeconds; ++s) {
      const compile::Image image = service::compileRoom(platform::Context(), models, config,
                                                        room.context, {s, 0, before.offsetSeconds});
      md5s.push_back(answercheck::md5Text(image.bytes));
    }
    EXPECT_THAT(md5s, testing::Contains(a->at("binMd5").as_string()));
  }

  void roomImageCompile(const roomgen::Room& room, std::size_t) {
    writeFile(dir / "room.json", text(domain::toJson(room.config)));
    writeFile(dir / "context.json", text(domain::toJson(room.context)));
    const std::string command = std::string(ROOMIMAGE_BINARY) + " compile " + dir / "room.json" +
                                " --context " + dir / "context.json" + " --models " +
                                dir / "models.json" + " --at " + kAt + " -o " + dir / "room.bin" +
                                " >" + dir / "answer.json";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    auto answer = answercheck::parseStrict(testutil::readFile(dir / "answer.json"));
    ASSERT_TRUE(answer) << answer.error();
    const std::string image = testutil::readFile(dir / "room.bin");
    expectNoFaults(answercheck::compileAnswerFaults(*answer, &image));
  }

  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> server;
};

TEST_F(CompileAnswersTest, GeneratedRoomsAnswerTheirImage) {
  // The room of many actions, one room of each large shape, then rooms of any shape.
  std::vector<roomgen::Room> rooms = {manyActionsRoom()};
  for (auto shape :
       {roomgen::Shape::LargestDevice, roomgen::Shape::LargestCard, roomgen::Shape::ManyDevices}) {
    roomgen::Choices choices(rooms.size());
    rooms.push_back(roomgen::generateRoom(choices, shape));
  }
  const std::size_t fixedRooms = rooms.size();
  for (int seed = 1; seed <= kGeneratedRooms; ++seed) {
    roomgen::Choices choices(static_cast<std::uint64_t>(seed));
    rooms.push_back(roomgen::generateRoom(choices));
  }
  // The compile endpoint takes every room; the others, which write the same answer text or
  // compile the same way, the fixed rooms and every third or none of the generated ones (a
  // process per room takes its time).
  struct Way {
    const char* name;
    void (CompileAnswersTest::*check)(const roomgen::Room&, std::size_t);
    std::size_t every;  // of the generated rooms; 0: none
  } ways[] = {
      {"compile endpoint", &CompileAnswersTest::compileEndpoint, 1},
      {"publish endpoint", &CompileAnswersTest::publishEndpoint, 3},
      {"roomimage compile", &CompileAnswersTest::roomImageCompile, 0},
  };
  for (const Way& way : ways) {
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      if (i >= fixedRooms && (way.every == 0 || (i - fixedRooms) % way.every != 0)) continue;
      SCOPED_TRACE(std::string(way.name) + ", room " + std::to_string(i) +
                   (i < fixedRooms ? "" : " (seed " + std::to_string(i - fixedRooms + 1) + ")"));
      (this->*way.check)(rooms[i], i);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
