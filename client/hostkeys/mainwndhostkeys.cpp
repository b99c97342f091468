/*
 * Connects the main window's start and stop hooks to a list of key readers, one for each key in
 * the settings. A start always replaces the whole list, so changed settings take effect by
 * stopping and starting again. Failure texts travel from the readers to the window's message feed.
 */
#include "client/hostkeys/mainwndhostkeys.h"

#include "client/mainwnd/tolvaneclidlg.h"
#include "platform/base/textconv.h"

CMainWndHostKeys::CMainWndHostKeys(CTolvaneCliDlg& window) : m_window(window)
{
    m_window.Hooks().StartHostKeyReaders = [this] { StartReaders(); };
    m_window.Hooks().StopHostKeyReaders = [this] { StopReaders(); };
}

CMainWndHostKeys::~CMainWndHostKeys()
{
    // The hooks capture this object, so they are emptied before it goes away.
    m_window.Hooks().StartHostKeyReaders = nullptr;
    m_window.Hooks().StopHostKeyReaders = nullptr;
    StopReaders();
}

void CMainWndHostKeys::StartReaders()
{
    StopReaders();
    const SMhKeys& keys = m_window.Settings().mhKeys;
    if (!keys.use)
        return;
    // The notify callback holds the feed itself and runs on a reader's thread.
    CMessagesFeed* messages = &m_window.Messages();
    for (std::size_t i = 0; i < keys.keys.size(); ++i) {
        SKeyReaderSettings settings;
        settings.name = keys.keys[i].name;
        settings.moniker = keys.keys[i].mk;
        settings.user = keys.user;
        settings.password = keys.pass;
        settings.localProtocol = keys.localProtocol;
        settings.remoteProtocol = keys.remoteProtocol;
        settings.pollPeriodMs = keys.pollPeriod;
        // Every key gets a reader, so positions in m_readers match those in the settings.
        auto reader = std::make_unique<CMarnholtKeyReader>(
            i, std::move(settings), [messages](const std::string& text) { messages->Post(Utf8ToUtf16(text)); });
        reader->Start();
        m_readers.push_back(std::move(reader));
    }
}

void CMainWndHostKeys::StopReaders()
{
    // Every reader is told first, then each is joined: the waits overlap.
    for (const auto& reader : m_readers)
        reader->RequestStop();
    // Destroying a reader joins its thread.
    m_readers.clear();
}

CMarnholtKeyReader* CMainWndHostKeys::Reader(std::size_t index) const
{
    return index < m_readers.size() ? m_readers[index].get() : nullptr;
}
