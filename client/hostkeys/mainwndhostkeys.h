#pragma once
// The host key readers of the main window: one CMarnholtKeyReader per bound key, made when
// the window starts them (start-up and after the options sheet, only with `use` set) and
// stopped and joined when it stops them. Their connection failures reach the Messages
// window. The input polling (timer 4) reads their states through Reader().
//
// Threads: the main window's thread; the readers run their own.

#include <memory>
#include <vector>

#include "client/hostkeys/marnholtkeyreader.h"

class CTolvaneCliDlg;

class CMainWndHostKeys {
public:
    // Fills the window's StartHostKeyReaders and StopHostKeyReaders hooks.
    explicit CMainWndHostKeys(CTolvaneCliDlg& window);
    ~CMainWndHostKeys();   // stops every reader
    CMainWndHostKeys(const CMainWndHostKeys&) = delete;
    CMainWndHostKeys& operator=(const CMainWndHostKeys&) = delete;

    void StartReaders();
    void StopReaders();
    // The reader of the key at that index of the settings' list; null when it has none.
    CMarnholtKeyReader* Reader(std::size_t index) const;
    std::size_t Count() const { return m_readers.size(); }

private:
    CTolvaneCliDlg& m_window;
    std::vector<std::unique_ptr<CMarnholtKeyReader>> m_readers;
};
