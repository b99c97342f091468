// What an edit of an address field becomes, and a paste into it. Input: the changed field's
// index in the first byte (the rest of that byte: the caret for the paste), then the four
// accepted field texts and the edited text, separated by zero bytes (UTF-8); the edited text
// is also pasted into the field. A taken edit that changes a field must leave a value the
// field can hold; a refusal's message stays one short line.

#include <cstddef>
#include <array>
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>

#include "configuration/optiontree/grid/addressentry.h"

namespace {

bool IsFieldValue(const QString& text)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return text.toInt() <= 255;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int field = int(data[0] % 6) - 1;   // -1 and 4 are out of range on purpose
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\0');
    std::array<QString, 4> before;
    for (qsizetype i = 0; i < 4 && i < parts.size(); ++i)
        before[size_t(i)] = QString::fromUtf8(parts[i]);
    const QString edited = parts.size() > 4 ? QString::fromUtf8(parts[4]) : QString();
    using EKind = AddressEntry::SResult::EKind;
    for (const AddressEntry::SResult& result :
         {AddressEntry::Edit(before, field, edited), AddressEntry::Paste(before, field, edited)}) {
        if (result.focus < -1 || result.focus > 3)
            __builtin_trap();
        if (result.kind != EKind::Take && result.fields != before)
            __builtin_trap();
        if (result.kind == EKind::Refuse && result.message.isEmpty())
            __builtin_trap();
        for (size_t i = 0; i < 4; ++i)
            if (result.fields[i] != before[i] && !result.fields[i].isEmpty() && !IsFieldValue(result.fields[i]))
                __builtin_trap();
    }
    // A paste is taken only whole: all four fields hold a number then.
    const AddressEntry::SResult pasted = AddressEntry::Paste(before, field, edited);
    if (pasted.kind == EKind::Take)
        for (const QString& number : pasted.fields)
            if (!IsFieldValue(number))
                __builtin_trap();
    // A pasted page of text is quoted cut short.
    if (pasted.message.size() > 200)
        __builtin_trap();
    return 0;
}
