// The catalogue handlers in front of stores whose every operation fails: each failure is
// answered with its endpoint's own status, code and message, and a body is decoded before
// the store is asked.

#include <gtest/gtest.h>

#include "internal/handler/alias_term_handler.h"
#include "internal/handler/block_type_handler.h"
#include "internal/handler/config_template_handler.h"
#include "internal/handler/device_template_handler.h"
#include "internal/handler/firmware_handler.h"
#include "internal/handler/loop_group_handler.h"
#include "internal/handler/system_log_handler.h"

namespace {

namespace http = platform::http;

// Drives seven catalogue handlers through service objects down to stores that fail, and checks the
// answer each endpoint gives. The fixture joins store, service and handler per catalogue; one
// table then lists endpoint, request body, expected status and expected body, and a single loop
// calls the endpoints and compares. The fake stores share this one error. Its text appears in none
// of the expected bodies, so a handler that passed store text on to the client would fail its row.
const platform::Error kDown("store down");

// Keeps no state, so rows cannot affect one another. Create and Update fail with the same error,
// yet the table wants 500 for the one and 404 for the other: the status comes from the endpoint
// that was called, not from the error.
struct BrokenAliases : repository::AliasTermRepository {
  platform::Result<std::vector<domain::AliasTerm>> List(const platform::Context&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::AliasTerm> Create(const platform::Context&,
                                             const domain::AliasTerm&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::AliasTerm> Update(const platform::Context&,
                                             const domain::AliasTerm&) override {
    return std::unexpected(kDown);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
};

// Groups follow the pattern of the aliases: a failed List or Create becomes 500, a failed Update
// or Delete becomes 404, although the error says nothing about a missing record.
struct BrokenGroups : repository::LoopGroupRepository {
  platform::Result<std::vector<domain::LoopGroup>> List(const platform::Context&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::LoopGroup> Create(const platform::Context&,
                                             const domain::LoopGroup&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::LoopGroup> Update(const platform::Context&,
                                             const domain::LoopGroup&) override {
    return std::unexpected(kDown);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
};

// Since the five operations here fail alike, a one-element import ends in BLOCK_TYPE_IMPORT_FAILED
// whichever of them the service picks. The empty import can succeed against this same store
// because it calls none of them.
struct BrokenBlockTypes : repository::BlockTypeRepository {
  platform::Result<std::vector<domain::BlockType>> List(const platform::Context&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::BlockType> Create(const platform::Context&,
                                             const domain::BlockType&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::BlockType> Update(const platform::Context&,
                                             const domain::BlockType&) override {
    return std::unexpected(kDown);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::BlockType> UpsertByCode(const platform::Context&,
                                                   const domain::BlockType&) override {
    return std::unexpected(kDown);
  }
};

// One template covers device and configuration templates, whose repositories declare the same
// operations and differ in their record type. Each override must match a virtual function of Base,
// so a changed signature in either interface stops this from compiling until the template follows.
// Record is declared again below because names from a base that depends on a template parameter
// are not found by plain lookup.
template <class Base>
struct BrokenTemplates : Base {
  using Record = typename Base::Record;
  platform::Result<std::vector<Record>> List(const platform::Context&) override {
    return std::unexpected(kDown);
  }
  platform::Result<std::vector<Record>> ListPending(const platform::Context&) override {
    return std::unexpected(kDown);
  }
  platform::Result<Record> Create(const platform::Context&, const Record&) override {
    return std::unexpected(kDown);
  }
  platform::Result<Record> Approve(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
  platform::Result<Record> Reject(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
};

struct BrokenLog : repository::SystemLogRepository {
  platform::Status Create(const platform::Context&, domain::SystemLogEntry&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::SystemLogPage> List(const platform::Context&,
                                               const domain::SystemLogQuery&) override {
    return std::unexpected(kDown);
  }
};

// Firmware is answered differently from the alias, group and block type rows: a failed SetValid or
// Delete is expected as 500, not as 404.
struct BrokenFirmware : repository::FirmwareRepository {
  platform::Result<std::vector<domain::Firmware>> List(const platform::Context&,
                                                       const domain::FirmwareFilter&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::Firmware> GetByID(const platform::Context&,
                                             const std::string&) override {
    return std::unexpected(kDown);
  }
  platform::Result<domain::Firmware> Create(const platform::Context&,
                                            const domain::Firmware&) override {
    return std::unexpected(kDown);
  }
  platform::Status SetValid(const platform::Context&, const std::string&, bool) override {
    return std::unexpected(kDown);
  }
  platform::Status Delete(const platform::Context&, const std::string&) override {
    return std::unexpected(kDown);
  }
};

// Joins the pieces by hand in the order the handlers write them. errorBody("A", "b") gives
// {"success":false,"code":"A","message":"b"} and a newline. Nothing is escaped, so a code or
// message with a quote or a backslash would need its escaped form passed in. The last piece is an
// ordinary literal because \n inside a raw string would stay two characters.
std::string errorBody(const std::string& code, const std::string& message) {
  return R"({"success":false,"code":")" + code + R"(","message":")" + message + "\"}\n";
}

// Members are built in the order they are declared and destroyed in reverse. The services come
// first because each handler is constructed from one; a handler moved above its service would be
// given an object that does not exist yet.
class CatalogueFailuresTest : public ::testing::Test {
 protected:
  service::AliasTermService aliasService{std::make_shared<BrokenAliases>()};
  service::LoopGroupService groupService{std::make_shared<BrokenGroups>()};
  service::BlockTypeService blockService{std::make_shared<BrokenBlockTypes>()};
  service::DeviceTemplateService deviceService{
      std::make_shared<BrokenTemplates<repository::DeviceTemplateRepository>>()};
  service::ConfigTemplateService configService{
      std::make_shared<BrokenTemplates<repository::ConfigTemplateRepository>>()};
  service::SystemLogService logService{std::make_shared<BrokenLog>()};
  service::FirmwareService firmwareService{std::make_shared<BrokenFirmware>()};

  handler::AliasTermHandler aliases{aliasService};
  handler::LoopGroupHandler groups{groupService};
  handler::BlockTypeHandler blocks{blockService};
  handler::DeviceTemplateHandler devices{deviceService};
  handler::ConfigTemplateHandler configs{configService};
  handler::SystemLogHandler logs{logService};
  handler::FirmwareHandler firmware{firmwareService};
};

// Most rows with a colon in their name send a body that cannot be decoded and want 400. Their
// valid neighbours send "{}" or similar, get past decoding and meet the failing store, so they
// want the store failure's answer. List, delete and approval rows send an empty body and still
// reach the store, which shows that these endpoints do not insist on one.
TEST_F(CatalogueFailuresTest, EveryFailureHasItsAnswer) {
  using Call = std::function<void(http::Request&, http::Response&)>;
  // Wraps a member function pointer into one callable type, so that endpoints of seven unrelated
  // classes fit into one table. The handler is captured by reference, so it must outlive the
  // table, and the pointer by value. As h is const, a handler method that loses its const no
  // longer compiles here.
  auto bind = [](const auto& h, auto method) -> Call {
    return [&h, method](http::Request& r, http::Response& w) { (h.*method)(r, w); };
  };
  // The firmware rows do not use this: their endpoints word the 400 message themselves, and create
  // and status differ from each other too.
  const std::string badBody = errorBody("BAD_REQUEST", "请求体格式错误");
  // Bodies are chosen to break decoding in different ways: "{" is cut short, {"typeRange":"1"} has
  // a string where none is accepted, {"code":1.5} a fraction, {"inputLoops":{}} an object and
  // {"name":["x"]} an array. For import, a lone object is refused, and so is a list with one badly
  // typed element. "null" for the group update decodes like "{}", so that row gets as far as 404.
  struct Case {
    const char* name;
    Call call;
    std::string body;
    int status;
    std::string want;
  } cases[] = {
      // alias terms
      {"alias list", bind(aliases, &handler::AliasTermHandler::List), "", 500,
       errorBody("ALIAS_LIST_FAILED", "查询标准映射名失败")},
      {"alias create: body", bind(aliases, &handler::AliasTermHandler::Create), "{", 400, badBody},
      {"alias create", bind(aliases, &handler::AliasTermHandler::Create), "{}", 500,
       errorBody("ALIAS_CREATE_FAILED", "创建标准映射名失败")},
      {"alias update: body", bind(aliases, &handler::AliasTermHandler::Update),
       R"({"typeRange":"1"})", 400, badBody},
      {"alias update", bind(aliases, &handler::AliasTermHandler::Update), "{}", 404,
       errorBody("ALIAS_NOT_FOUND", "标准映射名不存在")},
      {"alias delete", bind(aliases, &handler::AliasTermHandler::Delete), "", 404,
       errorBody("ALIAS_NOT_FOUND", "标准映射名不存在")},
      // loop groups
      {"group list", bind(groups, &handler::LoopGroupHandler::List), "", 500,
       errorBody("GROUP_LIST_FAILED", "查询回路分组失败")},
      {"group create: body", bind(groups, &handler::LoopGroupHandler::Create), "", 400, badBody},
      {"group create", bind(groups, &handler::LoopGroupHandler::Create), "{}", 500,
       errorBody("GROUP_CREATE_FAILED", "创建回路分组失败")},
      {"group update", bind(groups, &handler::LoopGroupHandler::Update), "null", 404,
       errorBody("GROUP_NOT_FOUND", "回路分组不存在")},
      {"group delete", bind(groups, &handler::LoopGroupHandler::Delete), "", 404,
       errorBody("GROUP_NOT_FOUND", "回路分组不存在")},
      // block types
      {"block list", bind(blocks, &handler::BlockTypeHandler::List), "", 500,
       errorBody("BLOCK_TYPE_LIST_FAILED", "查询功能板块类型失败")},
      {"block create: body", bind(blocks, &handler::BlockTypeHandler::Create), R"({"code":1.5})",
       400, badBody},
      {"block create", bind(blocks, &handler::BlockTypeHandler::Create), "{}", 500,
       errorBody("BLOCK_TYPE_CREATE_FAILED", "创建功能板块类型失败")},
      {"block update", bind(blocks, &handler::BlockTypeHandler::Update), "{}", 404,
       errorBody("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
      {"block delete", bind(blocks, &handler::BlockTypeHandler::Delete), "", 404,
       errorBody("BLOCK_TYPE_NOT_FOUND", "功能板块类型不存在")},
      {"block import: object", bind(blocks, &handler::BlockTypeHandler::Import), R"({"code":1})",
       400, badBody},
      {"block import: element type", bind(blocks, &handler::BlockTypeHandler::Import),
       R"([{"code":"1"}])", 400, badBody},
      {"block import", bind(blocks, &handler::BlockTypeHandler::Import), R"([{"code":1}])", 500,
       errorBody("BLOCK_TYPE_IMPORT_FAILED", "批量导入失败")},
      // An empty import asks the store nothing and succeeds.
      {"block import: empty", bind(blocks, &handler::BlockTypeHandler::Import), "[]", 200,
       "{\"success\":true,\"data\":{\"imported\":0}}\n"},
      // device templates
      {"device list", bind(devices, &handler::DeviceTemplateHandler::List), "", 500,
       errorBody("DEVICE_TEMPLATE_LIST_FAILED", "查询设备配置模版失败")},
      {"device create: body", bind(devices, &handler::DeviceTemplateHandler::Create),
       R"({"inputLoops":{}})", 400, badBody},
      {"device create", bind(devices, &handler::DeviceTemplateHandler::Create), "{}", 500,
       errorBody("DEVICE_TEMPLATE_CREATE_FAILED", "创建设备配置模版失败")},
      {"device delete", bind(devices, &handler::DeviceTemplateHandler::Delete), "", 404,
       errorBody("DEVICE_TEMPLATE_NOT_FOUND", "设备配置模版不存在")},
      {"device pending", bind(devices, &handler::DeviceTemplateHandler::ListPending), "", 500,
       errorBody("DEVICE_TEMPLATE_LIST_PENDING_FAILED", "查询待审核设备配置模版失败")},
      {"device approve", bind(devices, &handler::DeviceTemplateHandler::Approve), "", 404,
       errorBody("DEVICE_TEMPLATE_NOT_FOUND", "设备配置模版不存在")},
      {"device reject", bind(devices, &handler::DeviceTemplateHandler::Reject), "", 404,
       errorBody("DEVICE_TEMPLATE_NOT_FOUND", "设备配置模版不存在")},
      // configuration templates
      {"config list", bind(configs, &handler::ConfigTemplateHandler::List), "", 500,
       errorBody("CONFIG_TEMPLATE_LIST_FAILED", "查询配置模版失败")},
      {"config create: body", bind(configs, &handler::ConfigTemplateHandler::Create),
       R"({"name":["x"]})", 400, badBody},
      {"config create", bind(configs, &handler::ConfigTemplateHandler::Create), "{}", 500,
       errorBody("CONFIG_TEMPLATE_CREATE_FAILED", "创建配置模版失败")},
      {"config delete", bind(configs, &handler::ConfigTemplateHandler::Delete), "", 404,
       errorBody("CONFIG_TEMPLATE_NOT_FOUND", "配置模版不存在")},
      {"config pending", bind(configs, &handler::ConfigTemplateHandler::ListPending), "", 500,
       errorBody("CONFIG_TEMPLATE_LIST_PENDING_FAILED", "查询待审核配置模版失败")},
      {"config approve", bind(configs, &handler::ConfigTemplateHandler::Approve), "", 404,
       errorBody("CONFIG_TEMPLATE_NOT_FOUND", "配置模版不存在")},
      {"config reject", bind(configs, &handler::ConfigTemplateHandler::Reject), "", 404,
       errorBody("CONFIG_TEMPLATE_NOT_FOUND", "配置模版不存在")},
      // system log
      {"log append: body", bind(logs, &handler::SystemLogHandler::Append), R"({"details":1})", 400,
       badBody},
      {"log append", bind(logs, &handler::SystemLogHandler::Append), "{}", 500,
       errorBody("LOG_CREATE_FAILED", "写入日志失败")},
      {"log list", bind(logs, &handler::SystemLogHandler::List), "", 500,
       errorBody("LOG_LIST_FAILED", "查询日志失败")},
      // firmware
      {"firmware list", bind(firmware, &handler::FirmwareHandler::List), "", 500,
       errorBody("FIRMWARE_FETCH_FAILED", "获取固件列表失败")},
      {"firmware create: body", bind(firmware, &handler::FirmwareHandler::Create),
       R"({"fileSize":"1"})", 400, errorBody("BAD_REQUEST", "固件信息格式非法")},
      {"firmware create", bind(firmware, &handler::FirmwareHandler::Create), "{}", 500,
       errorBody("FIRMWARE_CREATE_FAILED", "上传固件失败")},
      {"firmware status: body", bind(firmware, &handler::FirmwareHandler::SetValid), "valid", 400,
       errorBody("BAD_REQUEST", "请求体非法")},
      {"firmware status: type", bind(firmware, &handler::FirmwareHandler::SetValid),
       R"({"isValid":"true"})", 400, errorBody("BAD_REQUEST", "请求体非法")},
      {"firmware status", bind(firmware, &handler::FirmwareHandler::SetValid),
       R"({"isValid":true})", 500, errorBody("FIRMWARE_UPDATE_FAILED", "更新固件状态失败")},
      {"firmware delete", bind(firmware, &handler::FirmwareHandler::Delete), "", 500,
       errorBody("FIRMWARE_DELETE_FAILED", "删除固件失败")},
  };
  // Expectations do not stop the loop, so one run reports each row that differs.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request and response per row keep one call's leftovers out of the next; handlers
    // take both by non-const reference and may change them.
    http::Request r;
    r.body = c.body;
    // Both parameter names are set for each row, so the table needs no column for them. The values
    // do not matter because the stores fail without looking at their arguments.
    r.params = {{"id", "x1"}, {"firmwareId", "fw1"}};
    http::Response w;
    c.call(r, w);
    EXPECT_EQ(w.status, c.status);
    // The comparison is exact, down to key order and the closing newline, so a new field in the
    // envelope breaks the rows.
    EXPECT_EQ(w.body, c.want);
  }
}

}  // namespace
