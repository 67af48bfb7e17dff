#pragma once

#include <memory>

namespace repository {

class AuthRepository;
class HotelRepository;
class CaptchaStore;
class ModelRepository;
class TermRepository;
class AliasTermRepository;
class BlockTypeRepository;
class LoopGroupRepository;
class DeviceTemplateRepository;
class ConfigTemplateRepository;
class FirmwareRepository;
class HostConfigRepository;
class SystemLogRepository;
class ModelGroupRepository;
class ReadinessProbe;

// The storage bundle: one implementation of every storage interface, all from one back end.
// Built once at start and shared read-only by every request; each implementation guards its
// own state. Each interface is declared in its own header in this folder.
struct Repository {
  std::shared_ptr<AuthRepository> Auth;
  std::shared_ptr<HotelRepository> Hotel;
  std::shared_ptr<CaptchaStore> Captcha;
  std::shared_ptr<ModelRepository> Model;
  std::shared_ptr<TermRepository> Term;
  std::shared_ptr<AliasTermRepository> AliasTerm;
  std::shared_ptr<BlockTypeRepository> BlockType;
  std::shared_ptr<LoopGroupRepository> LoopGroup;
  std::shared_ptr<DeviceTemplateRepository> DeviceTemplate;
  std::shared_ptr<ConfigTemplateRepository> ConfigTemplate;
  std::shared_ptr<FirmwareRepository> Firmware;
  std::shared_ptr<HostConfigRepository> HostConfig;
  std::shared_ptr<SystemLogRepository> SystemLog;
  std::shared_ptr<ModelGroupRepository> ModelGroup;
  // Whether the back end can serve now (GET /api/ready).
  std::shared_ptr<ReadinessProbe> Readiness;
};

}  // namespace repository
