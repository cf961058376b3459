#include "console/terminal_charset.h"

#include <iconv.h>

#include <cctype>
#include <optional>
#include <string>

#include "console/cp437.h"

namespace jumb {
namespace {

std::string Normalized(std::string_view codeset) {
  std::string name;
  for (char ch : codeset) {
    if (ch != '-' && ch != '_') {
      name.push_back(
          static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
  }
  return name;
}

// The code point a UTF-8 sequence of one character holds.
std::optional<char32_t> DecodeUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (bytes.size() != length) return std::nullopt;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    code = (code << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return code;
}

// One character through an iconv conversion; none when it does not
// convert.
std::optional<std::string> Convert(iconv_t cd, const std::string& in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[8];
  char* in_ptr = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_left != 0)
    return std::nullopt;
  return std::string(buffer, out_ptr);
}

// The code point of each byte 0x80 to 0xFF of the charset (0: none).
std::array<char32_t, 128> UpperHalf(std::string_view codeset) {
  std::array<char32_t, 128> half{};
  // ISO-8859-1: each byte is its own code point.
  for (int b = 0x80; b <= 0xFF; ++b) half[b - 0x80] = static_cast<char32_t>(b);
  const std::string name = Normalized(codeset);
  if (name.empty() || name == "ANSIX3.41968" || name == "ASCII" ||
      name == "USASCII" || name == "ISO88591")
    return half;
  const std::string iconv_name(codeset);
  iconv_t cd = iconv_open("UTF-8", iconv_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return half;
  std::array<char32_t, 128> converted{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::optional<std::string> utf8 =
        Convert(cd, std::string(1, static_cast<char>(b)));
    if (!utf8) continue;
    const std::optional<char32_t> code = DecodeUtf8(*utf8);
    if (code) converted[b - 0x80] = *code;
  }
  // A lead byte of a multi-byte charset converts to nothing on its own;
  // a charset whose upper half is mostly that is not 8-bit.
  int known = 0;
  for (char32_t code : converted) known += code != 0;
  iconv_close(cd);
  return known >= 64 ? converted : half;
}

}  // namespace

bool IsUtf8Codeset(std::string_view codeset) {
  return Normalized(codeset) == "UTF8";
}

EightBitCharset EightBitCharsetNamed(std::string_view codeset) {
  const std::array<char32_t, 128> half = UpperHalf(codeset);
  EightBitCharset charset;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char32_t code = half[b - 0x80];
    if (code == 0) continue;
    const std::optional<std::uint8_t> pc = UnicodeToCp437(code);
    if (pc && *pc >= ' ') charset.to_cp437[b - 0x80] = *pc;
    // Only what cannot be taken for a control code is written: 0x80 to
    // 0x9F are the 8-bit control codes of most terminals.
    if (b >= 0xA0 && pc) {
      if (charset.of_cp437[*pc] == 0)
        charset.of_cp437[*pc] = static_cast<std::uint8_t>(b);
    }
  }
  for (int b = 0x20; b < 0x7F; ++b)
    charset.of_cp437[b] = static_cast<std::uint8_t>(b);
  return charset;
}

}  // namespace jumb
