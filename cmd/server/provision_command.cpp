/*
 * Brings a PocketBase server in line with the bundled schema: it logs in as superuser, reads the
 * server's collections and settings, plans the difference, prints the plan and applies it.
 * Failures found before the first request (arguments, settings, schema) give status 2, later ones
 * 1. Nothing in the schema or settings is changed before applyProvision, the last step.
 */
#include "cmd/server/provision_command.h"

#include <cstdio>

#include "internal/config/config.h"
#include "internal/platform/context.h"
#include "internal/repository/pocketbase/provision.h"
#include "pkg/dotenv/dotenv.h"

namespace {

constexpr std::string_view kLoginPath = "/api/collections/_superusers/auth-with-password";

void out(const std::string& line) {
  std::printf("%s\n", line.c_str());
}
void err(const std::string& line) {
  std::fprintf(stderr, "provision-pocketbase: %s\n", line.c_str());
}

// Recognises the case by the start of the client's message text, so the two must change together;
// otherwise an unreachable server would be reported as a refused login.
bool unreachable(const platform::Error& e) {
  return e.message().starts_with("pocketbase: request failed");
}

}  // namespace

int runProvisionCommand(const std::vector<std::string>& args) {
  bool dryRun = false;
  for (const auto& a : args) {
    if (a != "--dry-run") {
      err("unknown argument " + a + " (usage: server provision-pocketbase [--dry-run])");
      return 2;
    }
    dryRun = true;
  }
  // Must come before loadServerEnv, which reads the settings. The path is relative to the working
  // directory.
  dotenv::Load("../.env");
  const config::Config cfg = config::loadServerEnv();
  // A URL of nothing but blanks counts as unset, like an empty one.
  if (cfg.PocketBaseURL.find_first_not_of(" \t\r\n") == std::string::npos) {
    err("PB_URL is not set");
    return 2;
  }
  if (cfg.PocketBaseAdminEmail.empty() || cfg.PocketBaseAdminPassword.empty()) {
    err("PB_ADMIN_EMAIL and PB_ADMIN_PASSWORD must name a superuser");
    return 2;
  }
  auto schema = pocketbase::parseSchema(pocketbase::bundledSchemaText());
  if (!schema) {
    err(schema.error().message());
    return 2;
  }

  // Starts without a token, since the login request is what obtains one.
  pocketbase::Client client(cfg.PocketBaseURL, "");
  platform::Context ctx;
  boost::json::value credentials(boost::json::object{{"identity", cfg.PocketBaseAdminEmail},
                                                     {"password", cfg.PocketBaseAdminPassword}});
  auto login = client.Do(ctx, "POST", kLoginPath, credentials);
  if (!login) {
    err(unreachable(login.error())
            ? "PocketBase at " + client.baseURL() + " is unreachable: " + login.error().message()
            : "superuser login refused: " + login.error().message());
    return 1;
  }
  auto token = login->find("token");
  // The order matters: the end check guards the access to the value, and the string check guards
  // get_string, which throws on another kind.
  if (token == login->end() || !token->value().is_string() || token->value().get_string().empty()) {
    err("superuser login answered without a token");
    return 1;
  }
  // The reads and changes below use this same client, so the token has to be set first.
  client.SetToken(std::string(token->value().get_string()));

  auto server = pocketbase::fetchCollections(client, ctx);
  if (!server) {
    err("cannot read the server's collections: " + server.error().message());
    return 1;
  }
  auto settings = pocketbase::fetchSettings(client, ctx);
  if (!settings) {
    err("cannot read the server's settings: " + settings.error().message());
    return 1;
  }
  auto plan = pocketbase::planProvision(*schema, *server, *settings);
  if (!plan) {
    err(plan.error().message());
    return 1;
  }
  if (plan->nothingToDo()) {
    out("nothing to do: the server holds every collection, field and index of the schema, "
        "and batch requests are on");
    return 0;
  }
  for (const auto& line : plan->describe()) out(line);
  // One conflict holds back the whole plan, including changes that have none. The check stands
  // before the dry-run exit, so a dry run also reports conflicts with status 1.
  if (!plan->conflicts.empty()) {
    err(std::to_string(plan->conflicts.size()) +
        " conflict(s): nothing changed; fix the server's fields by hand and run again");
    return 1;
  }
  if (dryRun) {
    out("dry run: nothing changed");
    return 0;
  }
  if (auto st = pocketbase::applyProvision(client, ctx, *plan); !st) {
    err(st.error().message());
    return 1;
  }
  out("done: " + std::to_string(plan->changes.size()) + " collection(s) created or changed" +
      (plan->settings ? ", batch requests enabled" : ""));
  return 0;
}
