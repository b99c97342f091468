/*
 * Feeds a block of memory to the libxml2 parser in pieces, with ReadBytes advancing a ByteReader
 * on each request.
 */
#include "platform/xml/xmlread.h"

#include <algorithm>
#include <cstring>

namespace xmldom {
namespace {

struct ByteReader {
    const char* data;
    std::size_t left;
};

int ReadBytes(void* context, char* buffer, int length)
{
    auto* reader = static_cast<ByteReader*>(context);
    // A negative length counts as 0. Once nothing is left, n is 0, which tells the parser that the
    // input has ended.
    std::size_t n = std::min(reader->left, std::size_t(length > 0 ? length : 0));
    std::memcpy(buffer, reader->data, n);
    reader->data += n;
    reader->left -= n;
    return int(n);
}

int CloseBytes(void*)
{
    return 0;
}

}   // namespace

xmlDocPtr ReadDocument(xmlParserCtxtPtr ctxt, std::string_view bytes, const char* url, const char* encoding,
                       int options)
{
    // The reader can live on the stack because xmlCtxtReadIO finishes parsing before it returns.
    ByteReader reader{bytes.data(), bytes.size()};
    return xmlCtxtReadIO(ctxt, ReadBytes, CloseBytes, &reader, url, encoding, options);
}

}   // namespace xmldom
