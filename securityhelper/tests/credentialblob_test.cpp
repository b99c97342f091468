// The credential blob builder and its reader, with explicit keys: layout, limits, filler,
// determinism, and a golden blob per key.

#include <gtest/gtest.h>

#include <string>

#include "securityhelper/blobreader.h"
#include "securityhelper/credentialblob.h"
#include "securityhelper/credentialkey.h"
#include "securityhelper/tests/blobtest.h"

using namespace blobtest;

namespace {

constexpr char16_t kAstral[] = u"\U0001F511";   // one character, two UTF-16 units

// Builds with an explicit key, so no registry is involved. The checks are EXPECT because ASSERT
// needs a function returning void; after a failure the caller goes on with whatever the blob then
// holds.
Blob BuildWith(const CredentialBlobKey& key, LPCOLESTR name, LPCOLESTR password)
{
    Blob blob{};
    DWORD count = 0;
    EXPECT_EQ(BuildAuthenticationBlob(name, password, key, blob.data(), &count), S_OK);
    EXPECT_EQ(count, kCredentialBlobSize);
    return blob;
}

// Checks one field of a blob against the rule: the text with its terminator, then filler
// byte k equal to blob byte k.
void ExpectField(const Blob& blob, const CredentialBlobKey& key, std::size_t offset, const std::u16string& text)
{
    // The text is checked in the deciphered copy, but the filler below is compared with the blob
    // as sent, so both forms are needed.
    const Blob plain = Plain(blob, key);
    std::size_t p = offset;
    // Adding the zero character lets the loop check the terminator like any other unit. Units are
    // stored low byte first: U+043F must appear as 3F 04.
    for (char16_t c : text + u'\0') {
        EXPECT_EQ(plain[p], BYTE(c & 0xFF)) << "byte " << p;
        EXPECT_EQ(plain[p + 1], BYTE(c >> 8)) << "byte " << p + 1;
        p += 2;
    }
    // k starts at 0 for each field, so both fillers begin with the blob's first byte. For
    // "operator" the text and terminator take 18 bytes from offset 8, so byte 26 equals blob byte
    // 0, and the last filler byte, 67, equals blob byte 41. Since k stays below p, a filler byte
    // depends only on earlier bytes of the blob.
    for (std::size_t k = 0; p < offset + kCredentialFieldSize; ++k, ++p)
        EXPECT_EQ(plain[p], blob[k]) << "filler byte " << k << " at " << p;
}

TEST(CredentialBlob, FieldsHoldTextTerminatorAndFillerCopiedFromTheBlob)
{
    const CredentialBlobKey key = TestKey();
    // Covers null and empty texts, one null beside a real text, units with a non-zero high byte, a
    // surrogate pair, and a name that nearly fills its field.
    const struct {
        const char16_t* name;        // may be null
        const char16_t* password;    // may be null
    } cases[] = {
        {nullptr, nullptr},
        {u"", u""},
        {u"operator", u"secret"},
        {u"a", nullptr},
        {u"\u00e9t\u00e9", u"\u043f\u0430\u0440\u043e\u043b\u044c"},
        {kAstral, kAstral},
        {u"abcdefghijklmnopqrstuvwxyz01", u"x"},   // 28 units: 2 bytes of filler
    };
    for (const auto& c : cases) {
        const std::u16string name = c.name ? c.name : u"";
        const std::u16string password = c.password ? c.password : u"";
        SCOPED_TRACE(std::string("name of ") + std::to_string(name.size()) + " units, password of " +
                     std::to_string(password.size()));
        const Blob blob = BuildWith(key, c.name, c.password);
        // The eight header bytes are not enciphered, so they read the same under any key.
        EXPECT_EQ(Hex(blob.data(), kCredentialHeaderSize), "4149010000000000");
        ExpectField(blob, key, kCredentialNameOffset, name);
        ExpectField(blob, key, kCredentialPasswordOffset, password);
    }
}

TEST(CredentialBlob, NullAndEmptyTextsGiveTheSameBlob)
{
    const CredentialBlobKey key = TestKey();
    const Blob fromNull = BuildWith(key, nullptr, nullptr);
    EXPECT_EQ(Hex(fromNull), Hex(BuildWith(key, u"", u"")));
    const Blob plain = Plain(fromNull, key);
    // Each field opens with its terminator at once: the name field at byte 8, and the password
    // field 60 bytes later at 68.
    EXPECT_EQ(Hex(&plain[8], 2), "0000");
    EXPECT_EQ(Hex(&plain[68], 2), "0000");
}

TEST(CredentialBlob, TwentyNineUnitsFillAFieldExactlyAndThirtyAreRefused)
{
    const CredentialBlobKey key = TestKey();
    // 29 units take 58 bytes, and the terminator's two bring the field to exactly 60.
    const std::u16string units29(29, u'n');
    const std::u16string astralLast = u"nnnnnnnnnnnnnnnnnnnnnnnnnnn\U0001F511";   // 27 + 2 units
    for (const std::u16string& text : {units29, astralLast}) {
        const Blob blob = BuildWith(key, text.c_str(), text.c_str());
        ExpectField(blob, key, kCredentialNameOffset, text);   // no filler left
        ExpectField(blob, key, kCredentialPasswordOffset, text);
        std::u16string name;
        std::u16string password;
        ASSERT_EQ(ReadAuthenticationBlob(blob.data(), kCredentialBlobSize, key, name, password), S_OK);
        EXPECT_EQ(name, text);
        EXPECT_EQ(password, text);
    }

    const std::u16string units30(30, u'n');
    // Would pass if the limit counted characters, as there are only 29; the surrogate pair makes
    // it 30 units, and units are what the field has to hold.
    const std::u16string astralPast = u"nnnnnnnnnnnnnnnnnnnnnnnnnnnn\U0001F511";   // 29 characters, 30 units
    const std::u16string veryLong(100000, u'n');
    for (const std::u16string& tooLong : {units30, astralPast, veryLong}) {
        // The overlong text goes into one field at a time beside a short one. With a good name and
        // a bad password, the untouched buffer shows that nothing is written before both lengths
        // are accepted.
        for (bool inName : {true, false}) {
            Blob blob;
            blob.fill(0xCC);
            DWORD count = 7;
            const char16_t* name = inName ? tooLong.c_str() : u"ok";
            const char16_t* password = inName ? u"ok" : tooLong.c_str();
            EXPECT_EQ(BuildAuthenticationBlob(name, password, key, blob.data(), &count), E_INVALIDARG)
                << tooLong.size() << " units in the " << (inName ? "name" : "password");
            EXPECT_EQ(count, 7u) << "the count is untouched";
            // 128 bytes of 0xCC print as 256 letters c.
            EXPECT_EQ(Hex(blob), std::string(256, 'c')) << "the buffer is untouched";
        }
    }
}

TEST(CredentialBlob, NullOutputsAreRefused)
{
    const CredentialBlobKey key = TestKey();
    Blob blob{};
    DWORD count = 0;
    EXPECT_EQ(BuildAuthenticationBlob(u"a", u"b", key, nullptr, &count), E_POINTER);
    EXPECT_EQ(BuildAuthenticationBlob(u"a", u"b", key, blob.data(), nullptr), E_POINTER);
    // Four arguments select the overload that takes its key from the setting; it has to refuse a
    // null buffer as well.
    EXPECT_EQ(BuildAuthenticationBlob(u"a", u"b", nullptr, &count), E_POINTER);
    EXPECT_EQ(count, 0u);
}

TEST(CredentialBlob, SameInputGivesSameBytesAndThePasswordOnlyTouchesItsField)
{
    const CredentialBlobKey key = TestKey();
    const Blob first = BuildWith(key, u"operator", u"secret");
    EXPECT_EQ(Hex(BuildWith(key, u"operator", u"secret")), Hex(first)) << "no nonce, no random input";

    const Blob other = BuildWith(key, u"operator", u"Secret");
    // The first 68 bytes are the 8 of the header and the 60 of the name field. They come before
    // the password, so a change there cannot reach them.
    EXPECT_EQ(Hex(other.data(), 68), Hex(first.data(), 68));
    // The keystream is the same for both blobs, so the differing first letter alone guarantees a
    // differing byte here.
    EXPECT_NE(Hex(&other[68], 60), Hex(&first[68], 60));

    EXPECT_NE(Hex(BuildWith(CredentialBlobKey::Default(), u"operator", u"secret")), Hex(first))
        << "the key changes every enciphered byte's stream";
}

// Golden blobs, made apart from this code by a reference of the layout and filler rule run
// over its own RC4: one with a test key (a name and a password with a character outside the
// basic plane) and one with the built-in default key, whose bytes must never change because
// every client and host of an installation has to agree on them.
TEST(CredentialBlob, MatchesTheGoldenBlobs)
{
    EXPECT_EQ(Hex(BuildWith(CredentialBlobKey({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                               0x0C, 0x0D, 0x0E, 0x0F}),
                            u"operator", u"Pa55w\u00f6rd\U0001F511")),
              "4149010000000000869c30f922e26bcc67dbe3c661dd584fd371c016f3b742ee8f9e2345c9cec1e030f62cc4d3c583c5d918"
              "eeaa725b0addc57bdc1016743b07267c375559c74a66b675567b43e61e1accb26542e632ddd4bc7201264a3ad2e559213fec"
              "2f3602097a0a80e6284a50c26d99384bd220aec55dcf18db349d18c4");
    // With an empty password the second field is a terminator and 58 bytes of filler, so this blob
    // mostly pins down the filler rule; the one above has more text in both fields.
    EXPECT_EQ(Hex(BuildWith(CredentialBlobKey::Default(), u"admin", u"")),
              "4149010000000000e1ccb918f8fe36fe8a5ac0321f0b07f87efbb260f5ce4e182f30c5ea4e9dd14a3031b3d14b2c7ed4a472"
              "d337571f94199ed944966c4906d7066f39e3414af03fce4c0632c2aa794912a6e693e2360d49cf0fffa209d1fe78d8f86173"
              "b63c5aa7f31a28811037c9c04ee34881c820129acfe745a41925d00e");
}

TEST(CredentialBlobReader, GivesBackNameAndPassword)
{
    const CredentialBlobKey key = TestKey();
    const struct {
        const char16_t* name;
        const char16_t* password;
    } cases[] = {
        {nullptr, nullptr},
        {u"operator", u"secret"},
        {u"\u00e9t\u00e9", kAstral},
        {u"abcdefghijklmnopqrstuvwxyz012", u""},
    };
    for (const auto& c : cases) {
        const Blob blob = BuildWith(key, c.name, c.password);
        // Filled beforehand so that an empty result must come from the reader replacing the old
        // text and not from a string that was empty already.
        std::u16string name = u"old";
        std::u16string password = u"old";
        ASSERT_EQ(ReadAuthenticationBlob(blob.data(), kCredentialBlobSize, key, name, password), S_OK);
        // A null name comes back as an empty one, because the blob is the same for both.
        EXPECT_EQ(name, c.name ? c.name : u"");
        EXPECT_EQ(password, c.password ? c.password : u"");
    }
}

TEST(CredentialBlobReader, RefusesWhatIsNotABlobAndLeavesTheOutputs)
{
    const CredentialBlobKey key = TestKey();
    const Blob good = BuildWith(key, u"operator", u"secret");

    // A blob whose user-name field deciphers to 60 non-zero bytes: no terminator.
    Blob unterminated = good;
    const std::vector<BYTE> ks = Keystream(key.Bytes(), 60);
    // The keystream starts at the name field, so its byte n belongs to blob byte 8 + n. The XOR
    // makes all 60 bytes decipher to 'x', which gives 30 units of 0x7878 and no zero unit among
    // them.
    for (std::size_t n = 0; n < 60; ++n)
        unterminated[kCredentialNameOffset + n] = BYTE('x' ^ ks[n]);

    Blob badSignature = good;
    // The header is not enciphered, so changing one byte directly is enough to spoil just the
    // signature, or below just the version.
    badSignature[1] = 'J';
    Blob badVersion = good;
    badVersion[2] = 2;

    // Each case has a single fault: the null pointer comes with the right size, and the wrong
    // sizes come with good data. That ties each result code to its own check.
    const struct {
        const char* what;
        const BYTE* data;
        DWORD size;
        HRESULT hr;
    } cases[] = {
        {"null", nullptr, kCredentialBlobSize, E_POINTER},
        {"short", good.data(), kCredentialBlobSize - 1, E_INVALIDARG},
        {"empty", good.data(), 0, E_INVALIDARG},
        {"signature", badSignature.data(), kCredentialBlobSize, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"version", badVersion.data(), kCredentialBlobSize, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {"no terminator", unterminated.data(), kCredentialBlobSize, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
    };
    for (const auto& c : cases) {
        std::u16string name = u"keep";
        std::u16string password = u"keep";
        EXPECT_EQ(ReadAuthenticationBlob(c.data, c.size, key, name, password), c.hr) << c.what;
        EXPECT_EQ(name, u"keep") << c.what;
        EXPECT_EQ(password, u"keep") << c.what;
    }
}

}   // namespace
