/*
 * Converts device templates and their loops and loop groups to JSON values and back. Each
 * direction lists its keys by hand, so a key added or renamed in a toJson must also change in the
 * matching decodeJson, or the field is lost on a round trip. A whole template passes its lists to
 * the builder and the decoder just like its plain fields.
 */
#include "internal/domain/device_template.h"

namespace domain {

namespace json = platform::json;

// An empty GroupName or TermID produces no key, while LoopAddr and DevType are written even when
// 0.
bj::value toJson(const DeviceTemplateInputLoop& loop) {
  return json::ObjectBuilder()
      .add("loopAddr", loop.LoopAddr)
      .add("devType", loop.DevType)
      .add("name", loop.Name)
      .add("type", loop.Type)
      .addNonEmpty("groupName", loop.GroupName)
      .addNonEmpty("termId", loop.TermID);
}

// Unlike in an input loop, termId is written here even when empty; only groupName can drop out.
bj::value toJson(const DeviceTemplateOutputLoop& loop) {
  return json::ObjectBuilder()
      .add("termId", loop.TermID)
      .add("termName", loop.TermName)
      .add("type", loop.Type)
      .add("loopAddr", loop.LoopAddr)
      .add("devType", loop.DevType)
      .addNonEmpty("groupName", loop.GroupName);
}

bj::value toJson(const DeviceTemplateLoopGroup& group) {
  return json::ObjectBuilder()
      .add("name", group.Name)
      .addNonEmpty("enUs", group.EnUS)
      .add("loopType", group.LoopType);
}

// Published is written even when false, and so is an empty Name or ID.
bj::value toJson(const DeviceTemplate& tpl) {
  return json::ObjectBuilder()
      .add("id", tpl.ID)
      .add("deviceId", tpl.DeviceID)
      .addNonEmpty("deviceName", tpl.DeviceName)
      .addNonEmpty("modelId", tpl.ModelID)
      .add("name", tpl.Name)
      .addNonEmpty("enUs", tpl.EnUS)
      .addNonEmpty("anchor", tpl.Anchor)
      .addNonEmpty("termId", tpl.TermID)
      .add("status", tpl.Status)
      .add("published", tpl.Published)
      .add("inputLoops", tpl.InputLoops)
      .add("outputLoops", tpl.OutputLoops)
      .add("events", tpl.Events)
      .add("loopGroups", tpl.LoopGroups);
}

// The add calls only tie keys to members of `loop`; nothing is read from `v` until decode runs,
// which must therefore come last.
platform::Status decodeJson(const bj::value& v, DeviceTemplateInputLoop& loop) {
  return json::Fields()
      .add("loopAddr", loop.LoopAddr)
      .add("devType", loop.DevType)
      .add("name", loop.Name)
      .add("type", loop.Type)
      .add("groupName", loop.GroupName)
      .add("termId", loop.TermID)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, DeviceTemplateOutputLoop& loop) {
  return json::Fields()
      .add("termId", loop.TermID)
      .add("termName", loop.TermName)
      .add("type", loop.Type)
      .add("loopAddr", loop.LoopAddr)
      .add("devType", loop.DevType)
      .add("groupName", loop.GroupName)
      .decode(v);
}

platform::Status decodeJson(const bj::value& v, DeviceTemplateLoopGroup& group) {
  return json::Fields()
      .add("name", group.Name)
      .add("enUs", group.EnUS)
      .add("loopType", group.LoopType)
      .decode(v);
}

// An empty deviceId is taken as it comes; it is not replaced by "unknown" at this point.
platform::Status decodeJson(const bj::value& v, DeviceTemplate& tpl) {
  return json::Fields()
      .add("id", tpl.ID)
      .add("deviceId", tpl.DeviceID)
      .add("deviceName", tpl.DeviceName)
      .add("modelId", tpl.ModelID)
      .add("name", tpl.Name)
      .add("enUs", tpl.EnUS)
      .add("anchor", tpl.Anchor)
      .add("termId", tpl.TermID)
      .add("status", tpl.Status)
      .add("published", tpl.Published)
      .add("inputLoops", tpl.InputLoops)
      .add("outputLoops", tpl.OutputLoops)
      .add("events", tpl.Events)
      .add("loopGroups", tpl.LoopGroups)
      .decode(v);
}

}  // namespace domain
