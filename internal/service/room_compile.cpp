/*
 * Completes the compile context with the room's execution-mode codes, then runs the compiler.
 */
#include "internal/service/room_compile.h"

#include "internal/service/compile/build.h"
#include "internal/service/exec_mode_codes.h"

namespace service {

compile::Image compileRoom(const platform::Context& ctx, repository::ModelRepository& models,
                           std::shared_ptr<const domain::ConfigData> config,
                           domain::CompileContext context, const platform::Time& releaseTime) {
  // Must come before `config` is moved away below; `context` is this function's own copy.
  context.ExecModeCodes = buildExecModeCodes(ctx, models, *config);
  return compile::Build(std::move(config), context, releaseTime);
}

}  // namespace service
