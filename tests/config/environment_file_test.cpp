// The service's environment file (deploy/debian/server.env) against the settings the server
// reads: each one listed once, "#NAME=value" lines holding the default, no secret filled in,
// and values that systemd and the server's own `.env` reader both take as written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/config/config.h"

namespace {

constexpr const char* kEnvironmentFile = "deploy/debian/server.env";
constexpr const char* kSettingsSource = "internal/config/config.cpp";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Setting {
  std::string name;
  std::string value;
  bool commented;  // "#NAME=value": the default, shown
};

// The "NAME=value" and "#NAME=value" lines; the others are blank or prose ("# ...").
std::vector<Setting> fileSettings() {
  static const std::regex line(R"(^(#?)([A-Z][A-Z0-9_]*)=(.*)$)");
  std::vector<Setting> settings;
  std::istringstream in(readFile(kEnvironmentFile));
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) settings.push_back({m[2], m[3], m[1] == "#"});
  }
  return settings;
}

// The names the settings loader reads: the first argument of env(), envInt(), envList()...
std::set<std::string> namesRead() {
  static const std::regex call(R"(\benv[A-Za-z]*\("([A-Z][A-Z0-9_]*)\")");
  const std::string source = readFile(kSettingsSource);
  std::set<std::string> names;
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

// The settings as the server uses them: API_REQUIRE_SESSION's text as written is kept only to
// refuse one that is no boolean.
config::Config loaded() {
  config::Config c = config::loadServerEnv();
  c.ApiRequireSessionText.clear();
  return c;
}

class EnvironmentFile : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  void clear() {
    for (const auto& s : fileSettings()) unsetenv(s.name.c_str());
  }
};

TEST_F(EnvironmentFile, ListsEverySettingOnceInPlainForm) {
  std::set<std::string> listed;
  for (const auto& s : fileSettings()) {
    SCOPED_TRACE(s.name);
    EXPECT_TRUE(listed.insert(s.name).second) << "listed twice";
    // Quotes, backslashes, blanks and "$" are read differently by systemd.
    EXPECT_EQ(s.value.find_first_of("\"'\\ \t$"), std::string::npos) << s.value;
  }
  const std::set<std::string> read = namesRead();
  EXPECT_GT(read.size(), 30u);
  EXPECT_EQ(listed, read);
}

TEST_F(EnvironmentFile, CommentedValuesAreTheDefaults) {
  const config::Config defaults = loaded();
  for (const auto& s : fileSettings()) {
    if (!s.commented) continue;
    SCOPED_TRACE(s.name + "=" + s.value);
    setenv(s.name.c_str(), s.value.c_str(), 1);
    EXPECT_TRUE(loaded() == defaults);
    unsetenv(s.name.c_str());
  }
}

TEST_F(EnvironmentFile, SetsOnlyWhatTheServiceNeeds) {
  // Every other line that is not commented is left empty for the operator: secrets, the
  // PocketBase address, the front end's origins.
  const std::map<std::string, std::string> serviceValues = {
      {"APP_ENV", "production"},
      {"ADMIN_CONFIG_PATH", "/etc/roomhost-studio/admin.json"},
  };
  std::map<std::string, std::string> set;
  for (const auto& s : fileSettings())
    if (!s.commented && !s.value.empty()) set[s.name] = s.value;
  EXPECT_EQ(set, serviceValues);
  for (const char* secret :
       {"SESSION_SECRET", "PB_TOKEN", "PB_ADMIN_PASSWORD", "BAIDU_TRANSLATE_SECRET_KEY",
        "DEV_ADMIN_PASSWORD", "DEV_DEMO_PASSWORD", "DEV_ADMIN_OVERRIDE"}) {
    SCOPED_TRACE(secret);
    bool empty = false;
    for (const auto& s : fileSettings()) empty = empty || (s.name == secret && !s.commented);
    EXPECT_TRUE(empty) << "no empty line for the operator to fill in";
  }
}

}  // namespace
