/*
 * Runs the settings loader, its validator, the administrator list and the `.env` reader against
 * real environment variables and small files. The table tests set variables, call loadServerEnv()
 * and compare either the loaded values or the message from validate(), where an empty expected
 * message means that the settings are accepted. Loading and refusing are separate steps: a bad
 * value still loads as something, and validate() is what reports it. The environment belongs to
 * the whole process, so the fixture clears it around each test, and tables whose rows set
 * different variables clear it between rows too.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pkg/dotenv/dotenv.h"

namespace {

// A variable that a test sets must be listed here, because SetUp and TearDown clear just these
// names. One left out would carry its value into the tests that run after it in the same process.
const char* kVars[] = {"APP_ENV",
                       "PORT",
                       "MODEL_STORAGE_MODE",
                       "PB_URL",
                       "SESSION_SECRET",
                       "AUTH_CAPTCHA_TTL_MS",
                       "AUTH_CAPTCHA_STORE",
                       "ADMIN_CONFIG_PATH",
                       "DOTENV_A",
                       "DOTENV_B",
                       "DOTENV_C",
                       "DOTENV_D",
                       "DOTENV_E",
                       "SESSION_TTL_HOURS",
                       "CORS_ALLOWED_ORIGINS",
                       "API_REQUIRE_SESSION",
                       "DEV_ADMIN_OVERRIDE",
                       "AUTH_LOGIN_MAX_FAILURES",
                       "AUTH_LOGIN_FAILURE_WINDOW_MS",
                       "AUTH_LOGIN_MAX_CLIENT_FAILURES",
                       "MAX_BODY_BYTES",
                       "MAX_BODY_MEMORY_BYTES",
                       "SHUTDOWN_GRACE_SECONDS"};

// Gives each test a cleared set of variables and a directory of its own. TearDown clears the
// variables again, so nothing set here reaches other tests in the same program.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) unsetenv(v);
    // The process id keeps test programs that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("config_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Names a file that is never written, so that loading the settings does not pick up an
    // administrator list from the machine.
    setenv("ADMIN_CONFIG_PATH", (dir_ / "none.json").c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    std::filesystem::remove_all(dir_);
  }
  // Returns the full path of the written file. The stream is a temporary and closes at the end of
  // its statement, so the content is complete before a reader opens the path. Writing the same
  // name again replaces the earlier content.
  std::string write(const std::string& name, const std::string& content) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ConfigTest, DefaultsAndParsing) {
  auto c = config::loadServerEnv();
  EXPECT_EQ(c.Env, "development");
  EXPECT_EQ(c.Port, "8080");
  EXPECT_EQ(c.ModelStorageMode, "relational");
  EXPECT_EQ(c.AuthCaptchaTTLMS, 120000);
  EXPECT_EQ(c.SessionTTLHours, 24);
  EXPECT_TRUE(c.IsDevelopment());
  EXPECT_FALSE(c.UsesPocketBase());
  EXPECT_TRUE(config::validate(c).has_value());

  // A blank PORT gives the default, yet " 9090 " keeps its blanks, as text is not trimmed. Numbers
  // are trimmed and may have one sign: "+7" is 7, while "+-7", a fraction, an empty text or a
  // number too large for 64 bits gives 120000.
  struct Case {
    const char* port;
    const char* ttl;
    std::string wantPort;
    std::int64_t wantTTL;
  } cases[] = {
      {"   ", "abc", "8080", 120000},  {" 9090 ", " 5000 ", " 9090 ", 5000},
      {"9090", "+7", "9090", 7},       {"9090", "-7", "9090", -7},
      {"9090", "+-7", "9090", 120000}, {"9090", "99999999999999999999", "9090", 120000},
      {"9090", "1.5", "9090", 120000}, {"9090", "", "9090", 120000},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.ttl);
    setenv("PORT", k.port, 1);
    setenv("AUTH_CAPTCHA_TTL_MS", k.ttl, 1);
    auto c2 = config::loadServerEnv();
    EXPECT_EQ(c2.Port, k.wantPort);
    EXPECT_EQ(c2.AuthCaptchaTTLMS, k.wantTTL);
  }
}

TEST_F(ConfigTest, LimitsCannotBeTurnedOff) {
  auto c = config::loadServerEnv();
  // 32 << 20 is 33554432 bytes, or 32 MiB.
  EXPECT_EQ(c.MaxBodyBytes, 32 << 20);
  EXPECT_EQ(c.MaxConnections, 10000);
  EXPECT_EQ(c.IdleTimeoutSeconds, 60);
  EXPECT_EQ(c.HeaderTimeoutSeconds, 10);
  EXPECT_EQ(c.BodyTimeoutSeconds, 60);
  EXPECT_EQ(c.WriteTimeoutSeconds, 60);
  EXPECT_EQ(c.ShutdownGraceSeconds, 10);
  EXPECT_EQ(c.SystemLogMaxEntries, 2000);
  // With the default body limit this comes to 134217728 bytes, or 128 MiB.
  EXPECT_EQ(c.MaxBodyMemoryBytes, 4 * c.MaxBodyBytes);
  EXPECT_EQ(c.AuthLoginMaxClientFailures, 100);
  struct Case {
    const char* value;
    // Zero and negative numbers are well formed but would switch a limit off, so they give the
    // default.
    std::int64_t want;
  } cases[] = {{"1048576", 1048576}, {"0", 32 << 20}, {"-5", 32 << 20}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    setenv("MAX_BODY_BYTES", k.value, 1);
    setenv("SHUTDOWN_GRACE_SECONDS", k.value, 1);
    auto limited = config::loadServerEnv();
    EXPECT_EQ(limited.MaxBodyBytes, k.want);
    // Both variables get the same text in a row. 1048576 is taken for both, while 0 and -5 give
    // each setting its own default, here 10 seconds.
    EXPECT_EQ(limited.ShutdownGraceSeconds, k.want == 1048576 ? 1048576 : 10);
  }
}

TEST_F(ConfigTest, NumberSettingsThatAreNoNumberStopStartUp) {
  // Blanks around a number are accepted and blank text counts as unset, but a unit, a fraction or
  // a hex prefix is refused. The message quotes the text as it was written, which is why the
  // expected texts hold the quotation marks.
  struct Case {
    const char* name;
    const char* value;
    std::string want;  // empty: valid
  } cases[] = {
      {"MAX_BODY_BYTES", "abc", "config: invalid MAX_BODY_BYTES=\"abc\", must be a whole number"},
      {"MAX_BODY_BYTES", "1.5", "config: invalid MAX_BODY_BYTES=\"1.5\", must be a whole number"},
      {"MAX_BODY_BYTES", " 33554432 ", ""},
      {"MAX_BODY_BYTES", "   ", ""},  // blank: the default
      {"SHUTDOWN_GRACE_SECONDS", "10s",
       "config: invalid SHUTDOWN_GRACE_SECONDS=\"10s\", must be a whole number"},
      {"AUTH_LOGIN_MAX_FAILURES", "five",
       "config: invalid AUTH_LOGIN_MAX_FAILURES=\"five\", must be a whole number"},
      {"AUTH_LOGIN_MAX_CLIENT_FAILURES", "0x10",
       "config: invalid AUTH_LOGIN_MAX_CLIENT_FAILURES=\"0x10\", must be a whole number"},
      {"MAX_BODY_MEMORY_BYTES", "lots",
       "config: invalid MAX_BODY_MEMORY_BYTES=\"lots\", must be a whole number"},
      // The settings of the base list keep their silent default.
      {"AUTH_CAPTCHA_TTL_MS", "abc", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.name) + "=" + k.value);
    setenv(k.name, k.value, 1);
    auto st = config::validate(config::loadServerEnv());
    // Cleared before the checks, because ASSERT_FALSE may leave the test early and the next row
    // may set another variable. A bad value left behind would then be reported in that row's
    // place.
    unsetenv(k.name);
    if (k.want.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), k.want);
    }
  }
}

TEST_F(ConfigTest, Validation) {
  // A null member leaves its variable unset, which differs from an empty or blank text.
  // captchaStore comes last with a default so that rows without it can leave it out.
  struct Case {
    const char* env;
    const char* mode;
    const char* pb;
    const char* secret;
    std::string want;  // empty: valid
    const char* captchaStore = nullptr;
  } cases[] = {
      {"development", "Relational", nullptr, nullptr,
       "config: invalid MODEL_STORAGE_MODE=\"Relational\", must be 'serialized' or 'relational'"},
      {"development", "serialized", nullptr, nullptr, ""},
      {"staging", nullptr, nullptr, nullptr,
       "config: staging requires PB_URL (PocketBase) to be explicitly configured"},
      {"staging", nullptr, "http://127.0.0.1:8090", " ",
       "config: staging requires SESSION_SECRET (session signing) to be explicitly configured"},
      {"staging", nullptr, "http://127.0.0.1:8090", "s", ""},
      {"staging", nullptr, "http://127.0.0.1:8090", "s", "", "pocketbase"},
      {"development", nullptr, nullptr, nullptr,
       "config: invalid AUTH_CAPTCHA_STORE=\"PocketBase\", must be 'memory' or 'pocketbase'",
       "PocketBase"},
      {"production", nullptr, nullptr, "s",
       "config: production requires PB_URL (database source) to be explicitly configured"},
      {"production", nullptr, "http://127.0.0.1:8090", "secret",
       "config: production must not point to a test database, got "
       "PB_URL=\"http://127.0.0.1:8090\""},
      {"production", nullptr, "https://pb.example.com", "   ",
       "config: production requires SESSION_SECRET (session signing) to be explicitly configured"},
      {"production", nullptr, "https://pb.example.com", "secret", ""},
      {"Production", nullptr, nullptr, nullptr, ""},
      {"test", nullptr, nullptr, nullptr, ""},
  };
  // The rows also fix which problem is named first: staging with neither PB_URL nor SESSION_SECRET
  // reports PB_URL. A blank secret counts as missing. Staging accepts the loopback address that
  // production refuses, and environment names match exactly, so "Production" gets none of the
  // production rules.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.env) + " " + k.want);
    // Rows set different variables, so each starts from none; otherwise the secret of one row
    // would satisfy the next.
    for (const char* v : kVars) unsetenv(v);
    setenv("APP_ENV", k.env, 1);
    if (k.mode) setenv("MODEL_STORAGE_MODE", k.mode, 1);
    if (k.pb) setenv("PB_URL", k.pb, 1);
    if (k.secret) setenv("SESSION_SECRET", k.secret, 1);
    if (k.captchaStore) setenv("AUTH_CAPTCHA_STORE", k.captchaStore, 1);
    auto st = config::validate(config::loadServerEnv());
    // Success becomes an empty text, so one comparison covers both outcomes and prints the message
    // if they differ.
    EXPECT_EQ(st.has_value() ? std::string() : st.error().message(), k.want);
  }
}

TEST_F(ConfigTest, AccessSettings) {
  auto d = config::loadServerEnv();
  EXPECT_TRUE(d.CorsAllowedOrigins.empty());
  EXPECT_FALSE(d.ApiRequireSession);
  EXPECT_EQ(d.AuthLoginMaxFailures, 5);
  // 900000 milliseconds are 15 minutes.
  EXPECT_EQ(d.AuthLoginFailureWindowMS, 900000);

  // The commas cut this into four pieces. Each is trimmed and the two that are then empty are
  // dropped, which leaves two origins in the order written.
  setenv("CORS_ALLOWED_ORIGINS", " https://a.example , ,http://localhost:5173,", 1);
  setenv("AUTH_LOGIN_MAX_FAILURES", " 3 ", 1);
  setenv("AUTH_LOGIN_FAILURE_WINDOW_MS", "60000", 1);
  auto c = config::loadServerEnv();
  EXPECT_EQ(c.CorsAllowedOrigins,
            (std::vector<std::string>{"https://a.example", "http://localhost:5173"}));
  EXPECT_EQ(c.AuthLoginMaxFailures, 3);
  EXPECT_EQ(c.AuthLoginFailureWindowMS, 60000);

  // A word that is no boolean loads as false, the same as "off", but validate() refuses it.
  // Without that second check the typing error "ture" would quietly leave the API open to requests
  // without a session.
  struct Case {
    const char* value;
    bool want;
    bool valid;
  } cases[] = {
      {"true", true, true}, {" TRUE ", true, true}, {"1", true, true},   {"yes", true, true},
      {"on", true, true},   {"false", false, true}, {"0", false, true},  {"Off", false, true},
      {"   ", false, true}, {"ture", false, false}, {"2", false, false}, {"true!", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    setenv("API_REQUIRE_SESSION", k.value, 1);
    auto e = config::loadServerEnv();
    EXPECT_EQ(e.ApiRequireSession, k.want);
    EXPECT_EQ(config::validate(e).has_value(), k.valid);
  }
}

TEST_F(ConfigTest, AccessSettingsValidation) {
  // The override is not trimmed, so " Z" counts as two characters, although blanks alone count as
  // unset. The invalid row holds the first two of the three bytes of "管". For origins the message
  // names the entry at fault: in the row with the final slash the first entry passes and the
  // second is quoted.
  struct Case {
    const char* var;
    std::string value;
    std::string want;  // empty: valid
  } cases[] = {
      {"DEV_ADMIN_OVERRIDE", "Z", ""},
      {"DEV_ADMIN_OVERRIDE", "管", ""},   // one code point, three bytes
      {"DEV_ADMIN_OVERRIDE", "   ", ""},  // blank: unset, the override is off
      {"DEV_ADMIN_OVERRIDE", "ab",
       "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), got 2 "
       "characters"},
      {"DEV_ADMIN_OVERRIDE", " Z",
       "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), got 2 "
       "characters"},
      {"DEV_ADMIN_OVERRIDE", "e\xcc\x81",  // e and a combining accent: two code points
       "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), got 2 "
       "characters"},
      {"DEV_ADMIN_OVERRIDE", "\xe7\xae",
       "config: DEV_ADMIN_OVERRIDE must be exactly one character (one Unicode code point), got "
       "invalid UTF-8"},
      {"CORS_ALLOWED_ORIGINS", "https://a.example, http://localhost:5173", ""},
      {"CORS_ALLOWED_ORIGINS", "https://a.example, http://localhost:5173/",
       "config: invalid CORS_ALLOWED_ORIGINS entry \"http://localhost:5173/\", must be an origin "
       "such as https://studio.example.com"},
      {"CORS_ALLOWED_ORIGINS", "https://a.example/app",
       "config: invalid CORS_ALLOWED_ORIGINS entry \"https://a.example/app\", must be an origin "
       "such as https://studio.example.com"},
      {"CORS_ALLOWED_ORIGINS", "null",
       "config: invalid CORS_ALLOWED_ORIGINS entry \"null\", must be an origin such as "
       "https://studio.example.com"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.var) + "=" + k.value);
    // Without this a refused DEV_ADMIN_OVERRIDE would still be set when the origin rows run, and
    // its message could hide theirs.
    for (const char* v : kVars) unsetenv(v);
    setenv(k.var, k.value.c_str(), 1);
    auto st = config::validate(config::loadServerEnv());
    EXPECT_EQ(st.has_value() ? std::string() : st.error().message(), k.want);
  }
}

TEST_F(ConfigTest, ProductionRefusesLoopbackInAnySpelling) {
  struct Case {
    const char* url;
    bool refused;
  } cases[] = {
      {"http://LOCALHOST:8090", true}, {"http://127.1:8090", true},
      {"http://0x7f000001", true},     {"http://2130706433/", true},
      {"http://[::1]:8090", true},     {"http://[::ffff:127.0.0.1]", true},
      {"http://10.0.0.5:8090", false}, {"https://[2001:db8::1]", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    setenv("APP_ENV", "production", 1);
    // The secret is set so that PB_URL is the only thing left for validate() to refuse.
    setenv("SESSION_SECRET", "secret", 1);
    setenv("PB_URL", k.url, 1);
    auto st = config::validate(config::loadServerEnv());
    EXPECT_EQ(!st.has_value(), k.refused);
    if (!st) {
      // Only the start is compared, as the rest of the message quotes the URL of the row.
      EXPECT_TRUE(st.error().message().starts_with(
          "config: production must not point to a test database, got PB_URL="))
          << st.error().message();
    }
  }
}

TEST_F(ConfigTest, SecretKeptWithBlanks) {
  // Blanks belong to the secret: trimming them would sign sessions with a different key.
  setenv("SESSION_SECRET", " s e ", 1);
  EXPECT_EQ(config::loadServerEnv().SessionSecret, " s e ");
}

TEST_F(ConfigTest, AdminUsers) {
  // Names are trimmed, empty ones dropped and repeats removed after trimming, so " alice " and
  // "alice" give one entry. A single entry that is no string empties the whole list, as does an
  // object, null or text that does not parse. In the last row the lone surrogate escape and the
  // stray byte each become U+FFFD.
  struct Case {
    std::string content;
    std::vector<std::string> want;
  } cases[] = {
      {R"([" alice ", "alice", "", "bob"])", {"alice", "bob"}},
      {"null", {}},
      {R"({"admins":["a"]})", {}},
      {R"(["a", 1])", {}},
      {"not json", {}},
      // One JSON document: text after the list makes nobody an administrator.
      {R"(["admin"] x)", {}},
      {"[\"admin\"] \n", {"admin"}},
      {"[\"ad\\udfffmin\", \"\xff\"]", {"ad\uFFFDmin", "\uFFFD"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.content);
    EXPECT_EQ(config::loadAdminUsers(write("admin.json", k.content)), k.want);
  }
  EXPECT_TRUE(config::loadAdminUsers((dir_ / "missing.json").string()).empty());
  // Takes the whole path once, from the variable through the file to IsAdmin(), which compares
  // exactly: neither another case nor a blank at the end matches.
  setenv("ADMIN_CONFIG_PATH", write("admin.json", R"(["root"])").c_str(), 1);
  auto c = config::loadServerEnv();
  EXPECT_TRUE(c.IsAdmin("root"));
  EXPECT_FALSE(c.IsAdmin("Root"));
  EXPECT_FALSE(c.IsAdmin("root "));
}

TEST_F(ConfigTest, DotenvLoading) {
  setenv("DOTENV_E", "", 1);  // present though empty: the file does not override it
  // A variable that is already set wins, so the second DOTENV_A line changes nothing. Quotes of
  // both kinds are stripped from the ends even if they do not pair up: "'x' gives x. A "#" inside
  // a value is kept, and lines without a key or without "=" are skipped.
  auto path = write(".env",
                    "# comment\n"
                    "  DOTENV_A  =  \"quoted value\"  \r\n"
                    "=skipped\n"
                    "no equals sign\n"
                    "DOTENV_B='\"both\"'\n"
                    "DOTENV_C=a#b\n"
                    "DOTENV_A=second wins not\n"
                    "DOTENV_D=\"'x'\n"
                    "DOTENV_E=from file\n");
  EXPECT_EQ(dotenv::Load(path), "");
  EXPECT_STREQ(getenv("DOTENV_A"), "quoted value");
  EXPECT_STREQ(getenv("DOTENV_B"), "both");
  EXPECT_STREQ(getenv("DOTENV_C"), "a#b");
  EXPECT_STREQ(getenv("DOTENV_D"), "x");
  EXPECT_STREQ(getenv("DOTENV_E"), "");
  // An empty result means no error, and a missing file is none: a server may be configured by its
  // environment alone.
  EXPECT_EQ(dotenv::Load((dir_ / "missing.env").string()), "");
}

TEST_F(ConfigTest, DotenvLongLineStopsReading) {
  auto path = write(".env", "DOTENV_A=1\nDOTENV_B=" + std::string(70000, 'x') + "\nDOTENV_C=3\n");
  // The long line is reported and ends the reading, so the line after it is not applied either.
  // What was set before it stays set, so an error does not mean that the environment is unchanged.
  EXPECT_NE(dotenv::Load(path), "");
  EXPECT_STREQ(getenv("DOTENV_A"), "1");
  EXPECT_EQ(getenv("DOTENV_B"), nullptr);
  EXPECT_EQ(getenv("DOTENV_C"), nullptr);
}

// The line is split at its first "=", so "A=b=c" has the value "b=c". An empty value is valid, an
// empty key is not.
TEST(DotenvParseLine, Forms) {
  struct Case {
    std::string line;
    bool ok;
    std::string key, value;
  } cases[] = {
      {"A=1", true, "A", "1"}, {"A = '\"v\"'", true, "A", "v"}, {"=1", false, "", ""},
      {"A", false, "", ""},    {"A=", true, "A", ""},           {"A=b=c", true, "A", "b=c"},
  };
  for (const auto& c : cases) {
    std::string k, v;
    EXPECT_EQ(dotenv::parseLine(c.line, k, v), c.ok) << c.line;
    // Key and value are compared only for accepted lines; for a refused one the test expects
    // nothing of them.
    if (c.ok) {
      EXPECT_EQ(k, c.key);
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
