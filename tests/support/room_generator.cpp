#include "support/room_generator.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace roomgen {

std::uint8_t Choices::byte() {
  if (!rng_) {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  if (pendingBytes_ == 0) {
    pending_ = (*rng_)();
    pendingBytes_ = 8;
  }
  const auto b = static_cast<std::uint8_t>(pending_);
  pending_ >>= 8;
  --pendingBytes_;
  drawn_ += static_cast<char>(b);
  return b;
}

std::uint64_t Choices::next(std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
  return v;
}

std::uint64_t Choices::below(std::uint64_t n) {
  if (n <= 1) return 0;
  std::size_t bytes = 1;
  while (bytes < 8 && (n - 1) >> (8 * bytes) != 0) ++bytes;
  return next(bytes) % n;
}

std::uint64_t Choices::any() {
  return next(8);
}

namespace {

// The largest counts whose blocks still fit a frame (data bytes up to 65,525): a
// device-exists block is 80 + 4 per input loop + 32 per output loop, a device-action block
// 117 + 8 per action.
constexpr std::uint64_t kMaxBlock = 65525;
constexpr std::uint64_t kMaxActions = (kMaxBlock - 117) / 8;

class Generator {
 public:
  Generator(Choices& c, Shape shape) : c_(c), shape_(shape) {}

  Room room() {
    Room r;
    // Any shape: mostly small rooms; one in 512 of each of the others.
    if (shape_ == Shape::Any) {
      const auto pick = c_.below(512);
      shape_ = pick == 511   ? Shape::LargestDevice
               : pick == 510 ? Shape::LargestCard
               : pick == 509 ? Shape::ManyDevices
                             : Shape::Any;
    }
    r.config.HotelID = integer();
    r.config.RoomTypeID = integer();
    r.config.Version = integer();
    for (auto n = c_.below(6); n-- > 0;) loopNames_.push_back(text());
    loopNames_.push_back("");  // an action whose loop name is empty
    r.config.Devices.emplace();
    const std::uint64_t devices = shape_ == Shape::ManyDevices     ? 100 + c_.below(200)
                                  : shape_ == Shape::LargestDevice ? 1 + c_.below(3)
                                  : chance(32)                     ? c_.below(60)
                                                                   : c_.below(7);
    for (std::uint64_t d = 0; d < devices; ++d)
      r.config.Devices->push_back(device(shape_ == Shape::LargestDevice && d == 0));
    r.config.Events.emplace();
    const std::uint64_t events = shape_ == Shape::LargestCard ? 1 + c_.below(3)
                                 : chance(32)                 ? c_.below(24)
                                                              : c_.below(6);
    for (std::uint64_t e = 0; e < events; ++e)
      r.config.Events->push_back(event(shape_ == Shape::LargestCard && e == 0));
    r.context = context();
    return r;
  }

 private:
  // One time in `oneIn`; never once given bytes are used up.
  bool chance(std::uint64_t oneIn) { return c_.below(oneIn) == oneIn - 1; }

  std::int64_t integer() {
    switch (c_.below(5)) {
      case 0:
        return static_cast<std::int64_t>(c_.below(20));
      case 1:
        return -static_cast<std::int64_t>(c_.below(1000));
      case 2:
        return static_cast<std::int64_t>(c_.below(70000));
      default:
        return static_cast<std::int64_t>(c_.any());
    }
  }

  // Texts of every kind the compiler writes into a field or the log: ASCII, Chinese (GBK
  // two-byte), characters without a GBK code (the whole text then goes in as UTF-8), JSON's
  // quote, backslash and control characters, the characters the answer escapes (< > & U+2028
  // U+2029). One in eight is long: over the 32- and 64-byte fields, and many times an image
  // byte's share of the answer.
  std::string text() {
    static constexpr std::array<const char*, 24> kPieces = {
        "a", "Z9",     " ",      "主",   "灯", "客厅", "卧室窗帘电机", "😀", "€",
        "é", "\\",     "\"",     "\n",   "\t", "\x01", "\x1f",         "<", ">",
        "&", "\u2028", "\u2029", "\x7f", "}",  "],{"};
    static constexpr std::array<const char*, 4> kLong = {"豪华海景大床房", "走廊筒灯回路",
                                                         "智能窗帘", "夜灯"};
    std::string t;
    if (chance(8) && shape_ == Shape::Any) {
      for (auto n = 6 + c_.below(15); n-- > 0;) t += kLong[c_.below(kLong.size())];
      return t;
    }
    for (auto n = c_.below(10); n-- > 0;) t += kPieces[c_.below(kPieces.size())];
    return t;
  }

  std::string loopName() { return loopNames_[c_.below(loopNames_.size())]; }

  domain::ConfigDevice device(bool largest) {
    domain::ConfigDevice d;
    d.DeviceID = "d" + std::to_string(c_.below(8));  // ids collide now and then
    d.Name = text();
    d.Kind = "kind";
    d.DeviceType = integer();
    if (chance(3)) d.DeviceAddr = integer();
    if (chance(8)) d.ConditionModel = chance(2) ? "标准客房条件" : text();
    const std::uint64_t inputs = c_.below(chance(8) ? 40 : 5);
    const std::uint64_t outputs =
        largest ? (kMaxBlock - 80 - 4 * inputs) / 32 - c_.below(3) : c_.below(chance(8) ? 40 : 5);
    d.InputLoops.emplace();
    for (std::uint64_t i = 0; i < inputs; ++i) {
      domain::InputLoop l;
      l.LoopAddr = c_.below(4) ? static_cast<std::int64_t>(c_.below(8)) : integer();
      l.Name = text();
      l.Alias = text();
      d.InputLoops->push_back(std::move(l));
    }
    d.OutputLoops.emplace();
    for (std::uint64_t o = 0; o < outputs; ++o) {
      domain::OutputLoop l;
      l.LoopAddr = c_.below(4) ? static_cast<std::int64_t>(c_.below(8)) : integer();
      l.Name = loopName();
      l.Alias = text();
      d.OutputLoops->push_back(std::move(l));
    }
    return d;
  }

  // `withLargest`: its first card has the most actions a frame takes.
  domain::ConfigEvent event(bool withLargest) {
    static constexpr std::array<const char*, 7> kKinds = {"单击",     "点击", "双击", "长按",
                                                          "长按释放", "",     "三击"};
    domain::ConfigEvent e;
    e.ID = "e";
    e.DeviceID = chance(4) ? "" : "d" + std::to_string(c_.below(8));
    e.LoopAddr = c_.below(4) ? static_cast<std::int64_t>(c_.below(8)) : integer();
    e.EventType = kKinds[c_.below(kKinds.size())];
    e.Scenes.emplace();
    const std::uint64_t cards = withLargest ? 1 + c_.below(3) : c_.below(4);
    for (std::uint64_t k = 0; k < cards; ++k) e.Scenes->push_back(card(withLargest && k == 0));
    return e;
  }

  domain::SceneCard card(bool largest) {
    domain::SceneCard s;
    s.ID = "s";
    s.Enabled = chance(2);
    s.SceneNo = integer();
    s.CompileNo = chance(2) ? 0 : integer();
    s.Alias = text();
    s.ExecMode = mode();
    s.ConditionMask = c_.any();
    // 0 to a few actions mostly; one card in sixty around the count byte's wrap at 256.
    const std::uint64_t actions = largest      ? kMaxActions - c_.below(4)
                                  : chance(60) ? 230 + c_.below(60)
                                               : c_.below(6);
    s.Actions.emplace();
    for (std::uint64_t a = 0; a < actions; ++a) s.Actions->push_back(action());
    return s;
  }

  domain::SceneAction action() {
    static constexpr std::array<const char*, 6> kMethods = {
        "SetRelay", "SetBrightness", "SetCurtain", "setrelay", "", "Open 窗帘"};
    domain::SceneAction a;
    a.ID = "a";
    a.Method = kMethods[c_.below(kMethods.size())];
    a.OutputLoop = chance(6) ? text() : loopName();
    a.OutputDevice = "dev";
    a.Params = params();
    return a;
  }

  // "Delay" and "DelayUnit" in every shape: missing, integers of any size and sign, numbers
  // beyond 64 bits, fractions, texts, null, booleans, lists, objects; other keys beside them.
  domain::bj::object params() {
    domain::bj::object p;
    auto value = [&]() -> domain::bj::value {
      switch (c_.below(10)) {
        case 0:
          return integer();
        case 1:
          return c_.any();  // unsigned 64-bit
        case 2:
          return static_cast<double>(integer()) / 7.0;
        case 3:
          return -1e300;
        case 4:
          return "5";
        case 5:
          return nullptr;
        case 6:
          return true;
        case 7:
          return domain::bj::array{1, 2};
        case 8:
          return domain::bj::object{{"Delay", 1}};
        default:
          return static_cast<std::int64_t>(c_.below(256));
      }
    };
    if (chance(4)) p.emplace("Other", value());
    if (!chance(4)) p.emplace("Delay", value());
    if (!chance(4)) p.emplace("DelayUnit", value());
    return p;
  }

  std::string mode() {
    static constexpr std::array<const char*, 4> kModes = {"正常模式", "睡眠模式", "离家模式", ""};
    return chance(8) ? text() : kModes[c_.below(kModes.size())];
  }

  domain::CompileContext context() {
    domain::CompileContext x;
    x.Author = text();
    x.ToolVersion = chance(4) ? text()
                              : std::to_string(integer()) + "." + std::to_string(c_.below(300)) +
                                    "." + std::to_string(c_.below(10)) + ".7.8";
    x.HotelName = text();
    x.HotelCode = static_cast<std::uint32_t>(c_.any());
    x.HotelGroupName = text();
    x.RoomTypeName = text();
    x.MCUName = text() + text();
    if (!chance(4))
      x.ExecModeCodes = domain::ExecModeTable{
          {"睡眠模式", static_cast<std::uint8_t>(c_.below(256))}, {"正常模式", 0}};
    return x;
  }

  Choices& c_;
  Shape shape_;
  std::vector<std::string> loopNames_;
};

}  // namespace

Room generateRoom(Choices& choices, Shape shape) {
  return Generator(choices, shape).room();
}

}  // namespace roomgen
