// The local machine id: its text form, the adapters it skips, and that it is computed once.

#include "monikers/machineid.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/base/textconv.h"

namespace {

TEST(MachineId, FirstAdapterWithAnAddress)
{
    using Adapters = std::vector<std::vector<BYTE>>;
    const struct {
        const char* what;
        Adapters adapters;
        const char16_t* id;
    } cases[] = {
        {"six bytes", {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {0xFF}}, u"{00-1A-2B-3C-4D-5E}"},
        {"one byte", {{0xAB}}, u"{AB}"},
        {"capital digits", {{0xFA, 0xCE, 0xB0, 0x0C, 0xDE, 0xAD}}, u"{FA-CE-B0-0C-DE-AD}"},
        {"an empty address is skipped", {{}, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}}, u"{02-00-00-00-00-01}"},
        {"only empty addresses", {{}, {}}, u""},
        {"no adapter", {}, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMachineId(c.adapters), c.id) << c.what;
}

class LocalMachineId : public ::testing::Test {
protected:
    void TearDown() override { SetMachineAddressSourceForTesting(nullptr); }
};

TEST_F(LocalMachineId, AskedOnceAlsoWhenItCameOutEmpty)
{
    for (bool readable : {true, false}) {
        int calls = 0;
        SetMachineAddressSourceForTesting([&](std::vector<std::vector<BYTE>>& adapters) {
            ++calls;
            adapters = {{}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
            return readable;
        });
        const std::u16string expected = readable ? u"{00-1A-2B-3C-4D-5E}" : u"";
        std::vector<std::jthread> threads;
        std::vector<std::u16string> seen(8);
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = GetLocalMachineId(); });
        threads.clear();
        for (const std::u16string& id : seen)
            EXPECT_EQ(id, expected);
        EXPECT_EQ(GetLocalMachineId(), expected);
        EXPECT_EQ(calls, 1) << (readable ? "readable" : "unreadable");
    }
}

TEST_F(LocalMachineId, SystemAdaptersGiveTheBracedForm)
{
    SetMachineAddressSourceForTesting(nullptr);
    const std::string id = Utf16ToUtf8(GetLocalMachineId());
    // A machine with loopback alone has no id.
    EXPECT_TRUE(id.empty() || std::regex_match(id, std::regex(R"(\{[0-9A-F]{2}(-[0-9A-F]{2})*\})"))) << id;
}

}   // namespace
