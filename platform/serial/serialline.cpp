// Line settings through termios2, which takes any baud rate (BOTHER) rather than only the
// fixed Bxxx set. The kernel's termios2 headers clash with the C library's <termios.h>,
// so this file includes only them and declares ioctl itself.
#include <asm/termios.h>

#include "platform/serial/serialport.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

bool SerialPort::SetLine(int baudRate)
{
    if (m_fd < 0 || !IsValidBaudRate(baudRate))
        return false;
    struct termios2 tio {};
    if (ioctl(m_fd, TCGETS2, &tio) != 0)
        return false;
    // Binary line: no break or parity handling in the input path, no CR/LF mapping, no
    // XON/XOFF in either direction, no output processing, no echo or line editing.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baudRate);
    tio.c_ospeed = static_cast<speed_t>(baudRate);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    if (ioctl(m_fd, TCSETS2, &tio) != 0)
        return false;
    ReadLineTiming();
    return true;
}

void SerialPort::ReadLineTiming()
{
    m_baudRate = 0;
    m_characterBits = 10;
    struct termios2 tio {};
    if (m_fd < 0 || ioctl(m_fd, TCGETS2, &tio) != 0)
        return;
    m_baudRate = static_cast<int>(tio.c_ospeed);
    const int dataBits = 5 + static_cast<int>((tio.c_cflag & CSIZE) / CS6);
    m_characterBits = 1 + dataBits + ((tio.c_cflag & PARENB) != 0 ? 1 : 0) + ((tio.c_cflag & CSTOPB) != 0 ? 2 : 1);
}

static bool SetModemLine(int fd, int line, bool on)
{
    if (fd < 0)
        return false;
    int bits = line;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialPort::SetDtr(bool on)
{
    return SetModemLine(m_fd, TIOCM_DTR, on);
}

bool SerialPort::SetRts(bool on)
{
    return SetModemLine(m_fd, TIOCM_RTS, on);
}
