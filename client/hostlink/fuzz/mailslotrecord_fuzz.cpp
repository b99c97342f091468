// Arbitrary datagrams through the record parser; an accepted record must read back the
// same through both written forms, with its texts terminated.
#include <cstdlib>
#include <cstring>

#include "client/hostlink/mailslotrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<SMailslotRecord> record = ParseMailslotRecord(data, size);
    if (!record)
        return 0;
    if (record->moniker.back() != '\0' || record->name.back() != '\0')
        std::abort();
    (void)record->HasArea();
    (void)record->X();
    (void)record->Y();
    const auto narrow = WriteMailslotRecord(*record);
    const auto wide = WriteMailslotRecord64(*record);
    for (const auto& again : {ParseMailslotRecord(narrow.data(), narrow.size()),
                              ParseMailslotRecord(wide.data(), wide.size())}) {
        if (!again || again->message != record->message || again->lParam != record->lParam ||
            again->left != record->left || again->bottom != record->bottom || again->window != record->window ||
            again->Moniker() != record->Moniker() || again->Name() != record->Name())
            std::abort();
    }
    return 0;
}
