#pragma once
// Registry changes of one thread gathered into one write per root.

#include "platform/base/wintypes.h"

// A batch of changes on this thread. While one lives, the first change of a root on this
// thread takes the root's exclusive lock and a copy of its tree; later changes and reads of
// that root on this thread work on the copy, and the end of the batch writes each changed
// root once and lets the locks go. A registration of many keys thus costs one file write
// instead of one per value. Other threads and processes wait for the lock as they would for
// one long change, so a batch must stay short and must not wait for another thread that
// uses the registry. A change that fails leaves the copy as it was. Batches nest: the
// outermost one writes.
class RegBatch {
public:
    RegBatch();
    ~RegBatch();   // commits when Commit was not called
    RegBatch(const RegBatch&) = delete;
    RegBatch& operator=(const RegBatch&) = delete;
    // Writes the changed roots (outermost batch only); the first failure, or ERROR_SUCCESS.
    LONG Commit();

private:
    bool m_done = false;
};
