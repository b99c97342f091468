// Enciphered values from peers: CipheredString and CipheredId readers on arbitrary bytes;
// whatever they accept must marshal again and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "proxystub/cipherwire.h"

// Both blocks read the same input from its first byte, each with its own WireReader. Refusing the
// input is a normal outcome; abort marks a broken promise, such as a string left behind by a
// failed read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        WireReader r({data, size});
        LPOLESTR s = nullptr;
        if (SUCCEEDED(CipheredString_UserUnmarshal(r, &s))) {
            if (!s)
                std::abort();
            std::vector<BYTE> buf(CipheredString_UserSize(0, s));
            WireWriter w(buf.data(), buf.size());
            if (FAILED(CipheredString_UserMarshal(w, s)) || w.Position() != buf.size())
                std::abort();
            WireReader back(buf);
            LPOLESTR t = nullptr;
            // Compares text rather than bytes, because the input may carry longer padding or data
            // after the terminator, which marshal does not reproduce.
            if (FAILED(CipheredString_UserUnmarshal(back, &t)) || std::u16string(s) != std::u16string(t))
                std::abort();
            CipheredString_UserFree(&t);
            CipheredString_UserFree(&s);
        } else if (s) {
            std::abort();
        }
    }
    {
        WireReader r({data, size});
        ULONGLONG v = 0;
        if (SUCCEEDED(CipheredId_UserUnmarshal(r, &v))) {
            BYTE buf[20];
            WireWriter w(buf, sizeof buf);
            ULONGLONG back = 0;
            WireReader rb({buf, sizeof buf});
            // The order matters: rb is set up over buf before it has content, and marshal must
            // fill it before unmarshal reads.
            if (FAILED(CipheredId_UserMarshal(w, v)) || FAILED(CipheredId_UserUnmarshal(rb, &back)) || back != v)
                std::abort();
        }
    }
    return 0;
}
