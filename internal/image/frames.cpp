/*
 * Splits an image into frames and records every departure from the format as a fault instead of
 * stopping at the first. Reader walks the bytes with one cursor, pos_: run decides what stands
 * there, readFrame or skipToMagic consumes it, and finish judges the frame count and the padding
 * once the walk is over. Frames keep views into the input, so the input must outlive the result. A
 * separate helper turns hex text into the bytes it spells before inspection.
 */
#include "internal/image/frames.h"

#include <algorithm>

#include "internal/image/blocks.h"
#include "internal/image/crc_text.h"
#include "internal/platform/crc16.h"

namespace image {

namespace {

// The fault text for a short frame length spells this size out as 10-byte, so the two must change
// together.
constexpr std::size_t kHeaderBytes = 10;
constexpr char kMagic[] = {static_cast<char>(0xCC), static_cast<char>(0xC0)};

// Little-endian: bytes 0x37 0x4B give 0x4B37. The casts stop bytes from 0x80 up from
// sign-extending into the high half. The caller must make sure offset + 1 is in range.
std::uint16_t u16(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::string n(std::size_t v) {
  return std::to_string(v);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) { result_.size = bytes.size(); }

  // Can run only once per Reader, as it moves the result out. Each pass of the loop either ends it
  // or advances pos_ by at least one byte, so it terminates on any input.
  Inspection run() {
    if (bytes_.empty()) fault(0, 0, "the image is empty");
    while (pos_ < bytes_.size()) {
      std::string_view rest = bytes_.substr(pos_);
      if (rest.find_first_not_of('\0') == std::string_view::npos) break;  // trailing zeros
      const std::string_view magic(kMagic, 2);
      // A lone 0xCC as the last byte also counts as a cut header, because substr then yields one
      // byte and the magic starts with it. Past this check, a rest that starts with the magic has
      // all 10 header bytes, which the u16 reads below rely on.
      if (rest.size() < kHeaderBytes && magic.starts_with(rest.substr(0, 2))) {
        fault(next(), pos_,
              "the frame header is cut short: " + n(rest.size()) + " of " + n(kHeaderBytes) +
                  " bytes");
        pos_ = bytes_.size();
        tailDamaged_ = true;
        break;
      }
      if (!rest.starts_with(magic)) {
        skipToMagic(rest);
        continue;
      }
      // readFrame subtracts the header size from the length, which would wrap around for a smaller
      // value.
      if (u16(rest, 2) < kHeaderBytes) {
        fault(next(), pos_ + 2,
              "frame length " + n(u16(rest, 2)) + " is shorter than the 10-byte header");
        // Steps over the magic so that the same header is not found again. The search then starts
        // one byte further on, which misses nothing: a magic in the length field would read as
        // 0xC0CC, far above 10. The fault is already recorded, hence no second report.
        pos_ += 2;
        skipToMagic(bytes_.substr(pos_), false);
        continue;
      }
      readFrame(rest);
    }
    finish();
    return std::move(result_);
  }

 private:
  std::size_t next() const { return result_.frames.size() + 1; }

  void fault(std::size_t frame, std::size_t offset, std::string what) {
    result_.faults.push_back({frame, offset, std::move(what)});
  }

  // Bytes that start no frame: skipped up to the next magic, or to the end.
  void skipToMagic(std::string_view rest, bool report = true) {
    // Starting at 1 guarantees progress; the callers have ruled out a magic at 0.
    std::size_t found = rest.find(std::string_view(kMagic, 2), 1);
    std::size_t skipped = found == std::string_view::npos ? rest.size() : found;
    if (report)
      fault(
          0, pos_,
          n(skipped) + " bytes " +
              (result_.frames.empty() ? "before the first frame" : "after frame " + n(next() - 1)) +
              " start no frame (no 0xCC 0xC0)");
    pos_ += skipped;
    tailDamaged_ = true;
  }

  void readFrame(std::string_view rest) {
    Frame f;
    f.position = next();
    f.offset = pos_;
    f.length = u16(rest, 2);
    f.storedCrc = u16(rest, 4);
    f.number = u16(rest, 6);
    f.total = u16(rest, 8);
    f.complete = f.length <= rest.size();
    // For length 28 with 20 bytes left, data is the 10 bytes after the header.
    f.data = rest.substr(kHeaderBytes, std::min<std::size_t>(f.length, rest.size()) - kHeaderBytes);
    if (!f.complete) {
      fault(f.position, pos_ + 2,
            "frame length " + n(f.length) + " runs past the end of the image: " + n(rest.size()) +
                " bytes present, the CRC is not checked");
    } else if (std::uint16_t crc = platform::crc16Modbus(f.data); crc != f.storedCrc) {
      fault(f.position, pos_ + 4,
            "CRC " + crcText(f.storedCrc) + " does not match the data's CRC " + crcText(crc));
    } else {
      f.crcOk = true;
    }
    // The expected number is the place among the frames found, so one lost frame makes each later,
    // correctly numbered frame report a fault too.
    if (f.number != f.position)
      fault(f.position, pos_ + 6, "frame number " + n(f.number) + ", expected " + n(f.position));
    if (result_.frames.empty()) {
      total_ = f.total;
    } else if (f.total != total_) {
      fault(f.position, pos_ + 8,
            "frame total " + n(f.total) + " differs from the first frame's " + n(total_));
    }
    // Blocks are checked even when the CRC is wrong or the frame is cut short. The vector is a
    // member so that its capacity is reused from frame to frame.
    blockFaults_.clear();
    checkBlock(f.data, blockFaults_);
    // Block offsets count from the block's first byte, so the frame start and header are added to
    // get an image offset.
    for (auto& bf : blockFaults_)
      fault(f.position, pos_ + kHeaderBytes + bf.offset, std::move(bf.what));
    // Must follow the faults above, which use pos_ as the frame's start.
    pos_ += kHeaderBytes + f.data.size();
    framesEnd_ = pos_;
    // A complete frame clears damage seen earlier, so the padding is judged again if the image
    // ends well.
    tailDamaged_ = !f.complete;
    result_.frames.push_back(f);
  }

  void finish() {
    const std::size_t found = result_.frames.size();
    if (found > 0 && found != total_)
      fault(0, framesEnd_, "the image holds " + n(found) + " frames, its headers say " + n(total_));
    // The padding; not judged after damage at the end, which already has its fault.
    if (tailDamaged_) return;
    const std::size_t zeros = bytes_.size() - pos_;  // only zero bytes are left
    // Padding needed to reach a multiple of 4: an end at 30 wants 2, an end at 32 wants 0.
    const std::size_t want = (4 - pos_ % 4) % 4;
    if (found == 0) {
      if (zeros > 0) fault(0, pos_, n(zeros) + " zero bytes and no frame");
    } else if (zeros > want) {
      fault(0, pos_ + want,
            n(zeros) + " zero bytes after the last frame, where the padding is " + n(want));
    } else if (zeros < want) {
      fault(0, bytes_.size(),
            "the image is " + n(bytes_.size()) + " bytes, not a multiple of 4: " + n(want - zeros) +
                " bytes of zero padding are missing");
    } else {
      result_.padding = zeros;
    }
  }

  std::string_view bytes_;
  Inspection result_;
  std::size_t pos_ = 0;
  std::size_t framesEnd_ = 0;
  std::uint16_t total_ = 0;
  bool tailDamaged_ = false;  // the bytes read last were not a whole frame
  std::vector<BlockFault> blockFaults_;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

Inspection inspect(std::string_view bytes) {
  return Reader(bytes).run();
}

std::string imageBytes(std::string content) {
  std::size_t digits = 0;
  for (char c : content) {
    if (hexDigit(c) >= 0)
      ++digits;
    else if (!isSpace(c))
      return content;
  }
  // Content that is empty or only white space has no digits and comes back unchanged.
  if (digits == 0 || digits % 2 != 0) return content;
  std::string out;
  out.reserve(digits / 2);
  // Holds the first digit of a pair, or -1 between pairs. White space does not reset it, so a pair
  // may be split across lines.
  int high = -1;
  for (char c : content) {
    int d = hexDigit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high << 4 | d);
      high = -1;
    }
  }
  return out;
}

}  // namespace image
