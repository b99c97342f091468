#include "server/shared/securefile.h"

#include "platform/base/fileio.h"

HRESULT ReplaceFileKeepingOwner(const std::string& path, std::string_view bytes, mode_t newFileMode)
{
    FileReplaceRules rules;
    rules.newFileMode = newFileMode;
    rules.keepOwner = true;
    return ReplaceFileAtomically(path, rules, [bytes](const FileByteSink& sink) {
        (void)sink(bytes.data(), bytes.size());   // a failed write is reported by the replacement itself
        return S_OK;
    });
}
