/*
 * Tests the RC4 stream cipher against known keystreams and ciphertexts, and the clearing of
 * memory. Hex text from the tables becomes key bytes, an Rc4 object is built from them, and
 * Process combines its keystream with the buffer by XOR, so a buffer of zeros comes back as the
 * bare keystream. An object keeps its position from call to call, which is why the tests build a
 * new one wherever a stream has to start from the beginning.
 */
#include "platform/base/rc4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/hextext.h"

namespace {

// Joins two digits into one byte: "1f" gives 1 * 16 + 15 = 31. The text must be valid hex, as the
// -1 for other characters is not checked. The loop bound n + 1 < size drops an odd last digit and
// also holds for empty text, where size - 1 would wrap.
std::vector<BYTE> FromHex(const std::string& hex)
{
    std::vector<BYTE> out;
    for (std::size_t n = 0; n + 1 < hex.size(); n += 2)
        out.push_back(BYTE(HexDigitValue(hex[n]) * 16 + HexDigitValue(hex[n + 1])));
    return out;
}

std::string ToHex(std::span<const BYTE> bytes)
{
    std::string out;
    // Room for two digits and the terminating NUL.
    char digits[3];
    for (BYTE b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

std::vector<BYTE> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Keystream blocks of the published RC4 test vectors for keys of 40, 128 and 256 bits
// (the first key of each length, plus the 40-bit key 833222772a), at offsets out to 4096,
// which catches an index that wraps wrongly only after many rounds.
struct KeystreamVector {
    const char* key;
    // Count of keystream bytes that come before the 16 bytes of the block.
    std::size_t offset;
    const char* block;
};
const KeystreamVector kKeystreamVectors[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
    {"833222772a", 4080, "6349d126a37afcba89794f9804914fdc"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 768, "eccbe13de1fcc91c11a0b26c0bc8fa4d"},
    {"0102030405060708090a0b0c0d0e0f10", 3072, "c05d88abd50357f935a63c59ee537623"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 2048, "18b62503bfbc077fbabb98f20d98ab34"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
};

TEST(Rc4, KeystreamMatchesThePublishedVectors)
{
    for (const KeystreamVector& v : kKeystreamVectors) {
        const std::vector<BYTE> key = FromHex(v.key);
        Rc4 rc4(key);
        // The stream has to be produced from its start, as there is no way to jump ahead here: for
        // offset 4096 that means 4112 bytes, of which the last 16 are compared.
        std::vector<BYTE> stream(v.offset + 16, 0);
        rc4.Process(stream);
        EXPECT_EQ(ToHex(std::span(stream).subspan(v.offset)), v.block) << "key " << v.key << " offset " << v.offset;
    }
}

TEST(Rc4, EnciphersTheClassicTextVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        const std::vector<BYTE> key = Bytes(c.key);
        std::vector<BYTE> data = Bytes(c.plain);
        // The temporary object begins at the first keystream byte. Deciphering needs that same
        // start, so one object used for both steps would fail.
        Rc4(key).Process(data);
        EXPECT_EQ(ToHex(data), c.cipher) << c.key;

        // The same keystream deciphers, here through the copying form.
        std::vector<BYTE> back(data.size());
        Rc4(key).Process(data, back);
        EXPECT_EQ(std::string(back.begin(), back.end()), c.plain) << c.key;
    }
}

TEST(Rc4, OneKeystreamAcrossCallsOfAnySize)
{
    const std::vector<BYTE> key = FromHex("0102030405060708090a0b0c0d0e0f10");
    Rc4 whole(key);
    std::vector<BYTE> expected(300, 0);
    whole.Process(expected);

    Rc4 pieces(key);
    std::vector<BYTE> actual;
    // The pieces add up to 299 bytes and NextByte supplies the 300th, so both ways of drawing
    // bytes must share one position. The empty piece must not move it.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(256), std::size_t(35)}) {
        std::vector<BYTE> part(size, 0);
        pieces.Process(part);
        actual.insert(actual.end(), part.begin(), part.end());
    }
    actual.push_back(pieces.NextByte());
    EXPECT_EQ(ToHex(actual), ToHex(expected));
}

TEST(Rc4, KeyLengthsOutsideOneTo256AreRefused)
{
    const std::vector<BYTE> none;
    const std::vector<BYTE> tooLong(257, 1);
    // The braces matter: as a statement, Rc4(none); would declare a variable called none instead
    // of building a cipher from the key.
    EXPECT_THROW(Rc4{none}, std::invalid_argument);
    EXPECT_THROW(Rc4{tooLong}, std::invalid_argument);

    // 256 bytes is the longest key the schedule uses whole: a 257th byte would be ignored.
    std::vector<BYTE> longest(256);
    // As 7 is odd, the results modulo 256 run through every byte value once: 3, 10, 17 and so on.
    for (std::size_t n = 0; n < longest.size(); ++n)
        longest[n] = BYTE(n * 7 + 3);
    std::vector<BYTE> single{0x42};
    EXPECT_NO_THROW(Rc4{longest});
    EXPECT_NO_THROW(Rc4{single});
}

TEST(Rc4, WipeLeavesNoTraceOfTheKeySchedule)
{
    const std::vector<BYTE> keyA = FromHex("0102030405");
    const std::vector<BYTE> keyB = FromHex("833222772a");
    // Two different keys are needed: one wiped object alone could not show whether its stream
    // still depends on its key. After the wipe both objects must remain usable and give the same
    // stream.
    Rc4 a(keyA);
    Rc4 b(keyB);
    a.Wipe();
    b.Wipe();
    std::vector<BYTE> streamA(64, 0);
    std::vector<BYTE> streamB(64, 0);
    a.Process(streamA);
    b.Process(streamB);
    EXPECT_EQ(ToHex(streamA), ToHex(streamB)) << "after a wipe the keystream no longer depends on the key";
}

TEST(SecureZeroMemory, ClearsEveryByteAndAcceptsNothing)
{
    BYTE secret[19];
    for (BYTE& b : secret)
        b = 0xA5;
    // 19 is no multiple of 4 or 8, so clearing in whole words without handling the rest would
    // leave some 0xA5 bytes behind.
    SecureZeroMemory(secret, sizeof secret);
    for (BYTE b : secret)
        EXPECT_EQ(b, 0);
    // A null pointer has to be accepted even with a length above zero, and a length of zero with a
    // real pointer.
    SecureZeroMemory(nullptr, 10);
    SecureZeroMemory(secret, 0);
}

}   // namespace
