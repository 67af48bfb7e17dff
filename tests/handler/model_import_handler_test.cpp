// The import handler's own parts called directly: the export's file name and headers, and
// the parse-error answer.

#include "internal/handler/model_import_handler.h"

#include <gtest/gtest.h>

#include "internal/handler/response.h"
#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/term_repository.h"
#include "internal/service/modelxml/errors.h"
#include "mock/temp_dir.h"

namespace {

namespace http = platform::http;
namespace bj = platform::json::bj;

// Each forbidden character becomes one underscore: the nine in the third case give nine, and the
// one before "Model-" makes ten. Spaces and dots stay, and an empty name is replaced by "model".
TEST(ExportFileName, ReplacesCharactersThatFileNamesCannotHold) {
  struct Case {
    std::string name, id, want;
  } cases[] = {
      {"温控器", "m1", "温控器_Model-m1.xml"},          {"A/B:C", "m2", "A_B_C_Model-m2.xml"},
      {R"("*/:<>?\|)", "m3", "__________Model-m3.xml"}, {"", "m4", "model_Model-m4.xml"},
      {"a b.c", "x/y", "a b.c_Model-x/y.xml"},  // the id is used as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handler::exportFileName(c.name, c.id), c.want);
  }
}

// A data directory with empty catalogues, ready before the stores read it.
struct EmptyDataDir : testutil::TempDir {
  EmptyDataDir() {
    testutil::writeFile(*this / "models.json", "[]");
    testutil::writeFile(*this / "terms.json", "[]");
  }
};

// The order of the members matters: dir writes the catalogues, the stores take its path, and the
// services and the handler are built on those above them. Destruction runs the other way, so the
// directory outlives the stores.
class ExportTest : public ::testing::Test {
 protected:
  // Stores a model under the given name and exports it by the id the store gave it. The store
  // lives as long as the test, so successive calls get m1, m2 and m3, which the expected file
  // names rely on.
  http::Response exportOf(const std::string& name) {
    domain::DeviceModel m;
    m.ModelName = std::vector<std::string>{name, ""};
    bj::object mode;
    mode["ExecludeMode"] = "x";
    // The single top key becomes the root element of the XML, and the object under it becomes the
    // child elements.
    m.ContentJSON = bj::object{{"ConfigConcitons", mode}};
    auto stored = models->Create(ctx, m);
    http::Request r;
    // No router runs here, so the path parameter is set by hand.
    r.params = {{"modelId", stored->ModelID}};
    http::Response w;
    h.Export(r, w);
    return w;
  }

  EmptyDataDir dir;
  std::shared_ptr<mock::ModelRepository> models =
      std::make_shared<mock::ModelRepository>(dir.path());
  service::TermService terms{std::make_shared<mock::TermRepository>(dir.path())};
  service::TranslateService translator{service::TranslateSettings{}};
  service::ModelImportService imports{models, terms, translator};
  handler::ModelImportHandler h{imports};
  platform::Context ctx;
};

TEST_F(ExportTest, AnswersTheBareDocumentAsANamedAttachment) {
  struct Case {
    std::string name, disposition;
  } cases[] = {
      {"温控器", R"(attachment; filename="温控器_Model-m1.xml")"},
      {"A/B:C", R"(attachment; filename="A_B_C_Model-m2.xml")"},
      {"line\r\nX-Evil: 1", R"(attachment; filename="line\r\nX-Evil_ 1_Model-m3.xml")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = exportOf(c.name);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.headers.get("Content-Type"), "application/xml; charset=utf-8");
    // The expected texts are raw strings, so \r and \n in them are a backslash and a letter. The
    // real line breaks in the third name must come out as these escapes within the one header
    // value, and its colon as an underscore.
    EXPECT_EQ(w.headers.get("Content-Disposition"), c.disposition);
    EXPECT_EQ(w.body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ConfigConcitons>\n"
              "  <ExecludeMode>x</ExecludeMode>\n</ConfigConcitons>\n");
  }
}

// The same serialize error changes its code once it is wrapped, because only the outermost error
// counts; the wrap's prefix then shows in the message. An empty path leaves out the "at" part, as
// "ParseError at /R" shows by contrast. The status is 400 for a store error too.
TEST(WriteParseError, SerializeErrorsOnlyWhileUnwrapped) {
  struct Case {
    const char* name;
    platform::Error err;
    std::string body;
  } cases[] = {
      {"serialize error", modelxml::serializeError("", "空树"),
       R"({"success":false,"code":"MODEL_SERIALIZE_FAILED","message":"SerializeError: 空树"})"},
      {"wrapped serialize error", modelxml::serializeError("", "空树").wrap("import"),
       R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"import: SerializeError: 空树"})"},
      {"parse error", modelxml::parseError("/R", "路径对应的节点不存在"),
       R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"ParseError at /R: 路径对应的节点不存在"})"},
      {"store error", platform::Error("model: <disk> full"),
       R"({"success":false,"code":"MODEL_PARSE_FAILED","message":"model: \u003cdisk\u003e full"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response w;
    handler::writeParseError(w, c.err);
    EXPECT_EQ(w.status, 400);
    EXPECT_EQ(w.body, c.body + "\n");
  }
}

}  // namespace
