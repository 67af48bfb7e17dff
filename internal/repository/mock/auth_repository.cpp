/*
 * Checks a login against two accounts fixed at construction and answers with the account's details
 * and the hotel data read from disk. The context is tested first, then the name and password, and
 * the file is read only for an accepted login, so a refused one never reports a file error.
 */
#include "internal/repository/mock/auth_repository.h"

#include "internal/repository/mock/data_files.h"

namespace mock {

AuthRepository::AuthRepository(std::string dataDir, std::string adminPassword,
                               std::string demoPassword)
    : dataDir_(std::move(dataDir)),
      devAccounts_{{"admin", "管理员", "管理员", std::move(adminPassword)},
                   {"demo", "演示用户", "管理员", std::move(demoPassword)}} {}

platform::Result<domain::LoginResult> AuthRepository::Login(const platform::Context& ctx,
                                                            std::string_view username,
                                                            std::string_view password) {
  if (auto e = platform::ctxErr(ctx, "auth.login")) return std::unexpected(*e);

  const devAccount* account = nullptr;
  for (const auto& a : devAccounts_) {
    if (a.UserName == username) account = &a;
  }
  // An unknown name and a wrong password give the same error; the null test comes first because
  // the second operand dereferences the account.
  if (account == nullptr || !repository::devPasswordMatches(account->Password, password))
    return platform::fail(repository::ErrLoginRefused);

  domain::LoginResult result;
  if (auto st = readJSON(mockDataPath(dataDir_, "hotels.json"), result.HotelData); !st)
    return std::unexpected(st.error());
  result.Token = "mock-token-" + account->UserName;
  result.UserInfo.UserName = account->UserName;
  result.UserInfo.UserNameCn = account->UserNameCn;
  result.UserInfo.Role = account->Role;
  return result;
}

}  // namespace mock
