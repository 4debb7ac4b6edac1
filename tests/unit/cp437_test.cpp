// The character table against the glyphs written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "support/cp437_glyphs.h"

namespace {

using testing_support::Cp437_Glyph;
using testing_support::kCp437Rows;

// UTF-8 of one code point, as the standard spells it (no surrogates here).
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(Cp437Test, EveryCodeIsTheGlyphThePcDrew) {
  for (const auto& row : kCp437Rows) ASSERT_EQ(row.size(), 32u);
  for (unsigned code = 0; code < 256; ++code)
    EXPECT_EQ(platform::Cp437_To_Unicode(static_cast<uint8_t>(code)), Cp437_Glyph(code))
        << "code " << code;
  // A few a reader checks at a glance.
  EXPECT_EQ(Cp437_Glyph(0xE1), U'ß');
  EXPECT_EQ(Cp437_Glyph(0xDB), U'█');
  EXPECT_EQ(Cp437_Glyph(0x10), U'►');
}

TEST(Cp437Test, TextsBecomeTheirGlyphsInUtf8) {
  for (unsigned row = 0; row < 8; ++row) {
    std::string bytes, want;
    for (unsigned i = 0; i < 32; ++i) {
      bytes += static_cast<char>(row * 32 + i);
      want += Utf8(kCp437Rows[row][i]);
    }
    EXPECT_EQ(platform::Cp437_To_Utf8(bytes), want) << "codes from " << row * 32;
  }
}

}  // namespace
