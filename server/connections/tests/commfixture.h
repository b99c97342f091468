#pragma once
// Shared pieces of the serial-line tests: a data folder of their own (so COM port numbers
// map to the simulators' pseudo-terminals) and a reply sink that records what the
// workers hand over.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/ini.h"
#include "platform/base/paths.h"
#include "platform/serial/comports.h"
#include "server/connections/replyhandover.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

class ReplyRecorder final : public IReplySink {
public:
    struct Reply {
        std::string deviceName;
        int replyKind;
        std::vector<BYTE> data;
    };

    ReplyRecorder()
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(this);
    }
    ~ReplyRecorder()
    {
        ScopedLock hold(ReplyLock());
        SetReplySink(nullptr);
    }

    void AddReply(std::string deviceName, int replyKind, std::vector<BYTE> data) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_replies.push_back({std::move(deviceName), replyKind, std::move(data)});
    }

    std::vector<Reply> Replies()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_replies;
    }

private:
    std::mutex m_mutex;
    std::vector<Reply> m_replies;
};

class SerialLineTest : public ::testing::Test {
protected:
    // Points COM<com> at a device path through SerialPorts.ini.
    void MapPort(int com, const std::string& path)
    {
        ASSERT_TRUE(EnsureFolder(VeyraDataFolder()));
        ASSERT_TRUE(WritePrivateProfileString("Ports", ComPortName(com), path, SerialPortsIniPath()));
    }

    TempDir m_dir;
    ScopedEnv m_env{"QV_COMMON_APPDATA", m_dir.Path()};
};
