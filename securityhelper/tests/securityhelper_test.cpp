// The class SecurityHelper and the module object in the test's own process: the returned
// block, the out-pointer and memory failures, concurrent callers, the string table.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/base/rc4.h"
#include "platform/com/comptr.h"
#include "platform/com/taskmem.h"
#include "securityhelper/registration.h"
#include "securityhelper/securityhelperclass.h"
#include "securityhelper/securityhelpermodule.h"
#include "securityhelper/tests/blobtest.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

using namespace blobtest;

namespace {

// Stands in for the block allocator and fails for any size, so the out-of-memory path can be
// reached without using up memory.
LPVOID FailingAllocator(SIZE_T)
{
    return nullptr;
}

// Gives each test a new helper and a registry directory of its own, so a key setting written by
// one test is not there for the next.
class SecurityHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CreateSecurityHelper(nullptr, IID_ISecurityHelper, reinterpret_cast<void**>(&m_helper)), S_OK);
    }
    // The allocator is set through a static call and would outlast the fixture; resetting it here
    // also covers a test that an ASSERT ended early.
    void TearDown() override { CSecurityHelper::SetAllocatorForTesting(nullptr); }

    // Calls the builder directly for the reference bytes. The key setting present at the call
    // counts, so set the key first. The check is an EXPECT because a fatal ASSERT cannot be used
    // in a function that returns a value.
    static Blob Expected(LPCOLESTR name, LPCOLESTR password)
    {
        Blob blob{};
        DWORD count = 0;
        EXPECT_EQ(BuildAuthenticationBlob(name, password, blob.data(), &count), S_OK);
        return blob;
    }

    // The order of these members matters: m_env's initialiser reads m_dir's path, and destruction
    // in reverse order ends the helper first and the directory last.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    ComPtr<ISecurityHelper> m_helper;
};

TEST_F(SecurityHelperTest, ReturnsTheBuildersBytesInATaskAllocatorBlock)
{
    // The pass without a key has to come first, because the setting stays in the registry
    // directory once written.
    for (bool siteKey : {false, true}) {
        if (siteKey) {
            ASSERT_TRUE(SetKeySetting(TestKey()));
        }
        ULONG count = 0;
        BYTE* block = nullptr;
        ASSERT_EQ(m_helper->PrepareAuthenticationInfo(u"operator", nullptr, &count, &block), S_OK);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(count, kCredentialBlobSize);
        EXPECT_EQ(Hex(block, count), Hex(Expected(u"operator", nullptr)));
        SecureZeroMemory(block, count);
        CoTaskMemFree(block);
    }
}

TEST_F(SecurityHelperTest, FailuresLeaveTheOutputsUntouchedExceptANullBlockWithoutMemory)
{
    ULONG count = 5;
    BYTE* block = nullptr;
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(u"a", u"b", nullptr, &block), E_POINTER);
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(u"a", u"b", &count, nullptr), E_POINTER);
    EXPECT_EQ(count, 5u);

    // A text too long, or a bad key setting: both outputs untouched.
    auto* const sentinel = reinterpret_cast<BYTE*>(0x1234);
    // This address is compared and never read through; a write to the out-pointer would show as a
    // difference.
    block = sentinel;
    const std::u16string tooLong(30, u'x');
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(tooLong.c_str(), u"", &count, &block), E_INVALIDARG);
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(u"", tooLong.c_str(), &count, &block), E_INVALIDARG);
    // Eight bytes of REG_BINARY are refused as a key. The texts below are short, so the error
    // cannot come from them.
    ASSERT_TRUE(SetKeySetting(REG_BINARY, std::vector<BYTE>(8, 1)));
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(u"a", u"b", &count, &block), kCredentialKeyInvalid);
    EXPECT_EQ(block, sentinel);
    EXPECT_EQ(count, 5u);

    // No memory: a null block, the count not written.
    ASSERT_TRUE(SetKeySetting(TestKey()));
    // The valid key set just before takes the bad one out of play, so the failure can only come
    // from the allocator.
    CSecurityHelper::SetAllocatorForTesting(&FailingAllocator);
    EXPECT_EQ(m_helper->PrepareAuthenticationInfo(u"a", u"b", &count, &block), E_OUTOFMEMORY);
    // The pointer still held the sentinel before this call, so null here proves that the call
    // itself wrote it.
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(count, 5u);
}

TEST_F(SecurityHelperTest, ConcurrentCallersEachGetTheSameBlob)
{
    const std::string expected = Hex(Expected(u"operator", u"secret"));
    // One list per thread, so the threads need no lock; the main thread reads them after the inner
    // scope has joined every jthread.
    std::vector<std::string> mismatches[4];
    {
        std::vector<std::jthread> threads;
        for (auto& out : mismatches) {
            threads.emplace_back([&] {
                // Four threads with 50 calls each make 200 calls on the one shared helper.
                for (int n = 0; n < 50; ++n) {
                    ULONG count = 0;
                    BYTE* block = nullptr;
                    if (FAILED(m_helper->PrepareAuthenticationInfo(u"operator", u"secret", &count, &block))) {
                        out.push_back("failed");
                        continue;
                    }
                    if (Hex(block, count) != expected)
                        out.push_back(Hex(block, count));
                    CoTaskMemFree(block);
                }
            });
        }
    }
    for (const auto& out : mismatches)
        EXPECT_TRUE(out.empty()) << out.size() << " calls differed or failed";
}

TEST(SecurityHelperModule, ServesOnlyItsClassAndCarriesItsProjectName)
{
    CSecurityHelperModule module;
    const HINSTANCE handle = module.EnsureStarted();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(module.EnsureStarted(), handle) << "the start work runs once";
    EXPECT_EQ(LoadResourceString(handle, 100).value_or(u"<none>"), u"Custodex");

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(CLSID_SecurityHelper, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    ComPtr<ISecurityHelper> helper;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISecurityHelper, reinterpret_cast<void**>(&helper)), S_OK);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "a live object holds the module";
    helper.Release();
    // The factory pointer is still held here, so S_OK also shows that a factory reference alone
    // does not keep the module loaded.
    EXPECT_EQ(module.CanUnloadNow(), S_OK);

    // Starts as non-null so that the null check below shows the refusal clearing the output.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.GetClassObject(APPID_Custodex, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(module.GetClassObject(CLSID_SecurityHelper, IID_IClassFactory, nullptr), E_POINTER);
}

}   // namespace
