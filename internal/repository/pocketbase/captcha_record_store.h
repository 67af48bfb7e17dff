#pragma once

// Captchas kept in the PocketBase collection `captchas`, so that a captcha fetched through one
// server process can be answered through another (AUTH_CAPTCHA_STORE=pocketbase). A record
// holds the captcha id, the keyed digest of its code (never the code) and its expiry.
//
// GetAndDelete takes a captcha by deleting its record: of two logins that read the same record
// at once only the one whose delete succeeds gets it, so a captcha is still answered once.
// An expired record is removed when it is read (and handed out: the login judges expiry) and
// by a background sweep.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/repository/captcha_store.h"
#include "internal/repository/pocketbase/client.h"

namespace pocketbase {

class captchaRecordStore : public repository::CaptchaStore {
 public:
  using Clock = std::function<platform::Time()>;

  // `digestKey` keys the code digests (the login checks answers with the same key). Every
  // `sweepEvery` a background thread deletes the expired records.
  captchaRecordStore(std::shared_ptr<Client> client, std::string digestKey,
                     std::chrono::milliseconds sweepEvery = std::chrono::minutes(1),
                     Clock now = platform::Time::now);
  ~captchaRecordStore() override;
  captchaRecordStore(const captchaRecordStore&) = delete;
  captchaRecordStore& operator=(const captchaRecordStore&) = delete;

  platform::Status Save(const platform::Context& ctx, const domain::Captcha& captcha) override;
  // The captcha with ID, expiry and CodeDigest (Code and SVG are not kept).
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context& ctx,
                                                                std::string_view id) override;

  // Deletes every record that expired before now; errors are dropped (the next sweep retries).
  void SweepExpired(const platform::Context& ctx);

 private:
  void sweepLoop(std::chrono::milliseconds every);

  std::shared_ptr<Client> client_;
  const std::string digestKey_;
  Clock now_;

  platform::Context sweepCtx_;  // cancelled when the store goes away
  std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace pocketbase
