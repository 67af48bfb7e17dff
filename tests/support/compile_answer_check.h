#pragma once

// Checks of a compile answer against what nobody in the compiler wrote: a strict JSON parser
// (Boost.JSON's), OpenSSL's MD5 and the image reader (internal/image, which shares nothing with
// the compiler). Used by the tests and the fuzz target alike, so free of any test framework:
// each check gives the faults it found as texts, none when the answer is sound.

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace answercheck {

// `text` as one JSON document under RFC 8259 alone: no comments, no trailing commas, no
// control character or invalid UTF-8 inside a string, nothing but white space after the value.
// The parser's complaint, with the offset where it stopped, when it is not.
std::expected<boost::json::value, std::string> parseStrict(std::string_view text);

// The faults of a compile answer of an image the compiler did not refuse (the endpoint's
// `data`, or what `roomimage compile` prints): keys datMd5, datHex, logs, errors in that
// order; `datHex` lower-case hex of the image and `datMd5` its MD5; the image sound as the
// image reader reads it, with one log entry per frame in frame order; each entry's `bytes` the
// frame in spaced upper-case hex, its block name and title those of the frame's block, and its
// fields the ones the reader gives (frame number and total, length, and each value the block
// holds: texts as their fixed-width GBK field, numbers cut to their field width, event kinds and
// methods as their codes, one action field per action record); `errors` null. When `image` is
// given, the answer's image must be exactly it.
std::vector<std::string> compileAnswerFaults(const boost::json::value& answer,
                                             const std::string* image = nullptr);

// The MD5 of `bytes` as 32 lower-case hex digits (OpenSSL's digest, hex written here).
std::string md5Text(std::string_view bytes);

// How the image reader shows the fixed-width GBK field of `width` bytes that holds `text`: its
// GBK bytes (its UTF-8 bytes when a character has no GBK code), cut at `width`.
std::string shownField(std::string_view text, std::size_t width);
// The low `bytes` bytes of `v` (two's complement), in decimal.
std::string lowBits(std::int64_t v, int bytes);
// How the reader shows the four tool-version bytes of a version text: the low byte of each of
// the first four dot-separated parts read as a decimal number ("a.b.c.d").
std::string shownToolVersion(std::string_view version);
// How the reader shows the event kind of an event type text ("2 (双击)"), and the method code
// of an action's method ("3 (SetCurtain)").
std::string shownEventKind(std::string_view eventType);
std::string shownMethod(std::string_view method);

}  // namespace answercheck
