/*
 * Assembles the server's HTTP interface from the configuration and the repositories. One object
 * holds the services and handlers; a list of registrations binds methods and patterns to them,
 * wraps each handler in the guard it needs and records the route for listings and metrics. A
 * request passes the CORS layer, the log, the metrics and the mux before it meets its guard and
 * handler. Route handlers refer to the shared object without owning it, so the outermost handler
 * keeps it alive. The same registration can run on empty repositories just to list the routes.
 */
#include "internal/router/router.h"
#include <chrono>
#include <memory>
#include <string_view>
#include "internal/handler/alias_term_handler.h"
#include "internal/handler/block_type_handler.h"
#include "internal/handler/captcha_handler.h"
#include "internal/handler/config_template_handler.h"
#include "internal/handler/device_template_handler.h"
#include "internal/handler/firmware_handler.h"
#include "internal/handler/host_config_handler.h"
#include "internal/handler/hotel_handler.h"
#include "internal/handler/login_handler.h"
#include "internal/handler/loop_group_handler.h"
#include "internal/handler/me_handler.h"
#include "internal/handler/metrics_handler.h"
#include "internal/handler/model_group_handler.h"
#include "internal/handler/model_handler.h"
#include "internal/handler/model_import_handler.h"
#include "internal/handler/openapi_handler.h"
#include "internal/handler/ready_handler.h"
#include "internal/handler/response.h"
#include "internal/handler/system_log_handler.h"
#include "internal/handler/term_handler.h"
#include "internal/platform/clock.h"
#include "internal/router/guards.h"
#include "internal/router/metrics_layer.h"
#include "internal/router/middleware.h"
#include "internal/router/mux.h"
#include "internal/service/alias_term_service.h"
#include "internal/service/auth_service.h"
#include "internal/service/block_type_service.h"
#include "internal/service/captcha_service.h"
#include "internal/service/firmware_service.h"
#include "internal/service/host_config_service.h"
#include "internal/service/hotel_service.h"
#include "internal/service/login_throttle.h"
#include "internal/service/loop_group_service.h"
#include "internal/service/model_group_service.h"
#include "internal/service/model_import_service.h"
#include "internal/service/model_service.h"
#include "internal/service/readiness_service.h"
#include "internal/service/session_service.h"
#include "internal/service/system_log_service.h"
#include "internal/service/template_service.h"
#include "internal/service/term_service.h"
#include "internal/service/translate_service.h"

namespace router {

namespace http = platform::http;

namespace {

// Most pairs of user name and client address whose failed logins are counted at once (a few
// megabytes).
constexpr std::size_t kLoginThrottlePairs = 10000;

// Everything the routes hold: built once, shared by every request, never changed.
struct App {
  // Members are built in the order they are declared below, not in the order of this list, so a
  // service must be declared above whatever is given it. The parameters are called `c` and `r` so
  // that `cfg` means the member: the login handler receives the app's own copy of the
  // configuration, which lives as long as the app, and not the caller's object.
  App(const config::Config& c, const repository::Repository& r)
      : cfg(c),
        repo(r),
        sessions(c.SessionSecret, std::chrono::hours(c.SessionTTLHours)),
        captchaService(r.Captcha, platform::durationFromMillis(c.AuthCaptchaTTLMS)),
        loginThrottle(std::make_shared<service::LoginThrottle>(service::LoginThrottle::Settings{
            c.AuthLoginMaxFailures, platform::durationFromMillis(c.AuthLoginFailureWindowMS),
            kLoginThrottlePairs, c.AuthLoginMaxClientFailures})),
        authService(r.Auth, r.Captcha, platform::Time::now, loginThrottle, c.SessionSecret),
        hotelService(r.Hotel),
        modelService(r.Model),
        aliasTermService(r.AliasTerm),
        blockTypeService(r.BlockType),
        loopGroupService(r.LoopGroup),
        deviceTemplateService(r.DeviceTemplate),
        configTemplateService(r.ConfigTemplate),
        systemLogService(r.SystemLog),
        firmwareService(r.Firmware),
        modelGroupService(r.ModelGroup),
        readinessService(r.Readiness),
        hostConfigService(r.HostConfig, r.Model),
        termService(r.Term),
        translateService(service::translateSettings(c)),
        modelImportService(r.Model, termService, translateService,
                           static_cast<std::size_t>(c.MaxBodyBytes)),
        captcha(captchaService),
        login(authService, cfg, sessions),
        hotels(hotelService),
        models(modelService),
        modelGroups(modelGroupService),
        modelImports(modelImportService),
        terms(termService, translateService),
        aliasTerms(aliasTermService),
        blockTypes(blockTypeService),
        loopGroups(loopGroupService),
        deviceTemplates(deviceTemplateService),
        configTemplates(configTemplateService),
        systemLogs(systemLogService),
        firmware(firmwareService),
        hostConfigs(hostConfigService),
        ready(readinessService) {}

  // The guards hold references to this copy, so the caller's configuration may go away after
  // construction, but the App may not while its routes are in use.
  config::Config cfg;
  repository::Repository repo;
  // The login handler and the route guards share this one object, so sessions are issued and
  // checked with the same secret and lifetime.
  service::SessionService sessions;
  service::CaptchaService captchaService;
  // Declared above authService because that service is handed this pointer while the App is being
  // built.
  std::shared_ptr<service::LoginThrottle> loginThrottle;
  service::AuthService authService;
  service::HotelService hotelService;
  service::ModelService modelService;
  service::AliasTermService aliasTermService;
  service::BlockTypeService blockTypeService;
  service::LoopGroupService loopGroupService;
  service::DeviceTemplateService deviceTemplateService;
  service::ConfigTemplateService configTemplateService;
  service::SystemLogService systemLogService;
  service::FirmwareService firmwareService;
  service::ModelGroupService modelGroupService;
  service::ReadinessService readinessService;
  service::HostConfigService hostConfigService;
  // Both the term handler and the model import work through this instance. A store of one process
  // relies on the term service to keep concurrent creations of one text apart, which two separate
  // instances could not do for each other.
  service::TermService termService;
  service::TranslateService translateService;
  // Has to stay below the term and translate services, which its constructor takes.
  service::ModelImportService modelImportService;

  // The handlers come after the services, so they are built last and destroyed first, and no
  // handler outlives the service it was given.
  handler::CaptchaHandler captcha;
  handler::LoginHandler login;
  // Built without a service: its route is guarded with `auth`, so a user is already in the request
  // context when it runs.
  handler::MeHandler me;
  handler::HotelHandler hotels;
  handler::ModelHandler models;
  handler::ModelGroupHandler modelGroups;
  handler::ModelImportHandler modelImports;
  handler::TermHandler terms;
  handler::AliasTermHandler aliasTerms;
  handler::BlockTypeHandler blockTypes;
  handler::LoopGroupHandler loopGroups;
  handler::DeviceTemplateHandler deviceTemplates;
  handler::ConfigTemplateHandler configTemplates;
  handler::SystemLogHandler systemLogs;
  handler::FirmwareHandler firmware;
  handler::HostConfigHandler hostConfigs;
  handler::ReadyHandler ready;
};

// The values index Routes::kGuardNames, so the order here and there must be the same. `open` is
// only a starting point: add may raise it to `auth`.
enum class Guard { open, auth, admin };

// Routes that stay open when API_REQUIRE_SESSION asks for a session everywhere else: what a
// client needs before it has a session, and what monitoring and tools read.
bool alwaysOpen(std::string_view pattern) {
  // Patterns are compared whole, so a route that is renamed must be renamed here too, or it will
  // ask for a session once ApiRequireSession is set.
  return pattern == "/api/health" || pattern == "/api/auth/captcha" ||
         pattern == "/api/auth/login" || pattern == "/api/openapi.json" ||
         pattern == "/api/ready" || pattern == "/metrics";
}

// Registers routes on a mux and keeps a record of them. It is needed only during set-up: the
// handlers it leaves in the mux refer to the App, not to this object.
class Routes {
 public:
  Routes(Mux& mux, App& app) : mux_(mux), app_(app) {}

  // Only `open` is ever raised; `auth` and `admin` stay as given, whatever the configuration says.
  void add(const char* method, const char* pattern, Guard guard, http::Handler h) {
    if (guard == Guard::open && app_.cfg.ApiRequireSession && !alwaysOpen(pattern))
      guard = Guard::auth;
    // Recorded after the guard was settled, so the table shows what is enforced: with
    // ApiRequireSession set, "/api/hotels" is listed as "auth" and "/api/health" still as "open".
    table_.push_back({method, pattern, kGuardNames[static_cast<int>(guard)]});
    // The wrapper added last runs first. For `admin` the result is requireAuth(requireAdmin(h)): a
    // request without a valid session gets 401, a known user without administrator rights gets
    // 403, and only then does the handler run. Swapped, requireAdmin would look for a user that
    // nobody has put in the context yet.
    if (guard == Guard::admin) h = requireAdmin(std::move(h), app_.cfg);
    if (guard != Guard::open) h = requireAuth(std::move(h), app_.cfg, app_.sessions);
    mux_.handle(method, pattern, std::move(h));
  }
  const std::vector<RouteInfo>& table() const { return table_; }

 private:
  static constexpr const char* kGuardNames[] = {"open", "auth", "admin"};
  // Both are borrowed and must outlive this object; the App must also outlive the handlers left in
  // the mux.
  Mux& mux_;
  App& app_;
  std::vector<RouteInfo> table_;
};

// The route table, in registration order.
void registerRoutes(Routes& routes, App& app) {
  // The handlers below capture the App by reference and don't keep it alive; whoever serves the
  // mux has to hold the App as well, as New does.
  routes.add("GET", "/api/auth/captcha", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.captcha(r, w); });
  routes.add("POST", "/api/auth/login", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.login(r, w); });
  routes.add("GET", "/api/auth/me", Guard::auth,
             [&app](http::Request& r, http::Response& w) { app.me(r, w); });
  // Here and below, `open` means no session is needed unless ApiRequireSession is set.
  routes.add("GET", "/api/hotels", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hotels.FetchHotelGroups(r, w); });
  routes.add("GET", "/api/hotels/{hotelId}/room-types", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hotels.FetchRoomTypes(r, w); });
  // The mux stores the path values under the names in braces: "/api/hotels/3/room-types/8/config"
  // gives hotelId "3" and roomTypeId "8". A handler that asks for them by name depends on this
  // spelling.
  routes.add("GET", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.LoadConfig(r, w); });
  routes.add("POST", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/compile", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.Compile(r, w); });
  routes.add("POST", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/publish", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.Publish(r, w); });
  routes.add("GET", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/versions", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.ListVersions(r, w); });
  routes.add("POST", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/rollback", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.Rollback(r, w); });
  // Shares its path with the GET route above, so a PUT there is answered 405 with "Allow: DELETE,
  // GET, HEAD".
  routes.add("DELETE", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.ClearConfig(r, w); });
  routes.add("GET", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.LoadTemplates(r, w); });
  routes.add("POST", "/api/hotels/{hotelId}/room-types/{roomTypeId}/config/templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.hostConfigs.SaveTemplates(r, w); });
  routes.add("GET", "/api/models", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.List(r, w); });
  routes.add("POST", "/api/models", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.Create(r, w); });
  routes.add("GET", "/api/models/{modelId}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.GetByID(r, w); });
  routes.add("PUT", "/api/models/{modelId}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.Update(r, w); });
  routes.add("PATCH", "/api/models/{modelId}/status", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.SetStatus(r, w); });
  routes.add("DELETE", "/api/models/{modelId}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.models.Delete(r, w); });
  // "import" stands where other routes have {modelId}. The segment count keeps them apart: GET
  // "/api/models/import" has one segment fewer and is still read as the model with the identifier
  // "import".
  routes.add("POST", "/api/models/import/prepare", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelImports.Prepare(r, w); });
  routes.add("POST", "/api/models/import/match", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelImports.Match(r, w); });
  routes.add("POST", "/api/models/import/publish", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelImports.Publish(r, w); });
  // Export and XML belong to the import handler, though their paths lie under a single model.
  routes.add("GET", "/api/models/{modelId}/export", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelImports.Export(r, w); });
  routes.add("GET", "/api/models/{modelId}/xml", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelImports.ToXML(r, w); });
  routes.add("GET", "/api/model-groups", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.modelGroups.List(r, w); });
  // Reading the groups follows the general rule, while changing them takes an administrator in any
  // configuration.
  routes.add("POST", "/api/model-groups", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.modelGroups.Create(r, w); });
  routes.add("PUT", "/api/model-groups/{id}", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.modelGroups.Update(r, w); });
  routes.add("DELETE", "/api/model-groups/{id}", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.modelGroups.Delete(r, w); });
  routes.add("GET", "/api/i18n/terms", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.List(r, w); });
  routes.add("POST", "/api/i18n/terms", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.Create(r, w); });
  // No DELETE is registered for terms, so one sent to this path gets 405 with "Allow: PUT".
  routes.add("PUT", "/api/i18n/terms/{termId}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.Update(r, w); });
  routes.add("POST", "/api/i18n/match", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.Match(r, w); });
  routes.add("GET", "/api/i18n/sync-state", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.SyncState(r, w); });
  routes.add("POST", "/api/i18n/translate", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.terms.Translate(r, w); });
  routes.add("GET", "/api/alias-terms", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.aliasTerms.List(r, w); });
  routes.add("POST", "/api/alias-terms", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.aliasTerms.Create(r, w); });
  routes.add("PUT", "/api/alias-terms/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.aliasTerms.Update(r, w); });
  routes.add("DELETE", "/api/alias-terms/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.aliasTerms.Delete(r, w); });
  routes.add("GET", "/api/block-types", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.blockTypes.List(r, w); });
  routes.add("POST", "/api/block-types", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.blockTypes.Create(r, w); });
  routes.add("PUT", "/api/block-types/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.blockTypes.Update(r, w); });
  routes.add("DELETE", "/api/block-types/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.blockTypes.Delete(r, w); });
  // The PUT and DELETE routes with {id} fit this path too, but a POST reaches only this one. A GET
  // here is answered 405 with "Allow: DELETE, POST, PUT".
  routes.add("POST", "/api/block-types/import", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.blockTypes.Import(r, w); });
  // The public path says system groups, while the code behind it calls them loop groups.
  routes.add("GET", "/api/system-groups", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.loopGroups.List(r, w); });
  routes.add("POST", "/api/system-groups", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.loopGroups.Create(r, w); });
  routes.add("PUT", "/api/system-groups/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.loopGroups.Update(r, w); });
  routes.add("DELETE", "/api/system-groups/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.loopGroups.Delete(r, w); });
  routes.add("GET", "/api/device-templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.deviceTemplates.List(r, w); });
  routes.add("POST", "/api/device-templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.deviceTemplates.Create(r, w); });
  routes.add("DELETE", "/api/device-templates/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.deviceTemplates.Delete(r, w); });
  // No GET route with {id} exists beside it, so "pending" can't be mistaken for an identifier.
  // Were one added, the literal would still win, whatever the order of registration.
  routes.add(
      "GET", "/api/device-templates/pending", Guard::admin,
      [&app](http::Request& r, http::Response& w) { app.deviceTemplates.ListPending(r, w); });
  // For "/api/device-templates/12/approve" the handler finds "12" under "id". Approving and
  // rejecting need an administrator, as the pending list does, while creating a template doesn't.
  routes.add("POST", "/api/device-templates/{id}/approve", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.deviceTemplates.Approve(r, w); });
  routes.add("POST", "/api/device-templates/{id}/reject", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.deviceTemplates.Reject(r, w); });
  // Mirrors the device template routes, guards included, with a service and handler of its own.
  routes.add("GET", "/api/config-templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.configTemplates.List(r, w); });
  routes.add("POST", "/api/config-templates", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.configTemplates.Create(r, w); });
  routes.add("DELETE", "/api/config-templates/{id}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.configTemplates.Delete(r, w); });
  routes.add(
      "GET", "/api/config-templates/pending", Guard::admin,
      [&app](http::Request& r, http::Response& w) { app.configTemplates.ListPending(r, w); });
  routes.add("POST", "/api/config-templates/{id}/approve", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.configTemplates.Approve(r, w); });
  routes.add("POST", "/api/config-templates/{id}/reject", Guard::admin,
             [&app](http::Request& r, http::Response& w) { app.configTemplates.Reject(r, w); });
  routes.add("POST", "/api/system-logs", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.systemLogs.Append(r, w); });
  // Appending and listing share one path and differ by method; a HEAD request runs the listing as
  // well, through the mux's fallback to GET.
  routes.add("GET", "/api/system-logs", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.systemLogs.List(r, w); });
  routes.add("GET", "/api/firmware", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.firmware.List(r, w); });
  routes.add("POST", "/api/firmware", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.firmware.Create(r, w); });
  routes.add("PATCH", "/api/firmware/{firmwareId}/status", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.firmware.SetValid(r, w); });
  routes.add("DELETE", "/api/firmware/{firmwareId}", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.firmware.Delete(r, w); });
  // Health is given only the configuration, whereas "/api/ready" below goes through the readiness
  // service.
  routes.add("GET", "/api/health", Guard::open,
             [&app](http::Request&, http::Response& w) { handler::WriteHealth(w, app.cfg); });
  routes.add("GET", "/api/openapi.json", Guard::open,
             [](http::Request&, http::Response& w) { handler::WriteOpenAPI(w); });
  routes.add("GET", "/api/ready", Guard::open,
             [&app](http::Request& r, http::Response& w) { app.ready.Ready(r, w); });
  // When metrics are not on the API port the route isn't registered at all: the path answers 404
  // here, RouteTable leaves it out, and the handler from MetricsOnly can serve it elsewhere.
  if (app.cfg.MetricsOnApiPort())
    routes.add("GET", "/metrics", Guard::open,
               [](http::Request&, http::Response& w) { handler::WriteMetrics(w); });
}

}  // namespace

// Builds the complete handler. The mux is filled before the handler is returned, which the mux
// requires, since serving may then run on many threads.
http::Handler New(const config::Config& cfg, const repository::Repository& repo) {
  auto app = std::make_shared<App>(cfg, repo);
  auto mux = std::make_shared<Mux>();
  Routes routes(*mux, *app);
  registerRoutes(routes, *app);
  // The request metrics are given the methods and patterns actually registered, so this has to
  // follow registerRoutes; earlier the table would be empty.
  std::vector<metrics::RequestMetrics::Route> table;
  for (const RouteInfo& route : routes.table()) table.push_back({route.method, route.pattern});
  // Holds the App together with the mux: the handlers inside the mux have only references to the
  // App, which would dangle once this function returned.
  http::Handler root = [app, mux](http::Request& r, http::Response& w) { mux->serve(r, w); };
  // The CORS layer answers pre-flights itself, so they reach neither the log nor the metrics.
  // Those two sit outside the mux and therefore also see its redirects, 404 and 405 answers, and
  // can read the route it chose.
  return cors(
      requestLog(requestMetrics(std::move(root), std::make_shared<metrics::RequestMetrics>(table))),
      cfg.CorsAllowedOrigins);
}

// Serves the metrics alone, for use apart from the API. Without the other layers these requests
// are neither logged nor counted, and other clean paths answer 404.
http::Handler MetricsOnly() {
  auto mux = std::make_shared<Mux>();
  mux->handle("GET", "/metrics",
              [](http::Request&, http::Response& w) { handler::WriteMetrics(w); });
  return [mux](http::Request& r, http::Response& w) { mux->serve(r, w); };
}

// Runs the real registration instead of keeping a second list, so the result can't drift from what
// New serves under the same configuration. The repositories are empty, which is enough because no
// handler is ever run; the App and mux are dropped on return.
std::vector<RouteInfo> RouteTable(const config::Config& cfg) {
  App app(cfg, repository::Repository{});
  Mux mux;
  Routes routes(mux, app);
  registerRoutes(routes, app);
  return routes.table();
}

}  // namespace router
