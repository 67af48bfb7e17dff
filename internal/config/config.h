#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/error.h"

namespace config {

// The process-wide settings, built once from the environment (seeded from "../.env") and
// the administrator list file; read-only afterwards.
struct Config {
  std::string Env = "development";
  std::string Port = "8080";
  std::string LogLevel = "info";
  std::string DataDir = "data";
  std::string PocketBaseURL;
  std::string PocketBaseToken;
  std::string PocketBaseAdminEmail;
  std::string PocketBaseAdminPassword;
  std::string ModelStorageMode = "relational";
  std::string AuthLoginURL = "http://localhost/OTApi/Login";
  std::int64_t AuthLoginTimeoutMS = 15000;
  std::int64_t AuthCaptchaTTLMS = 120000;
  std::int64_t AuthCaptchaStoreLimit = 500;
  // Where the PocketBase bundles keep captchas: "memory" (this process) or "pocketbase" (the
  // `captchas` collection, shared by every process on the server).
  std::string AuthCaptchaStore = "memory";
  std::int64_t AppID = 6;
  std::string I18NTranslateProvider = "none";
  std::string BaiduTranslateAppID;
  std::string BaiduTranslateSecretKey;
  std::string BaiduTranslateBaseURL = "https://fanyi-api.baidu.com";
  std::string SessionSecret;
  std::int64_t SessionTTLHours = 24;
  std::string DevAdminPassword;
  std::string DevDemoPassword;
  // The one-character value of the X-Dev-Admin header that grants administrator rights in
  // development; empty turns the override off.
  std::string DevAdminOverride;
  // Origins whose cross-origin requests are answered with CORS headers
  // (CORS_ALLOWED_ORIGINS, comma-separated, entries trimmed). Empty: the request's own Origin
  // is echoed, whatever it is.
  std::vector<std::string> CorsAllowedOrigins;
  // API_REQUIRE_SESSION: every route but health, captcha, login and the API description
  // requires a valid session.
  bool ApiRequireSession = false;
  // API_REQUIRE_SESSION as written (empty when unset or blank); validate() refuses a text that
  // is no boolean.
  std::string ApiRequireSessionText;
  // Login throttling: failed logins of one user name from one client address that are let
  // through within the window (AUTH_LOGIN_MAX_FAILURES; 0 or less: no throttling), and the
  // window (AUTH_LOGIN_FAILURE_WINDOW_MS).
  std::int64_t AuthLoginMaxFailures = 5;
  std::int64_t AuthLoginFailureWindowMS = 900000;
  // Failed logins from one client address, whatever the user names, within the same window
  // (AUTH_LOGIN_MAX_CLIENT_FAILURES; 0 or less: not counted per address).
  std::int64_t AuthLoginMaxClientFailures = 100;
  std::string AdminConfigPath = "admin.json";
  std::vector<std::string> AdminUsers;

  // Resource limits that keep anonymous clients from exhausting the process. A value below 1
  // takes the default.
  std::int64_t MaxBodyBytes = std::int64_t{32} << 20;  // request body; larger: 413
  // Request bodies held in memory at once, all connections together; 0 (the default): four
  // times MaxBodyBytes. Never below MaxBodyBytes.
  std::int64_t MaxBodyMemoryBytes = 0;
  std::int64_t MaxConnections = 10000;                 // open client connections
  std::int64_t IdleTimeoutSeconds = 60;                // keep-alive wait for the next request
  std::int64_t HeaderTimeoutSeconds = 10;              // reading a request line and headers
  std::int64_t BodyTimeoutSeconds = 60;                // reading a request body
  std::int64_t WriteTimeoutSeconds = 60;               // writing an answer
  std::int64_t ShutdownGraceSeconds = 10;   // requests in flight may finish after a stop signal
  std::int64_t SystemLogMaxEntries = 2000;  // development system log; oldest dropped

  // The number settings of the server's own whose value is no whole number, as {name, text};
  // validate() refuses the first.
  std::vector<std::pair<std::string, std::string>> UnreadableNumbers;
  // Operations. LOG_FORMAT: "text" (the log line of the server) or "json" (one JSON object
  // per line). METRICS_LISTEN: where GET /metrics is served: empty for the API's own port,
  // "off" for nowhere, else an address of its own ("127.0.0.1:9464", ":9464").
  std::string LogFormat = "text";
  std::string MetricsListen;
  bool MetricsOnApiPort() const { return MetricsListen.empty(); }
  bool MetricsOnOwnAddress() const { return !MetricsListen.empty() && MetricsListen != "off"; }

  bool IsProduction() const { return Env == "production"; }
  bool IsStaging() const { return Env == "staging"; }
  bool IsDevelopment() const { return Env == "development"; }
  bool UsesPocketBase() const { return IsStaging() || IsProduction(); }
  bool UsesRelationalStorage() const { return ModelStorageMode == "relational"; }
  bool IsAdmin(std::string_view user) const;

  bool operator==(const Config&) const = default;
};

// The process-wide record. The first call builds and validates it (later calls, from any
// thread, return the same record and the same validation result).
const platform::Result<const Config*>& Load();

// Builds a record from the current environment and the administrator list (no `.env`
// seeding, no validation); exposed for tests.
Config loadServerEnv();
// Checks the record; the error text is the message start-up prints.
platform::Status validate(const Config& c);
// Reads the administrator list file: trimmed, non-empty, first occurrence kept.
std::vector<std::string> loadAdminUsers(const std::string& path);

}  // namespace config
