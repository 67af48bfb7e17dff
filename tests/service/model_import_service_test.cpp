// The model import over the development stores and a stand-in translation API: prepare,
// match with and without translation, publish with the name and remark terms, and export.

#include "internal/service/model_import_service.h"

#include <gtest/gtest.h>

#include "internal/repository/mock/model_repository.h"
#include "internal/repository/mock/term_repository.h"
#include "internal/service/modelxml/errors.h"
#include "mock/temp_dir.h"
#include "service/fake_translator.h"
#include "service/model_fixture.h"

namespace {

using domain::Term;
using testutil::FakeTranslator;
using testutil::kHostModelXML;

// Defaulted equality lets a whole list of path and anchor pairs be compared in one expectation.
struct Mapping {
  std::string path, anchor;
  bool operator==(const Mapping&) const = default;
};
// Keeps the order of the result, so comparing the returned vector also checks the order in which
// Match reports the fields.
std::vector<Mapping> mappingsOf(const service::ImportMatchResult& r) {
  std::vector<Mapping> out;
  for (const auto& m : r.Mappings) out.push_back({m.Path, m.Anchor});
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The stores and services are null until a test calls open(). The import service is built from the
// term service and the translator, which are declared before it and so are destroyed after it.
class ImportTest : public ::testing::Test {
 protected:
  // Stores over a fresh data directory holding `terms`; translation through the stand-in
  // when `translate`, else no provider.
  void open(const std::string& terms = "[]", bool translate = true) {
    // Both JSON files are in place before a repository is opened on the directory, so the seeded
    // terms are what the store starts from. A second call to open() replaces the directory, the
    // stores and the services, but `fake` stays the same object along with whatever answer was
    // scripted on it.
    dir = std::make_unique<testutil::TempDir>();
    testutil::writeFile(*dir / "terms.json", terms);
    testutil::writeFile(*dir / "models.json", "[]");
    termStore = std::make_shared<mock::TermRepository>(dir->path());
    modelStore = std::make_shared<mock::ModelRepository>(dir->path());
    termService = std::make_unique<service::TermService>(termStore);
    service::TranslateSettings s;
    // Without this block the settings keep their defaults, which the service reports as no
    // provider configured.
    if (translate) {
      s.Provider = "baidu";
      s.AppID = FakeTranslator::kAppID;
      s.Secret = FakeTranslator::kSecret;
      s.BaseURL = fake.baseURL();
    }
    translator = std::make_unique<service::TranslateService>(s);
    imports = std::make_unique<service::ModelImportService>(modelStore, *termService, *translator);
  }
  // Looks only in the "model" domain. The result has two layers, a possible error around a
  // possible term, and both are checked before the dereference. A miss records a failure and
  // returns an empty Term, because the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  Term termOf(const std::string& zh) {
    auto t = termStore->MatchByZhCN(ctx, zh, "model");
    EXPECT_TRUE(t && *t) << zh;
    return t && *t ? **t : Term{};
  }

  FakeTranslator fake;
  std::unique_ptr<testutil::TempDir> dir;
  std::shared_ptr<mock::TermRepository> termStore;
  std::shared_ptr<mock::ModelRepository> modelStore;
  std::unique_ptr<service::TermService> termService;
  std::unique_ptr<service::TranslateService> translator;
  std::unique_ptr<service::ModelImportService> imports;
  platform::Context ctx;
};

TEST_F(ImportTest, PrepareReportsTypeMetadataAndEveryTextField) {
  open();
  auto p = imports->Prepare(kHostModelXML);
  ASSERT_TRUE(p) << p.error().message();
  // The exact text pins several rules at once. Padding around DEV_NAME is trimmed, and values
  // without Chinese such as RS485 and base.xml are not listed. "[按键,i18n_7]" is split into its
  // text and its anchor. An index appears only where siblings share a tag, so the classes are
  // DeviceClass[0] to DeviceClass[2] while the single Event has none.
  EXPECT_EQ(
      *platform::json::toText(toJson(*p)),
      R"({"modelType":"host","meta":{"brand":"湖畔智能","interface":"RS485","modelType":"host",)"
      R"("name":"客控主机","protocol":""},"textFields":[)"
      R"({"path":"/DeviceModeInfo/Description/DEV_NAME","value":"客控主机","existingAnchor":"","category":"description"},)"
      R"({"path":"/DeviceModeInfo/Description/DEV_BRAND","value":"湖畔智能","existingAnchor":"","category":"description"},)"
      R"({"path":"/DeviceModeInfo/DeviceObjectNodes/DeviceClass[0]/@Desc","value":"继电器回路","existingAnchor":"","category":"node"},)"
      R"({"path":"/DeviceModeInfo/DeviceObjectNodes/DeviceClass[1]/@Desc","value":"调光回路","existingAnchor":"","category":"node"},)"
      R"({"path":"/DeviceModeInfo/DeviceObjectNodes/DeviceClass[2]/@Desc","value":"按键","existingAnchor":"i18n_7","category":"node"},)"
      R"({"path":"/DeviceModeInfo/Events/Event/@Name","value":"继电器回路","existingAnchor":"","category":"event"}],)"
      R"("fieldCount":6})");
  auto plain = imports->Prepare(testutil::kPlainBaseClassXML);
  ASSERT_TRUE(plain);
  // No fields must still serialize as an empty array, not as null.
  EXPECT_EQ(*platform::json::toText(platform::json::toValue(plain->TextFields)), "[]");
  EXPECT_EQ(plain->FieldCount, 0);

  // The root element is never closed, so parsing fails before a model type can be looked for.
  auto bad = imports->Prepare("<DeviceModeInfo>");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(contains(bad.error().message(), "ParseError: XML解析失败: "))
      << bad.error().message();
}

TEST_F(ImportTest, MatchCreatesOneTermPerTextTranslatesOnceAndAnchorsEveryField) {
  // The three seeded terms cover different starting points: one has English, one is in the right
  // domain but lacks English, and one has a wanted text but belongs to "ui". The last must not be
  // matched, so 调光回路 gets a new term in "model".
  open(
      R"([{"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"湖畔智能","enUs":"Lakeside",)"
      R"("reviewed":true,"createdAt":"","updatedAt":""},)"
      R"({"termId":"t2","anchor":"i18n_102","domain":"model","zhCn":"继电器回路",)"
      R"("reviewed":false,"createdAt":"","updatedAt":""},)"
      R"({"termId":"t3","anchor":"i18n_103","domain":"ui","zhCn":"调光回路","enUs":"UI dimmer",)"
      R"("reviewed":false,"createdAt":"","updatedAt":""}])");
  fake.learn("继电器回路", "Relay loop");
  auto r = imports->Match(ctx, kHostModelXML);
  ASSERT_TRUE(r) << r.error().message();

  // One batch, in order of first appearance, without the text that has English.
  EXPECT_EQ(fake.queries(), std::vector<std::string>{"客控主机\n继电器回路\n调光回路"});
  // The counts are per distinct text, not per field. 湖畔智能 and 继电器回路 are matched, 客控主机 and 调光回路 are
  // created, which makes four texts for five mapped fields.
  EXPECT_EQ(r->Matched, 2);
  EXPECT_EQ(r->Created, 2);
  // New anchors continue after the highest one in the store, even though i18n_103 belongs to the
  // other domain, and are handed out in order of appearance: 104 for the name, 105 for the dimmer.
  // Both relay fields share i18n_102. The key class is missing here because it already had an
  // anchor.
  EXPECT_EQ(mappingsOf(*r),
            (std::vector<Mapping>{
                {"/DeviceModeInfo/Description/DEV_NAME", "i18n_104"},
                {"/DeviceModeInfo/Description/DEV_BRAND", "i18n_101"},
                {"/DeviceModeInfo/DeviceObjectNodes/DeviceClass[0]/@Desc", "i18n_102"},
                {"/DeviceModeInfo/DeviceObjectNodes/DeviceClass[1]/@Desc", "i18n_105"},
                {"/DeviceModeInfo/Events/Event/@Name", "i18n_102"},
            }));
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  // The declaration is written anew, with the encoding in lower case.
  EXPECT_EQ(r->XML.rfind(R"(<?xml version="1.0" encoding="utf-8"?>)"
                         "\n<DeviceModeInfo>\n",
                         0),
            0u)
      << r->XML;
  // Five fields gain an anchor in the form [text,anchor], and the key class keeps the one it came
  // with.
  for (const char* anchored :
       {"<DEV_NAME>[客控主机,i18n_104]</DEV_NAME>", "<DEV_BRAND>[湖畔智能,i18n_101]</DEV_BRAND>",
        R"(Desc="[继电器回路,i18n_102]")", R"(Desc="[调光回路,i18n_105]")",
        R"(Desc="[按键,i18n_7]")", R"(Name="[继电器回路,i18n_102]")"})
    EXPECT_TRUE(contains(r->XML, anchored)) << anchored << "\n" << r->XML;
  // XML comments do not survive the rewrite.
  EXPECT_FALSE(contains(r->XML, "exported by"));

  // The matched term without English is filled in as well as the new ones. Its text was taught to
  // the fake, while 客控主机 was not and comes back with the default "EN:" prefix.
  Term relay = termOf("继电器回路");
  EXPECT_EQ(relay.EnUS, "Relay loop");
  EXPECT_EQ(relay.TranslateStatus, "auto_translated");
  Term host = termOf("客控主机");
  EXPECT_EQ(host.EnUS, "EN:客控主机");
  EXPECT_EQ(host.TranslateStatus, "auto_translated");
  EXPECT_EQ(host.Source, "manual");
  EXPECT_EQ(termOf("湖畔智能").EnUS, "Lakeside");
  // A text shared by two fields has its English written once.
  EXPECT_EQ(testutil::readFile(*dir / "terms_sync.json"), R"({"model":3})");
}

TEST_F(ImportTest, MatchWithoutTranslationStillAnchorsEverything) {
  // Both cases must end in the same state, with only the logged reason differing: one has no
  // provider at all, the other gets an API error with status 500.
  struct Case {
    const char* name;
    bool provider;
    int status;
    std::string body;
    std::string warning;
  } cases[] = {
      {"no provider", false, 0, "",
       "[WARN] modelimport: batch translate failed, en_us left empty: translate: no provider "
       "configured"},
      {"provider fails", true, 500, R"({"error_code":"52001","error_msg":"TIMEOUT"})",
       "[WARN] modelimport: batch translate failed, en_us left empty: baidu translate: 52001 "
       "TIMEOUT\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopening gives the case an empty term store, so the second one again creates four terms
    // instead of matching those of the first.
    open("[]", c.provider);
    if (c.provider) fake.respondWith(c.status, c.body);
    testing::internal::CaptureStderr();
    auto r = imports->Match(ctx, kHostModelXML);
    // The capture is ended before the assertion below, which may leave the test early. A capture
    // left running would make the next CaptureStderr abort.
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(contains(log, c.warning)) << log;
    // Four distinct texts are created but five fields are mapped, since the relay text occurs
    // twice.
    EXPECT_EQ(r->Created, 4);
    EXPECT_EQ(r->Mappings.size(), 5u);
    for (const auto& m : r->Mappings) EXPECT_FALSE(m.Anchor.empty()) << m.Path;
    EXPECT_EQ(termOf("客控主机").EnUS, "");
    // The status stays "pending", which tells an untranslated term from one that was translated
    // automatically.
    EXPECT_EQ(termOf("客控主机").TranslateStatus, "pending");
  }
}

TEST_F(ImportTest, MatchOfAFileWithoutChineseAsksNothing) {
  open();
  auto r = imports->Match(ctx, testutil::kPlainBaseClassXML);
  ASSERT_TRUE(r);
  EXPECT_EQ(
      *platform::json::toText(toJson(*r)),
      R"({"xml":"\u003c?xml version=\"1.0\" encoding=\"utf-8\"?\u003e\n\u003cDeviceObjects\u003e\n)"
      R"(  \u003cDeviceClass Desc=\"Relay\" /\u003e\n  \u003cDeviceClass Desc=\"Dimmer\" /\u003e\n)"
      R"(\u003c/DeviceObjects\u003e\n","mappings":[],"matched":0,"created":0})");
  EXPECT_TRUE(fake.seen().empty());
}

TEST_F(ImportTest, MatchWhoseTextsAllHaveEnglishSendsNothing) {
  open();
  // Match survives a failing provider, so this answer alone would not fail the test. The check
  // that decides is the empty request list at the end.
  fake.respondWith(500, "must not be asked");
  for (const char* zh : {"客控主机", "湖畔智能", "继电器回路", "调光回路"}) {
    Term t;
    t.Domain = "model";
    t.ZhCN = zh;
    t.EnUS = "x";
    ASSERT_TRUE(termStore->Create(ctx, t));
  }
  auto r = imports->Match(ctx, kHostModelXML);
  ASSERT_TRUE(r) << r.error().message();
  // These are the four distinct unanchored texts of the fixture, now all found in the store.
  EXPECT_EQ(r->Matched, 4);
  EXPECT_EQ(r->Created, 0);
  EXPECT_TRUE(fake.seen().empty());
}

TEST_F(ImportTest, MatchFailsOnUnreadableFiles) {
  open();
  // The closing tags are crossed, so the input is not well formed. The error is checked by kind as
  // well as by text, because callers can tell parse errors apart by kind.
  auto r = imports->Match(ctx, "<a><b></a>");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().isKind(&modelxml::parseErrorKind));
  EXPECT_TRUE(contains(r.error().message(), "XML解析失败")) << r.error().message();
}

TEST_F(ImportTest, PublishStoresAnActiveModelWithNameAndRemarkTerms) {
  open(R"([{"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"客控主机","enUs":"Host",)"
       R"("reviewed":true,"createdAt":"","updatedAt":""}])");
  // Publishing starts from the anchored XML that Match returns, as an import normally would.
  auto matched = imports->Match(ctx, kHostModelXML);
  ASSERT_TRUE(matched);
  // Match itself asks for translations, so only a change from this count can be blamed on Publish.
  const std::size_t asked = fake.seen().size();

  service::ImportPublishRequest req;
  req.XML = matched->XML;
  req.ModelNameEn = "Host";  // what the term already says: no update
  req.Remark = "  八路继电器 ";
  req.RemarkEn = "Eight relays";
  req.Version = 7;
  req.GroupID = "mg1";
  // Taken before publishing as the baseline: the value of 4 at the end then shows that Publish
  // moved the counter by exactly one.
  EXPECT_EQ(testutil::readFile(*dir / "terms_sync.json"), R"({"model":3})");
  auto m = imports->Publish(ctx, req);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->ModelName, (std::vector<std::string>{"客控主机", "i18n_101"}));
  // The lookup uses the trimmed text, so it also shows that the spaces around the request's remark
  // were not stored.
  Term remark = termOf("八路继电器");
  EXPECT_EQ(m->Remark, (std::vector<std::string>{"八路继电器", remark.Anchor}));
  EXPECT_EQ(remark.EnUS, "Eight relays");
  EXPECT_EQ(remark.TranslateStatus, "manual");
  EXPECT_EQ(fake.seen().size(), asked);  // English given: nothing translated
  EXPECT_EQ(m->ModelType, "host");
  EXPECT_EQ(m->Status, "active");
  EXPECT_EQ(m->Version, 7);
  EXPECT_EQ(m->GroupID, "mg1");
  // The conditions must be present and empty, which differs from being absent.
  ASSERT_TRUE(m->UsageConditions);
  EXPECT_TRUE(m->UsageConditions->empty());
  ASSERT_TRUE(m->ContentJSON);
  const auto& desc = m->ContentJSON->at("DeviceModeInfo").at("Description");
  // In the stored JSON an anchored text becomes a pair of text and anchor, while a value without
  // an anchor stays a plain string.
  EXPECT_EQ(desc.at("DEV_NAME"), (platform::json::bj::array{"客控主机", "i18n_101"}));
  EXPECT_EQ(desc.at("DEV_INTERFACE"), "RS485");
  // One more update, for the remark's new term; the name's English was already right.
  EXPECT_EQ(testutil::readFile(*dir / "terms_sync.json"), R"({"model":4})");
  EXPECT_EQ(modelStore->GetByID(ctx, m->ModelID)->ModelID, m->ModelID);
}

TEST_F(ImportTest, PublishNamesAndTranslatesByTheRules) {
  open(R"([{"termId":"t1","anchor":"i18n_101","domain":"model","zhCn":"客控主机","enUs":"Host",)"
       R"("reviewed":true,"createdAt":"","updatedAt":""}])");
  // Together the cases show where the name comes from: the request if it gives one, else DEV_NAME,
  // else the Desc of the first class. English from the request replaces even that of a reviewed
  // term, as "Host" becomes "Room host"; without it, a term lacking English is translated. The XML
  // here has not been through Match, so Publish finds or creates the name's term itself.
  struct Case {
    const char* name;
    std::string xml, modelName, modelNameEn;
    std::string wantName;
    std::string wantEnglish, wantStatus;
  } cases[] = {
      {"the file's name, English replaced by hand", kHostModelXML, "", "Room host", "客控主机",
       "Room host", "manual"},
      {"the request's name, translated", kHostModelXML, " 主机二号 ", "", "主机二号", "EN:主机二号",
       "auto_translated"},
      {"a base class takes its first class's Desc",
       R"(<DeviceObjects><DeviceClass Desc="开关类"/><DeviceClass Desc="调光类"/></DeviceObjects>)",
       "", "", "开关类", "EN:开关类", "auto_translated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service::ImportPublishRequest req;
    req.XML = c.xml;
    req.ModelName = c.modelName;
    req.ModelNameEn = c.modelNameEn;
    auto m = imports->Publish(ctx, req);
    ASSERT_TRUE(m) << m.error().message();
    Term t = termOf(c.wantName);
    EXPECT_EQ(m->ModelName, (std::vector<std::string>{c.wantName, t.Anchor}));
    // A blank remark is stored as a pair of empty strings, not as an empty list, and gets no
    // anchor.
    EXPECT_EQ(m->Remark, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(t.EnUS, c.wantEnglish);
    EXPECT_EQ(t.TranslateStatus, c.wantStatus);
  }
}

TEST_F(ImportTest, PublishGoesOnWhenTranslationFails) {
  open("[]", false);
  service::ImportPublishRequest req;
  req.XML = kHostModelXML;
  // The quotes in the name check that the warning escapes them inside its own quotes.
  req.ModelName = "新\"主机\"";
  testing::internal::CaptureStderr();
  auto m = imports->Publish(ctx, req);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(contains(
      log,
      R"([WARN] modelimport: translate "新\"主机\"" failed, en_us left empty: translate: no provider configured)"))
      << log;
  Term t = termOf("新\"主机\"");
  // The name still gets its term and anchor; only the English is left empty.
  EXPECT_EQ(m->ModelName->at(1), t.Anchor);
  EXPECT_EQ(t.EnUS, "");

  // This is well-formed XML, but its root belongs to no known model type. That is fatal, unlike
  // the failed translation above.
  req.XML = "<Unknown/>";
  auto bad = imports->Publish(ctx, req);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "ParseError: 无法识别模型类型，根元素非法");
}

TEST_F(ImportTest, SerializeWritesTheStoredModelBackAsXML) {
  open();
  auto matched = imports->Match(ctx, kHostModelXML);
  ASSERT_TRUE(matched);
  service::ImportPublishRequest req;
  req.XML = matched->XML;
  auto m = imports->Publish(ctx, req);
  ASSERT_TRUE(m);
  auto out = imports->Serialize(ctx, m->ModelID);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->Name, "客控主机");
  const std::string xml = out->XML.text();
  // The length announced with the export must equal the bytes it produces.
  EXPECT_EQ(xml.size(), out->XML.Length);
  for (const char* part : {"<DEV_NAME>[客控主机,i18n_101]</DEV_NAME>", R"(Desc="[按键,i18n_7]")",
                           "<DEV_INTERFACE>RS485</DEV_INTERFACE>"})
    EXPECT_TRUE(contains(xml, part)) << part << "\n" << xml;
  // The export reads back as the same model.
  auto again = imports->Prepare(xml);
  ASSERT_TRUE(again) << again.error().message();
  // Anchored fields still count as text fields, so the total is the 6 of the original file.
  EXPECT_EQ(again->FieldCount, 6);

  EXPECT_FALSE(imports->Serialize(ctx, "m404"));
  // The store accepts a default model, but there is no content to write as XML, so the failure
  // comes from the serializer and not from the lookup as it does for "m404".
  domain::DeviceModel empty;
  auto stored = modelStore->Create(ctx, empty);
  auto unwritable = imports->Serialize(ctx, stored->ModelID);
  ASSERT_FALSE(unwritable);
  EXPECT_TRUE(unwritable.error().isKind(&modelxml::serializeErrorKind));
}

}  // namespace
