/*
 * Points QV_REGISTRY_DIR at a temporary folder before a test body runs, so the calls under test
 * work on files of their own. Create and Open record their handles in m_keys, and TearDown closes
 * them while the folder and the override still exist. A handle that a test gets from a direct call
 * has to be pushed there by the test, and one it closes itself must not stay listed.
 */
#pragma once
// Every test gets its own registry folder through QV_REGISTRY_DIR, and small helpers for
// the calls the tests repeat.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/registry/registry.h"
#include "platform/registry/regstore.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

class RegistryTest : public ::testing::Test {
protected:
    // Creates (or opens) a key below HKEY_CURRENT_USER with full access; the fixture closes it.
    HKEY Create(const char16_t* path, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
                  LONG(ERROR_SUCCESS));
        // EXPECT_EQ does not stop the test, so a failed call can list a null here; TearDown skips
        // it.
        m_keys.push_back(key);
        return key;
    }
    HKEY Open(const char16_t* path, REGSAM sam = KEY_READ, HKEY parent = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(parent, path, 0, sam, &key), LONG(ERROR_SUCCESS)) << "opening a key";
        m_keys.push_back(key);
        return key;
    }
    static LONG SetDword(HKEY key, const char16_t* name, DWORD v)
    {
        return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    static LONG GetDword(HKEY key, const char16_t* name, DWORD& v)
    {
        DWORD size = sizeof v;
        DWORD type = 0;
        const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        // A successful read of another type or size must not pass as a DWORD, so it is turned into
        // an error.
        if (rc == LONG(ERROR_SUCCESS) && (type != REG_DWORD || size != sizeof v))
            return LONG(ERROR_INVALID_DATA);
        return rc;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string UserFile() const { return RegRootFilePath(RegRootId::CurrentUser); }

    void TearDown() override
    {
        for (HKEY k : m_keys) {
            if (k)
                RegCloseKey(k);
        }
    }

    // Declared before m_env, whose initializer needs the path. Members are destroyed in reverse
    // order, so m_env goes before the folder does.
    TempDir m_dir;
    ScopedEnv m_env{"QV_REGISTRY_DIR", m_dir.Path()};
    std::vector<HKEY> m_keys;
};
