// The roomimage program: its three commands, their output and exit statuses.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <memory>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "internal/image/frames.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/service/room_compile.h"
#include "tests/mock/temp_dir.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the content is written out before
// a following run() opens the file. Earlier content is replaced.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

struct Outcome {
  // The exit status, or -1 when the command did not exit normally; -1 equals none of the statuses
  // expected here.
  int status;
  std::string out;
  std::string err;
};

class RoomImageCli : public ::testing::Test {
 protected:
  // Runs roomimage with `args` (shell words) from the source tree.
  Outcome run(const std::string& args) {
    const std::string out = dir_ / "stdout", err = dir_ / "stderr";
    int raw = std::system(
        (std::string(ROOMIMAGE_BINARY) + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
  }
  std::string path(const std::string& name) { return dir_ / name; }

  // The test framework builds a new fixture for each test, so a test has to create the images it
  // reads, even when another test writes the same name.
  testutil::TempDir dir_;
};

// Relative paths: they resolve only when the tests are started at the root of the source tree.
constexpr const char* kConfig = "pkg/mocks/config.json";
constexpr const char* kModels = "pkg/mocks/models.json";
// A fixed time keeps the images reproducible. The image shows the local time of the given offset,
// 08:09:10, not 00:09:10 UTC.
constexpr const char* kAt = "2025-03-07T08:09:10+08:00";
constexpr const char* kContext =
    R"({"author":"张三","toolVersion":"2.4.1","hotelName":"海景酒店","hotelCode":1001,)"
    R"("roomTypeName":"大床房","mcuName":"STM32","execModeCodes":{"睡眠":99}})";

// Compares three results: two runs of the program with each other, the program with the service
// called directly, and the hex in the answer with the binary file written by -o.
TEST_F(RoomImageCli, CompileIsTheEndpointsCompileAndReproducible) {
  writeFile(path("context.json"), kContext);
  const std::string args = std::string("compile ") + kConfig + " --context " +
                           path("context.json") + " --models " + kModels + " --at " + kAt;
  Outcome first = run(args + " -o " + path("a.bin"));
  Outcome second = run(args + " -o " + path("b.bin"));
  ASSERT_EQ(first.status, 0) << first.err;
  // The two runs differ in their -o path alone, so equal output also means that the path does not
  // appear in the answer.
  EXPECT_EQ(first.out, second.out);
  const std::string image = readFile(path("a.bin"));
  EXPECT_EQ(image, readFile(path("b.bin")));

  // The answer is the one the service gives for the same files, time and models (the
  // development store reading the same models file).
  domain::ConfigData config;
  ASSERT_TRUE(platform::json::decodeBody(readFile(kConfig), config));
  domain::CompileContext context;
  ASSERT_TRUE(platform::json::decodeBody(kContext, context));
  mock::ModelRepository models("pkg/mocks");
  // Uses the same inputs as args above. A change to the files, context or time on one side has to
  // be made on the other too, or the answers differ.
  const compile::Image compiled = service::compileRoom(
      platform::Context(), models, std::make_shared<const domain::ConfigData>(config), context,
      *platform::parseRFC3339(kAt));
  const domain::CompileResult result = compile::MakeResult(compiled);
  std::string answer;
  domain::appendJson(answer, result);
  // The program ends the answer with one line feed, which appendJson does not write.
  EXPECT_EQ(first.out, answer + "\n");
  EXPECT_EQ(image::imageBytes(result.DatHex), image);
  EXPECT_TRUE(image::inspect(image).sound());
}

// The same image is read in three forms, and the reports must be equal to the character, so a
// report must not mention the file name or the form of its input.
TEST_F(RoomImageCli, InspectReadsBinaryHexTextAndStandardInput) {
  ASSERT_EQ(run(std::string("compile ") + kConfig + " --at " + kAt + " -o " + path("a.bin") +
                " >/dev/null")
                .status,
            0);
  Outcome binary = run("inspect " + path("a.bin"));
  ASSERT_EQ(binary.status, 0) << binary.err;
  EXPECT_NE(binary.out.find(": sound\n"), std::string::npos);
  EXPECT_NE(binary.out.find("  releaseDate: 2025-03-07 08:09:10\n"), std::string::npos);

  // The compile answer's datHex, as a file and on standard input.
  Outcome answer = run(std::string("compile ") + kConfig + " --at " + kAt);
  auto doc = platform::json::parse(answer.out);
  ASSERT_TRUE(doc.has_value());
  // The added line feed checks that white space around the digits does not stop the detection of
  // hex text.
  writeFile(path("a.hex"), std::string(doc->at("datHex").as_string()) + "\n");
  EXPECT_EQ(run("inspect " + path("a.hex")).out, binary.out);
  EXPECT_EQ(run("inspect - <" + path("a.hex")).out, binary.out);

  Outcome json = run("inspect --json " + path("a.bin"));
  ASSERT_EQ(json.status, 0);
  auto report = platform::json::parse(json.out);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->at("sound"), true);
  EXPECT_EQ(report->at("frames").at(0).at("fields").at("releaseDate"), "2025-03-07 08:09:10");
}

// Status 0 means success, 1 that faults or differences were found, 2 that the arguments or inputs
// could not be used. A damaged image still counts as readable, so comparing it gives 1 and not 2.
TEST_F(RoomImageCli, ExitStatuses) {
  ASSERT_EQ(run(std::string("compile ") + kConfig + " --at " + kAt + " -o " + path("a.bin") +
                " >/dev/null")
                .status,
            0);
  std::string damaged = readFile(path("a.bin"));
  // Byte 20 lies in the author text of frame 1: 10 header bytes, the type byte, then author from
  // 11 to 42. Flipping one bit there breaks the CRC, reported at offset 4 where it is stored, and
  // makes author the field that diff names.
  damaged[20] ^= 1;
  writeFile(path("damaged.bin"), damaged);
  // Valid JSON in which devices is a number instead of a list, so decoding fails and not parsing.
  writeFile(path("bad.json"), "{\"devices\": 3}");
  writeFile(path("empty.bin"), "");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string inOut;  // a part of standard output, when not empty
  } cases[] = {
      {"damaged image", "inspect " + path("damaged.bin"), 1, "faults: 1\n  frame 1, offset 4: CRC"},
      {"equal images", "diff " + path("a.bin") + " " + path("a.bin"), 0, ""},
      {"different images", "diff " + path("a.bin") + " " + path("damaged.bin"), 1,
       "1\tconfigInfo\tauthor\t"},
      {"missing file", "inspect " + path("none.bin"), 2, ""},
      {"empty file", "inspect " + path("empty.bin"), 2, ""},
      {"diff with an empty file", "diff " + path("a.bin") + " " + path("empty.bin"), 2, ""},
      {"standard input twice", "diff - - <" + path("a.bin"), 2, ""},
      {"no command", "", 2, ""},
      {"unknown command", "show x", 2, ""},
      {"diff of one image", "diff " + path("a.bin"), 2, ""},
      {"configuration of the wrong shape", "compile " + path("bad.json"), 2, ""},
      {"time that is not RFC 3339", std::string("compile ") + kConfig + " --at yesterday", 2, ""},
      {"option without its value", std::string("compile ") + kConfig + " --models", 2, ""},
      {"version", "--version", 0, std::string("roomimage ") + PROJECT_VERSION + "\n"},
      {"version with an argument", "--version x", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty inOut means that the output is not checked for this case, not that it must be
    // empty.
    if (!c.inOut.empty()) {
      EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    }
  }
}

}  // namespace
