/*
 * Turns environment variables and the administrator list file into one settings record and decides
 * whether the process may start with it. Load seeds the environment from ../.env, builds the
 * record with loadServerEnv, passes it to validate and keeps the outcome for later callers.
 * Building does not report errors: the helpers fall back to a default, and some note the refused
 * text in the record, where validate finds it and turns it into a start-up error. So a record is
 * fit for use only after validate has accepted it.
 */
#include "internal/config/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "internal/platform/host_address.h"
#include "internal/platform/json.h"
#include "internal/platform/origin.h"
#include "internal/platform/quote.h"
#include "internal/platform/text.h"
#include "internal/platform/utf8.h"
#include "pkg/dotenv/dotenv.h"

namespace config {

namespace {

// The result is a view into `s` and lives no longer than the text behind it. Text that is all
// blanks must return early, since substr at npos would throw.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// A present, non-blank variable is taken as it is (surrounding blanks included).
std::string env(const char* key, std::string def) {
  // Unset, empty and all-blank variables count alike, so PORT=" " still gives the default.
  // Returning a std::string copies the text out of the environment's own memory.
  const char* v = std::getenv(key);
  if (v == nullptr || trim(v).empty()) return def;
  return v;
}

// The decimal integer in `text` after surrounding white space (an optional sign before it);
// nothing when there is none or it is out of the 64-bit range.
std::optional<std::int64_t> readInt(std::string_view text) {
  std::string_view t = trim(text);
  // from_chars accepts a minus sign but no plus, so the plus is removed by hand. The second test
  // refuses "+-5", which would otherwise be read as -5.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && t.front() == '-') return std::nullopt;
  }
  if (t.empty()) return std::nullopt;
  std::int64_t n = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), n);
  // Both tests are needed: the error code catches overflow and text without digits, while the end
  // pointer catches trailing characters. "15s" parses as 15 but stops at the "s", so it is
  // refused.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return n;
}

// Unreadable text takes the default silently here: AUTH_LOGIN_TIMEOUT_MS=15s gives 15000 and
// start-up goes on. Zero and negative numbers are passed through as written.
std::int64_t envInt(const char* key, std::int64_t def) {
  const char* v = std::getenv(key);
  if (v == nullptr) return def;
  return readInt(v).value_or(def);
}

// A number setting of the server's own: unlike the settings above, a value that is no whole
// number is noted in `c`, and validate() stops start-up on it; the default holds meanwhile.
std::int64_t envNumber(Config& c, const char* key, std::int64_t def) {
  const char* v = std::getenv(key);
  // A blank value counts as unset, so it is not noted as unreadable and does not stop start-up.
  if (v == nullptr || trim(v).empty()) return def;
  auto n = readInt(v);
  if (!n) c.UnreadableNumbers.push_back({key, v});
  return n.value_or(def);
}

// A limit: zero or negative values take the default, so no setting can turn a limit off by
// accident.
std::int64_t envPositive(Config& c, const char* key, std::int64_t def) {
  // MAX_CONNECTIONS=0 gives 10000 and start-up goes on; MAX_CONNECTIONS=ten also gives 10000 here,
  // but envNumber has noted it, so validate refuses the record.
  std::int64_t n = envNumber(c, key, def);
  return n > 0 ? n : def;
}

// The comma-separated entries of a list variable, each trimmed; empty entries are dropped.
std::vector<std::string> envList(const char* key) {
  std::vector<std::string> items;
  const char* v = std::getenv(key);
  if (v == nullptr) return items;
  std::string_view rest = v;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    // Without a further comma the rest becomes empty, which ends the loop after the last entry.
    // "a, ,b" yields "a" and "b".
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return items;
}

// "true", "1", "yes", "on" and "false", "0", "no", "off" in any letter case; empty when the
// text is neither.
std::optional<bool> parseBool(std::string_view text) {
  std::string t = platform::text::toLower(trim(text));
  if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
  if (t == "false" || t == "0" || t == "no" || t == "off") return false;
  return std::nullopt;
}

// Settings beyond the environment checks: each refused value stops start-up.
platform::Status validateAccessSettings(const Config& c) {
  // The text is tested rather than the flag, because loadServerEnv reads unparsable text as false.
  // Without this check a misspelt "ture" would leave the session requirement off unnoticed.
  if (!c.ApiRequireSessionText.empty() && !parseBool(c.ApiRequireSessionText))
    return platform::fail("config: invalid API_REQUIRE_SESSION=" +
                          platform::quote(c.ApiRequireSessionText) + ", must be true or false");
  // The value itself is not shown: it grants administrator rights in development.
  if (!c.DevAdminOverride.empty()) {
    const std::string& v = c.DevAdminOverride;
    // Validity is tested first, so count is applied to well-formed UTF-8 only. Code points are
    // counted, not bytes: "é" stored as two bytes passes, while " x" fails because env keeps the
    // blank.
    if (!platform::utf8::valid(v) || platform::utf8::count(v) != 1)
      return platform::fail(
          "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), "
          "got " +
          (platform::utf8::valid(v) ? std::to_string(platform::utf8::count(v)) + " characters"
                                    : std::string("invalid UTF-8")));
  }
  // The canonical form serves only as a test; the entries stay in the record as they were written.
  for (const auto& origin : c.CorsAllowedOrigins) {
    if (platform::http::canonicalOrigin(origin).empty())
      return platform::fail("config: invalid CORS_ALLOWED_ORIGINS entry " +
                            platform::quote(origin) +
                            ", must be an origin such as https://studio.example.com");
  }
  return {};
}

}  // namespace

// The match is exact, letter case and blanks included; only the names in the list were trimmed.
bool Config::IsAdmin(std::string_view user) const {
  for (const auto& a : AdminUsers)
    if (a == user) return true;
  return false;
}

// A file that can't be opened, text that is no JSON, and a value that is neither array nor null
// all give an empty list, so IsAdmin then answers false for everyone.
std::vector<std::string> loadAdminUsers(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream buf;
  buf << in.rdbuf();
  auto v = platform::json::parseDocument(buf.str());
  if (!v || !(v->is_array() || v->is_null())) return {};
  std::vector<std::string> names;
  if (v->is_null()) return names;
  // A separate pass before any name is taken: one entry that is no string voids the whole list, so
  // ["ann", 5] gives no administrators rather than just "ann".
  for (const auto& e : v->get_array()) {
    if (!e.is_string()) return {};
  }
  for (const auto& e : v->get_array()) {
    std::string name(trim(std::string_view(e.get_string().data(), e.get_string().size())));
    if (name.empty()) continue;
    // Duplicates are compared after trimming, and file order is kept: [" ann", "bob", "ann"] gives
    // "ann", "bob".
    bool seen = false;
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

// The defaults are the member initialisers of Config, handed to each helper as its fallback. A few
// settings depend on earlier ones, so their order matters.
Config loadServerEnv() {
  Config c;
  c.Env = env("APP_ENV", c.Env);
  c.Port = env("PORT", c.Port);
  c.LogLevel = env("LOG_LEVEL", c.LogLevel);
  c.DataDir = env("DATA_DIR", c.DataDir);
  // No built-in address: an unset PB_URL stays empty, which lets validate demand it in staging and
  // production.
  c.PocketBaseURL = env("PB_URL", "");
  c.PocketBaseToken = env("PB_TOKEN", "");
  c.PocketBaseAdminEmail = env("PB_ADMIN_EMAIL", "");
  c.PocketBaseAdminPassword = env("PB_ADMIN_PASSWORD", "");
  c.ModelStorageMode = env("MODEL_STORAGE_MODE", c.ModelStorageMode);
  c.AuthLoginURL = env("AUTH_LOGIN_URL", c.AuthLoginURL);
  c.AuthLoginTimeoutMS = envInt("AUTH_LOGIN_TIMEOUT_MS", c.AuthLoginTimeoutMS);
  c.AuthCaptchaTTLMS = envInt("AUTH_CAPTCHA_TTL_MS", c.AuthCaptchaTTLMS);
  c.AuthCaptchaStoreLimit = envInt("AUTH_CAPTCHA_STORE_LIMIT", c.AuthCaptchaStoreLimit);
  c.AppID = envInt("APP_ID", c.AppID);
  c.I18NTranslateProvider = env("I18N_TRANSLATE_PROVIDER", c.I18NTranslateProvider);
  c.BaiduTranslateAppID = env("BAIDU_TRANSLATE_APP_ID", "");
  c.BaiduTranslateSecretKey = env("BAIDU_TRANSLATE_SECRET_KEY", "");
  c.BaiduTranslateBaseURL = env("BAIDU_TRANSLATE_BASE_URL", c.BaiduTranslateBaseURL);
  c.SessionSecret = env("SESSION_SECRET", "");
  c.AuthCaptchaStore = env("AUTH_CAPTCHA_STORE", c.AuthCaptchaStore);
  c.SessionTTLHours = envInt("SESSION_TTL_HOURS", c.SessionTTLHours);
  c.DevAdminPassword = env("DEV_ADMIN_PASSWORD", "");
  c.DevDemoPassword = env("DEV_DEMO_PASSWORD", "");
  c.DevAdminOverride = env("DEV_ADMIN_OVERRIDE", "");
  c.CorsAllowedOrigins = envList("CORS_ALLOWED_ORIGINS");
  c.ApiRequireSessionText = env("API_REQUIRE_SESSION", "");
  c.ApiRequireSession = parseBool(c.ApiRequireSessionText).value_or(false);
  // Read with envNumber rather than envPositive, since 0 or less is a meaningful value here that
  // switches the throttling off.
  c.AuthLoginMaxFailures = envNumber(c, "AUTH_LOGIN_MAX_FAILURES", c.AuthLoginMaxFailures);
  c.AuthLoginMaxClientFailures =
      envNumber(c, "AUTH_LOGIN_MAX_CLIENT_FAILURES", c.AuthLoginMaxClientFailures);
  c.AuthLoginFailureWindowMS =
      envNumber(c, "AUTH_LOGIN_FAILURE_WINDOW_MS", c.AuthLoginFailureWindowMS);
  c.AdminConfigPath = env("ADMIN_CONFIG_PATH", c.AdminConfigPath);
  // Needs AdminConfigPath, so it must follow the line that sets it.
  c.AdminUsers = loadAdminUsers(c.AdminConfigPath);
  c.MaxBodyBytes = envPositive(c, "MAX_BODY_BYTES", c.MaxBodyBytes);
  // Uses the final MaxBodyBytes, so that must be read first. With the default of 32 MiB the budget
  // is 128 MiB; a configured budget of 1000000 is raised to 32 MiB, so that one body of the
  // largest size still fits.
  c.MaxBodyMemoryBytes =
      std::max(envPositive(c, "MAX_BODY_MEMORY_BYTES", 4 * c.MaxBodyBytes), c.MaxBodyBytes);
  c.MaxConnections = envPositive(c, "MAX_CONNECTIONS", c.MaxConnections);
  c.IdleTimeoutSeconds = envPositive(c, "IDLE_TIMEOUT_SECONDS", c.IdleTimeoutSeconds);
  c.HeaderTimeoutSeconds = envPositive(c, "HEADER_TIMEOUT_SECONDS", c.HeaderTimeoutSeconds);
  c.BodyTimeoutSeconds = envPositive(c, "BODY_TIMEOUT_SECONDS", c.BodyTimeoutSeconds);
  c.WriteTimeoutSeconds = envPositive(c, "WRITE_TIMEOUT_SECONDS", c.WriteTimeoutSeconds);
  c.ShutdownGraceSeconds = envPositive(c, "SHUTDOWN_GRACE_SECONDS", c.ShutdownGraceSeconds);
  c.SystemLogMaxEntries = envPositive(c, "SYSTEM_LOG_MAX_ENTRIES", c.SystemLogMaxEntries);
  // Trimmed because env keeps surrounding blanks, while this value and "off" in MetricsListen are
  // compared exactly.
  c.LogFormat = std::string(trim(env("LOG_FORMAT", c.LogFormat)));
  c.MetricsListen = std::string(trim(env("METRICS_LISTEN", "")));
  return c;
}

// Stops at the first failure, so the order of the checks decides which message is shown when
// several settings are wrong.
platform::Status validate(const Config& c) {
  if (c.ModelStorageMode != "relational" && c.ModelStorageMode != "serialized")
    return platform::fail(
        "config: invalid MODEL_STORAGE_MODE=" + platform::quote(c.ModelStorageMode) +
        ", must be 'serialized' or 'relational'");
  if (c.AuthCaptchaStore != "memory" && c.AuthCaptchaStore != "pocketbase")
    return platform::fail(
        "config: invalid AUTH_CAPTCHA_STORE=" + platform::quote(c.AuthCaptchaStore) +
        ", must be 'memory' or 'pocketbase'");
  // Only the first entry is reported, in the order loadServerEnv read the variables.
  if (!c.UnreadableNumbers.empty()) {
    const auto& [name, text] = c.UnreadableNumbers.front();
    return platform::fail("config: invalid " + name + "=" + platform::quote(text) +
                          ", must be a whole number");
  }
  if (auto st = validateAccessSettings(c); !st) return st;
  if (c.LogFormat != "text" && c.LogFormat != "json")
    return platform::fail("config: invalid LOG_FORMAT=" + platform::quote(c.LogFormat) +
                          ", must be 'text' or 'json'");
  if (c.IsStaging() && trim(c.PocketBaseURL).empty())
    return platform::fail(
        "config: staging requires PB_URL (PocketBase) to be explicitly configured");
  // Every process behind one address must verify the others' session tokens: a secret drawn
  // at random per process would not do.
  if (c.IsStaging() && trim(c.SessionSecret).empty())
    return platform::fail(
        "config: staging requires SESSION_SECRET (session signing) to be explicitly configured");
  if (c.IsProduction()) {
    if (trim(c.PocketBaseURL).empty())
      return platform::fail(
          "config: production requires PB_URL (database source) to be explicitly configured");
    // A case-sensitive search of the whole URL, not just its host. It comes before the host check,
    // so these common spellings are refused without looking at addresses.
    if (c.PocketBaseURL.find("localhost") != std::string::npos ||
        c.PocketBaseURL.find("127.0.0.1") != std::string::npos)
      return platform::fail("config: production must not point to a test database, got PB_URL=" +
                            platform::quote(c.PocketBaseURL));
    // Other spellings of this machine: "LOCALHOST", "127.1", "0x7f000001", "[::1]", a name
    // that resolves to a loopback address. A name that does not resolve is let through: it
    // names no address of this machine, and the store reports it on first use.
    if (auto host = platform::net::urlHost(c.PocketBaseURL)) {
      if (std::string local = platform::net::localAddressOf(*host); !local.empty())
        return platform::fail("config: production must not point to a test database, got PB_URL=" +
                              platform::quote(c.PocketBaseURL) + " (host " +
                              platform::quote(*host) + " is " + local +
                              ", an address of this machine)");
    }
    if (trim(c.SessionSecret).empty())
      return platform::fail(
          "config: production requires SESSION_SECRET (session signing) to be explicitly "
          "configured");
  }
  return {};
}

// Concurrent first callers wait in call_once until the result is set; afterwards it is only read,
// so no further lock is needed. A failed validation is kept too and is not tried again.
const platform::Result<const Config*>& Load() {
  static const Config* record = nullptr;
  static platform::Result<const Config*> result;
  static std::once_flag once;
  std::call_once(once, [] {
    // Must come before loadServerEnv, which reads the environment just once. The path is relative
    // to the working directory.
    dotenv::Load("../.env");
    // Not deleted, so the pointer handed out stays valid until the process ends.
    record = new Config(loadServerEnv());
    auto st = validate(*record);
    if (st)
      result = record;
    else
      result = std::unexpected(st.error());
  });
  return result;
}

}  // namespace config
