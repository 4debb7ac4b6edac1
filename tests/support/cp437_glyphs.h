// Code page 437 as the PC drew it, written out as the glyphs themselves, 32
// codes a row: what the screen and every text of ours must show, kept apart
// from the program's own table so that a wrong glyph there shows here.
#pragma once

#include <string>

namespace testing_support {

inline const std::u32string kCp437Rows[8] = {
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  U" !\"#$%&'()*+,-./0123456789:;<=>?",
    U"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_", U"`abcdefghijklmnopqrstuvwxyz{|}~⌂",
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  U"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0",
};

inline char32_t Cp437_Glyph(unsigned code) {
  return kCp437Rows[code / 32][code % 32];
}

}  // namespace testing_support
