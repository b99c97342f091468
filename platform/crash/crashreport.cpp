/*
 * Writes a crash report straight to a descriptor, piece by piece, without building the whole text
 * in memory. WriteCrashReport fixes the order: program, time and signal first, then the fault
 * details that the input provides, then the ids, markers and call chain, and the memory map last
 * before the closing line. The number helpers fill a small stack buffer backwards and hand the
 * used tail to the CrashWrite that takes a length. A failed write is not reported to the caller;
 * that piece is given up and the next one is still tried.
 */
#include "platform/crash/crashreport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/crash/crashmarkers.h"
#include "platform/crash/crashsettings.h"

void CrashWrite(int fd, const char* bytes, std::size_t length)
{
    // write may take only part of the bytes, so the loop moves on by n and tries the rest; an
    // interrupted call is repeated as it was. Any other error, or a result of 0, ends the loop,
    // which would otherwise repeat the same failing call.
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

void CrashWrite(int fd, const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    CrashWrite(fd, text, length);
}

void CrashWriteDecimal(int fd, long long value)
{
    char digits[24];
    int pos = sizeof digits;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest value defined: -9223372036854775808 has
    // no positive long long, but 0 minus its unsigned form gives 9223372036854775808.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits[--pos] = '-';
    CrashWrite(fd, digits + pos, sizeof digits - static_cast<std::size_t>(pos));
}

void CrashWriteHex(int fd, unsigned long long value, int minDigits)
{
    // Holds 0x and up to 18 digits; a 64-bit value needs at most 16, and minDigits must not exceed
    // 18.
    char digits[20];
    int pos = sizeof digits;
    int written = 0;
    // Leading zeros come from the second half of the condition: 0x1F with minDigits 4 gives f, 1,
    // 0, 0 from the right, so 0x001f.
    do {
        digits[--pos] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
        ++written;
    } while (value != 0 || written < minDigits);
    digits[--pos] = 'x';
    digits[--pos] = '0';
    CrashWrite(fd, digits + pos, sizeof digits - static_cast<std::size_t>(pos));
}

const char* CrashSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "signal";
    }
}

namespace {

unsigned long long InstructionPointer(const void* context)
{
    if (context == nullptr)
        return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<unsigned long long>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void CopyFile(int fd, const char* path)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        CrashWrite(fd, "(unreadable)\n");
        return;
    }
    char buffer[4096];
    // Reads until the end is met, since files under /proc report a size of 0 and cannot be
    // measured beforehand.
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        CrashWrite(fd, buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
}

}   // namespace

void WriteCrashReport(int fd, const CrashReportInput& input)
{
    CrashWrite(fd, input.program);
    CrashWrite(fd, " crash report\n");

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    CrashWrite(fd, "time: ");
    CrashWriteDecimal(fd, static_cast<long long>(now.tv_sec));
    CrashWrite(fd, " (seconds since 1970-01-01 UTC)\n");

    CrashWrite(fd, "signal: ");
    CrashWriteDecimal(fd, input.signal);
    CrashWrite(fd, " ");
    CrashWrite(fd, CrashSignalName(input.signal));
    CrashWrite(fd, "\n");

    if (const DWORD code = ExceptionCodeOfSignal(input.signal); code != 0) {
        CrashWrite(fd, "exception code: ");
        CrashWriteHex(fd, code, 8);
        CrashWrite(fd, "\n");
    }
    if (input.info != nullptr) {
        CrashWrite(fd, "signal code: ");
        CrashWriteDecimal(fd, input.info->si_code);
        // On Linux a si_code of 0 or below marks a signal sent by kill, raise or the like; faults
        // found by the kernel have positive codes, such as 1 for SEGV_MAPERR.
        CrashWrite(fd, input.info->si_code <= 0 ? " (sent by a process)\n" : " (raised by the fault)\n");
        CrashWrite(fd, "address: ");
        CrashWriteHex(fd, reinterpret_cast<std::uintptr_t>(input.info->si_addr), 16);
        CrashWrite(fd, "\n");
    }
    // 0 stands for no context or an architecture that InstructionPointer has no case for, and the
    // line is then left out.
    if (const unsigned long long ip = InstructionPointer(input.context); ip != 0) {
        CrashWrite(fd, "instruction: ");
        CrashWriteHex(fd, ip, 16);
        CrashWrite(fd, "\n");
    }

    CrashWrite(fd, "process: ");
    CrashWriteDecimal(fd, ::getpid());
    CrashWrite(fd, "\nthread: ");
    CrashWriteDecimal(fd, ::gettid());
    CrashWrite(fd, "\n");

    std::size_t markerLength = 0;
    const char* markers = CrashMarkerData(&markerLength);
    CrashWrite(fd, "markers: ");
    CrashWrite(fd, markers, markerLength);
    CrashWrite(fd, "\n");

    CrashWrite(fd, "call chain:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);

    if (input.level >= 2) {
        CrashWrite(fd, "memory map:\n");
        CopyFile(fd, "/proc/self/maps");
    }
    CrashWrite(fd, "end of report\n");
}
