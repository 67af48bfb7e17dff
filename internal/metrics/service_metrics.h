#pragma once

// Instruments of the services: compile and publish times, captchas issued and taken, and
// logins turned away by the throttle.

#include <chrono>
#include <string_view>

namespace metrics {

// room_config_compile_duration_seconds: one compile of a room configuration for the compile
// endpoint (execution-mode codes gathered and image built).
void compileDuration(std::chrono::nanoseconds took);

// room_config_publish_duration_seconds{outcome="published"|"failed"}: one publish, lock to release.
void publishDuration(bool published, std::chrono::nanoseconds took);

// captchas_issued_total: captchas made and stored.
void captchaIssued();

// captchas_taken_total{outcome}: captchas a login took from the store: "matched", "mismatch",
// "expired" or "not_found".
void captchaTaken(std::string_view outcome);

// logins_throttled_total: logins answered 429 without a password check.
void loginThrottled();

}  // namespace metrics
