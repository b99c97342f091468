/*
 * Redirects file descriptor 2 into an unlinked temporary file, and on Finish puts it back and
 * returns the bytes collected.
 */
#include "platform/xml/tests/domtesthelpers.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace domtest {

StderrCapture::StderrCapture()
{
    // Text still buffered from before must reach the old target, not the capture.
    std::fflush(stderr);
    char name[] = "/tmp/ptzstderr.XXXXXX";
    m_file = mkstemp(name);
    if (m_file < 0)
        return;
    unlink(name);
    m_saved = dup(2);
    dup2(m_file, 2);
}

StderrCapture::~StderrCapture()
{
    Finish();
}

std::string StderrCapture::Finish()
{
    if (m_file < 0)
        return {};
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    std::string text;
    lseek(m_file, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(m_file, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    close(m_file);
    m_file = -1;
    return text;
}

}   // namespace domtest
