/*
 * Collects diagnostic text in one fixed static buffer, where writers serialize on a mutex and
 * publish an atomic length, so that CrashMarkerData can read the finished bytes without taking the
 * lock.
 */
#include "platform/crash/crashmarkers.h"

#include <execinfo.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

char g_text[kCrashMarkerCapacity];
std::atomic<std::size_t> g_length{0};
std::mutex g_appendLock;

}   // namespace

void AppendCrashMarker(std::string_view text)
{
    std::lock_guard hold(g_appendLock);
    std::size_t length = g_length.load(std::memory_order_relaxed);
    // The last byte is held back and never written. Text beyond the room is cut: with 10 left, a
    // 12-byte text loses its last 2.
    const std::size_t room = kCrashMarkerCapacity - 1 - length;
    const std::size_t n = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < n; ++i)
        g_text[length + i] = text[i];
    // Release order makes the copied bytes visible before the length that covers them.
    g_length.store(length + n, std::memory_order_release);
}

void AppendCrashCallChain(std::size_t maxChars)
{
    void* frames[32];
    const int count = ::backtrace(frames, 32);
    std::string chain;
    for (int i = 0; i < count && frames[i] != nullptr; ++i) {
        char item[16];
        std::snprintf(item, sizeof item, "%08x;",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(frames[i]) & 0xFFFFFFFFu));
        // Adds whole entries only: each takes 9 characters, so maxChars 20 keeps two.
        if (chain.size() + std::char_traits<char>::length(item) > maxChars)
            break;
        chain += item;
    }
    AppendCrashMarker(chain);
}

std::string CrashMarkers()
{
    std::lock_guard hold(g_appendLock);
    return std::string(g_text, g_length.load(std::memory_order_relaxed));
}

void ClearCrashMarkers()
{
    std::lock_guard hold(g_appendLock);
    g_length.store(0, std::memory_order_release);
}

const char* CrashMarkerData(std::size_t* length)
{
    *length = g_length.load(std::memory_order_acquire);
    return g_text;
}
