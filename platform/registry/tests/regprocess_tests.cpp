/*
 * Checks that writers working on one key at the same time lose none of each other's changes, first
 * as two processes and then as two threads. WriteMany stores values under a prefix of its own
 * while it creates and deletes a subkey in each round. ExpectAllValues then reads back what the
 * writers should have left, so a missing name would point to one save overwriting another.
 */
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/tests/regfixture.h"
#include "testsupport/tiedprocess.h"

namespace {

constexpr int kWrites = 50;

// Writes kWrites values named <prefix><n> through its own handle; the number of failed
// calls comes back.
int WriteMany(const std::u16string& prefix)
{
    HKEY key = nullptr;
    // Without the key no value can be written, so all kWrites count as failed.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != LONG(ERROR_SUCCESS))
        return kWrites;
    int failures = 0;
    for (int i = 0; i < kWrites; ++i) {
        const std::u16string name = prefix + W(std::to_string(i));
        const DWORD v = DWORD(i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) !=
            LONG(ERROR_SUCCESS))
            ++failures;
        // Keys come and go as well, so both kinds of change interleave.
        const std::u16string sub = u"Software\\Shared\\" + prefix + u"Sub";
        HKEY child = nullptr;
        // The three steps stop at the first failure and add one to the count, so a round can add
        // two together with the value write.
        if (RegCreateKeyEx(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr) !=
                LONG(ERROR_SUCCESS) ||
            RegCloseKey(child) != LONG(ERROR_SUCCESS) ||
            RegDeleteKey(HKEY_CURRENT_USER, sub.c_str()) != LONG(ERROR_SUCCESS))
            ++failures;
    }
    RegCloseKey(key);
    return failures;
}

}   // namespace

class RegistryConcurrency : public RegistryTest {
protected:
    void ExpectAllValues(const std::vector<std::u16string>& prefixes)
    {
        HKEY key = Open(u"Software\\Shared");
        for (const auto& prefix : prefixes) {
            for (int i = 0; i < kWrites; ++i) {
                // Lies outside the written range of 0 to 49, so it cannot be mistaken for a stored
                // value.
                DWORD v = 0xFFFF;
                const std::u16string name = prefix + W(std::to_string(i));
                ASSERT_EQ(GetDword(key, name.c_str(), v), LONG(ERROR_SUCCESS)) << N(name);
                EXPECT_EQ(v, DWORD(i));
            }
        }
        char16_t sub[32];
        DWORD len = 32;
        // Each writer deletes its subkey in the round that made it, so index 0 is already past the
        // end.
        EXPECT_EQ(RegEnumKeyEx(key, 0, sub, &len, nullptr, nullptr, nullptr, nullptr), LONG(ERROR_NO_MORE_ITEMS));
    }
};

TEST_F(RegistryConcurrency, TwoProcessesWritingAtOnceKeepBothSets)
{
    const char16_t* prefixes[2] = {u"first", u"second"};
    std::vector<std::unique_ptr<TiedProcess>> children;
    // An exit status holds just 8 bits, so the failure count is reduced to 0 or 1.
    for (const char16_t* prefix : prefixes)
        children.push_back(std::make_unique<TiedProcess>([prefix] { return WriteMany(prefix) == 0 ? 0 : 1; }));
    for (const auto& child : children)
        EXPECT_EQ(DescribeStatus(child->Wait(60000)), "exit 0") << "1: a writer saw a failed call";
    ExpectAllValues({prefixes[0], prefixes[1]});
}

TEST_F(RegistryConcurrency, ThreadsOfOneProcessWritingAtOnceKeepBothSets)
{
    // -1 marks a writer that did not report. The jthreads join at the closing brace, so both slots
    // are settled before they are read.
    int failures[2] = {-1, -1};
    {
        std::jthread a([&] { failures[0] = WriteMany(u"a"); });
        std::jthread b([&] { failures[1] = WriteMany(u"b"); });
    }
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    ExpectAllValues({u"a", u"b"});
}
