/*
 * Keeps captchas as PocketBase records and runs a thread that deletes the expired ones. Save
 * writes a record with the code's digest and the expiry in Unix milliseconds; GetAndDelete reads
 * the record and hands it out only if its own delete went through. The sweeper thread starts in
 * the constructor and is stopped and joined in the destructor, with mu_ guarding only the stop
 * flag.
 */
#include "internal/repository/pocketbase/captcha_record_store.h"

#include "internal/repository/pocketbase/record_requests.h"
#include "internal/repository/pocketbase/values.h"

namespace pocketbase {

namespace {

constexpr std::string_view kCaptchas = "captchas";

std::int64_t unixMillis(platform::Time t) {
  // Whole milliseconds, the rest dropped: 1,999,999 ns becomes 1 ms.
  return t.unixNanos() / 1'000'000;
}

}  // namespace

captchaRecordStore::captchaRecordStore(std::shared_ptr<Client> client, std::string digestKey,
                                       std::chrono::milliseconds sweepEvery, Clock now)
    : client_(std::move(client)), digestKey_(std::move(digestKey)), now_(std::move(now)) {
  // Started in the constructor body, when the members the loop uses are all initialised.
  sweeper_ = std::thread([this, sweepEvery] { sweepLoop(sweepEvery); });
}

captchaRecordStore::~captchaRecordStore() {
  {
    // Set under mu_, so the sweeper cannot miss the notification between testing the flag and
    // going to sleep. Cancelling the context then ends a sweep under way, and the join must come
    // before the members are destroyed.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  sweepCtx_.cancel();
  sweeper_.join();
}

platform::Status captchaRecordStore::Save(const platform::Context& ctx,
                                          const domain::Captcha& captcha) {
  auto rec = createOnce(*client_, ctx, kCaptchas,
                        {{"captcha_id", captcha.ID},
                         {"code_digest", domain::captchaCodeDigest(digestKey_, captcha.Code)},
                         {"expires_at", unixMillis(captcha.ExpiresAt)}});
  if (!rec) return std::unexpected(rec.error());
  return {};
}

platform::Result<std::optional<domain::Captcha>> captchaRecordStore::GetAndDelete(
    const platform::Context& ctx, std::string_view id) {
  auto records = listMatching(*client_, ctx, kCaptchas, RecordFilter().text("captcha_id", id));
  if (!records) return std::unexpected(records.error());
  if (records->empty()) return std::optional<domain::Captcha>();
  const Record& r = records->front();
  // PocketBase deletes without looking at the rows removed (core/db.go, delete), after a look-up
  // outside any transaction (apis/record_crud.go, recordDelete): two deletes sent alone can
  // both answer 204. In a batch only the first finds the record.
  auto taken = atomicChange(*client_, ctx, "DELETE", recordPath(kCaptchas, strVal(r, "id")));
  if (!taken) {
    // Another login deleted it first: it took the captcha.
    if (isNotFound(taken.error()) || isMissingInBatch(taken.error()))
      return std::optional<domain::Captcha>();
    return std::unexpected(taken.error());
  }
  domain::Captcha captcha;
  captcha.ID = std::string(id);
  captcha.CodeDigest = strVal(r, "code_digest");
  captcha.ExpiresAt = platform::Time::fromUnixNanos(intVal(r, "expires_at") * 1'000'000);
  return std::optional<domain::Captcha>(std::move(captcha));
}

void captchaRecordStore::SweepExpired(const platform::Context& ctx) {
  auto expired =
      client_->ListAll(ctx, kCaptchas, "expires_at < " + std::to_string(unixMillis(now_())));
  if (!expired) return;
  for (const auto& r : *expired) (void)deleteRecord(*client_, ctx, kCaptchas, strVal(r, "id"));
}

void captchaRecordStore::sweepLoop(std::chrono::milliseconds every) {
  std::unique_lock lock(mu_);
  // wait_for gives false when the interval passes without a stop, so the first sweep comes one
  // interval after the start. The lock is dropped during the sweep so that the destructor can set
  // the flag meanwhile.
  while (!stopCv_.wait_for(lock, every, [this] { return stopping_; })) {
    lock.unlock();
    SweepExpired(sweepCtx_);
    lock.lock();
  }
}

}  // namespace pocketbase
