#include "platform/registry/casefold.h"

namespace {

// Upper-case letter at an even code point, its lower case at the next odd one.
bool EvenPair(char16_t c, char16_t first, char16_t last)
{
    return c >= first && c <= last && (c & 1) == 0;
}

// Upper-case letter at an odd code point, its lower case at the next even one.
bool OddPair(char16_t c, char16_t first, char16_t last)
{
    return c >= first && c <= last && (c & 1) == 1;
}

}   // namespace

char16_t FoldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    // Latin-1 Supplement; U+00D7 is the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE)
        return c == 0xD7 ? c : char16_t(c + 32);
    // Latin Extended-A. U+0130 (capital I with dot) and U+0131 (dotless i) have no
    // simple folding, as in the Unicode tables.
    if (EvenPair(c, 0x0100, 0x012E) || EvenPair(c, 0x0132, 0x0136) || EvenPair(c, 0x014A, 0x0176))
        return char16_t(c + 1);
    if (OddPair(c, 0x0139, 0x0147) || OddPair(c, 0x0179, 0x017D))
        return char16_t(c + 1);
    if (c == 0x0178)
        return 0x00FF;
    if (c == 0x017F)
        return u's';
    // Latin Extended-B: the letters of the languages the system ships in and the
    // regular runs.
    switch (c) {
    case 0x018F: return 0x0259;   // schwa
    case 0x0181: return 0x0253;
    case 0x0186: return 0x0254;
    case 0x0189: return 0x0256;
    case 0x018A: return 0x0257;
    case 0x0190: return 0x025B;
    case 0x0193: return 0x0260;
    case 0x0194: return 0x0263;
    case 0x0196: return 0x0269;
    case 0x0197: return 0x0268;
    case 0x019C: return 0x026F;
    case 0x019D: return 0x0272;
    case 0x019F: return 0x0275;
    case 0x01A9: return 0x0283;
    case 0x01AE: return 0x0288;
    case 0x01B1: return 0x028A;
    case 0x01B2: return 0x028B;
    case 0x01B7: return 0x0292;
    case 0x01C4: case 0x01C5: return 0x01C6;
    case 0x01C7: case 0x01C8: return 0x01C9;
    case 0x01CA: case 0x01CB: return 0x01CC;
    case 0x01F1: case 0x01F2: return 0x01F3;
    case 0x01F6: return 0x0195;
    case 0x01F7: return 0x01BF;
    default: break;
    }
    if (EvenPair(c, 0x0182, 0x0184) || EvenPair(c, 0x01A0, 0x01A4) || EvenPair(c, 0x01DE, 0x01EE) ||
        EvenPair(c, 0x01F8, 0x021E) || EvenPair(c, 0x0222, 0x0232) || EvenPair(c, 0x0246, 0x024E))
        return char16_t(c + 1);
    if (c == 0x0187 || c == 0x018B || c == 0x0191 || c == 0x0198 || c == 0x01A7 || c == 0x01AC || c == 0x01AF ||
        c == 0x01B3 || c == 0x01B5 || c == 0x01B8 || c == 0x01BC || OddPair(c, 0x01CD, 0x01DB) || c == 0x01F4)
        return char16_t(c + 1);
    // Greek.
    if ((c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03AB))
        return char16_t(c + 32);
    switch (c) {
    case 0x0386: return 0x03AC;
    case 0x0388: return 0x03AD;
    case 0x0389: return 0x03AE;
    case 0x038A: return 0x03AF;
    case 0x038C: return 0x03CC;
    case 0x038E: return 0x03CD;
    case 0x038F: return 0x03CE;
    case 0x03C2: return 0x03C3;   // final sigma
    default: break;
    }
    if (EvenPair(c, 0x03D8, 0x03EE))
        return char16_t(c + 1);
    // Cyrillic.
    if (c >= 0x0400 && c <= 0x040F)
        return char16_t(c + 80);
    if (c >= 0x0410 && c <= 0x042F)
        return char16_t(c + 32);
    if (EvenPair(c, 0x0460, 0x0480) || EvenPair(c, 0x048A, 0x04BE) || EvenPair(c, 0x04D0, 0x052E))
        return char16_t(c + 1);
    if (c == 0x04C0)
        return 0x04CF;
    if (OddPair(c, 0x04C1, 0x04CD))
        return char16_t(c + 1);
    // Armenian.
    if (c >= 0x0531 && c <= 0x0556)
        return char16_t(c + 48);
    // Georgian: Asomtavruli and Mtavruli capitals.
    if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD)
        return char16_t(c + 0x1C60);
    if ((c >= 0x1C90 && c <= 0x1CBA) || (c >= 0x1CBD && c <= 0x1CBF))
        return char16_t(c - 0x0BC0);
    // Latin Extended Additional; capital sharp s folds to U+00DF.
    if (c == 0x1E9E)
        return 0x00DF;
    if (EvenPair(c, 0x1E00, 0x1E94) || EvenPair(c, 0x1EA0, 0x1EFE))
        return char16_t(c + 1);
    // Full-width Latin.
    if (c >= 0xFF21 && c <= 0xFF3A)
        return char16_t(c + 32);
    return c;
}

std::u16string FoldCase(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = FoldCase(c);
    return out;
}

bool EqualsFolded(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}
