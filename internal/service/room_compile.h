#pragma once

// The compile of a room configuration, as the compile endpoint runs it.

#include <memory>

#include "internal/domain/compile_records.h"
#include "internal/domain/room_config.h"
#include "internal/platform/clock.h"
#include "internal/platform/context.h"
#include "internal/repository/model_repository.h"
#include "internal/service/compile/build.h"

namespace service {

// Replaces the execution-mode table of `context` with the one of the room's condition model
// in `models` (buildExecModeCodes), compiles `config` with the release time `releaseTime`,
// and gives the image with its log (compile::appendAnswerJson writes the compile answer; the
// image holds `config`, which its log views). Never fails: an image the compiler
// refuses is an answer with its errors and without `datHex`. HostConfigService::Compile runs
// it at the current time; the offline image tool with a time of its choice, so that its output
// can be reproduced.
compile::Image compileRoom(const platform::Context& ctx, repository::ModelRepository& models,
                           std::shared_ptr<const domain::ConfigData> config,
                           domain::CompileContext context, const platform::Time& releaseTime);

}  // namespace service
