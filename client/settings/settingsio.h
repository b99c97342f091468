#pragma once
// The typed value routines of the client's settings file: one object per element and
// direction moves the fields of one record to or from that element.
//
// Writing appends children and sets attributes; the first failure is kept (Result) so that
// a record that cannot be written in full is never saved half. Reading leaves a field
// unchanged when its attribute or child is absent or does not hold a value of its kind;
// only the element's own `type` check (Type) can fail a record.
//
// Forms: numbers "%d", read like "%i" (ParseCInt); reals "%.3f", read like "%f"; flags "1"
// or "0", read as numbers, non-zero is 1; GUIDs in upper-case registry form; texts UTF-8;
// passwords scrambled (three rounds), empty as an empty attribute. All locale-free.
//
// Threads: the caller's; the element belongs to one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"
#include "configuration/configinterfaces.h"
#include "platform/com/comptr.h"
#include "server/shared/xmlconfighelpers.h"
#include "server/shared/xmlconfigtree.h"

class SettingsIo {
public:
    SettingsIo(bool write, IConfigElement* element) : m_write(write), m_element(element) {}
    explicit SettingsIo(const XmlConfig::CXmlExchange& exchange) : SettingsIo(exchange.write != 0, exchange.element) {}

    bool Writing() const { return m_write; }
    IConfigElement* Element() const { return m_element; }
    // The first failure while writing; S_OK when reading.
    HRESULT Result() const { return m_result; }
    // Keeps hr when it is the first failure of a write.
    void Note(HRESULT hr);

    // The element's `type` attribute: written, or compared exactly. Reading: S_OK, E_INVALIDARG
    // for another type, the store's error when the attribute is absent.
    [[nodiscard]] HRESULT Type(const char16_t* typeName);

    void Int(const char16_t* name, int& value);
    void Flag(const char16_t* name, BOOL& value);
    void Real(const char16_t* name, float& value);
    void Guid(const char16_t* name, GUID& value);
    void Text(const char16_t* name, std::string& value);
    // An over-long password cannot be scrambled: the write fails (traced with the name only).
    void Password(const char16_t* name, std::string& value);

    // Child elements whose text holds the value: "bool" ("true"/"false"), "BSTR" and
    // "ULONG" (unsigned decimal, with signed="false" real="false").
    void BoolElement(const char16_t* name, BOOL& value);
    void BstrElement(const char16_t* name, std::string& value);
    void UlongElement(const char16_t* name, ULONG& value);
    // "BSTR" children holding hexadecimal: runs as "%06X%06X" each, bytes as "%02X" each.
    void RunList(const char16_t* name, std::vector<SMaskRun>& runs);
    void IconData(const char16_t* name, std::vector<std::uint8_t>& bytes);

    // A child record: appended when writing; when reading, exchanged only when present.
    template <class Exchange>
    void Child(const char16_t* name, Exchange&& exchange)
    {
        ComPtr<IConfigElement> child = FindOrAppend(name);
        if (!child)
            return;
        SettingsIo io(m_write, child);
        exchange(io);
        Note(io.Result());
    }

    // A list child of "item" elements, through the tree binding's list update. listType,
    // when given, is the list element's own `type`: a list element of another type is left
    // as it is. A missing list element reads as an empty list when missingEmpties is set,
    // else the list keeps its records.
    template <class Record, class Exchange>
    void List(const char16_t* name, std::vector<Record>& records, Exchange exchange,
              const char16_t* listType = nullptr, bool missingEmpties = true)
    {
        ComPtr<IConfigElement> list;
        if (!m_write) {
            list = XmlConfig::GetChildElement(m_element, name, false);
            if (!list) {
                if (missingEmpties)
                    records.clear();
                return;
            }
            if (listType) {
                SettingsIo io(false, list);
                if (io.Type(listType) != S_OK)
                    return;
            }
        }
        if (!m_write && records.empty()) {
            // Merging into an empty list only appends the items that read, in file order;
            // done directly, it spares the list update its scratch document per list.
            AppendListItems(name, list, records, exchange);
            return;
        }
        XmlConfig::CXmlConfigTreeNode node(m_write, m_element, nullptr, true);
        XmlConfig::CXmlConfigTree<Record> tree(name, records,
                                               [exchange](XmlConfig::CXmlExchange& item, Record& record) {
                                                   SettingsIo io(item);
                                                   const HRESULT typeResult = exchange(io, record);
                                                   return io.Writing() ? io.Result() : typeResult;
                                               });
        std::unique_ptr<XmlConfig::CXmlConfigTreeNode> child = node.BindList(tree);
        node.PopEnabled();
        if (m_write) {
            Note(child->result);
            if (listType && child->element)
                Note(SettingsIo(true, child->element).Type(listType));
        }
    }

private:
    template <class Record, class Exchange>
    void AppendListItems(const char16_t* name, IConfigElement* list, std::vector<Record>& records, Exchange& exchange)
    {
        std::vector<ComPtr<IConfigElement>> items;
        if (FAILED(ListItems(name, list, items)))
            return;
        for (std::size_t i = 0; i < items.size(); ++i) {
            Record record{};
            SettingsIo io(false, items[i]);
            if (SUCCEEDED(exchange(io, record)))
                records.push_back(std::move(record));
            else
                TraceSkippedItem(name, i);
        }
    }
    // The "item" children of the list element (named name), in document order.
    static HRESULT ListItems(const char16_t* name, IConfigElement* list, std::vector<ComPtr<IConfigElement>>& items);
    static void TraceSkippedItem(const char16_t* name, std::size_t index);
    ComPtr<IConfigElement> FindOrAppend(const char16_t* name);
    // The text of a typed child element after its type check; false when it is absent or
    // of another type.
    bool ReadTypedText(const char16_t* name, const char16_t* typeName, std::u16string& text);
    void WriteTypedText(const char16_t* name, const char16_t* typeName, std::u16string_view text);

    bool m_write;
    IConfigElement* m_element;   // not counted; valid for the object's life
    HRESULT m_result = S_OK;
};

// Reads a number like C's "%f", whatever the process locale; false when the text does not
// begin with one.
[[nodiscard]] bool ParseCFloat(std::u16string_view text, float& value);
// Run-list text into runs: groups of 12 characters, a shorter rest ignored; a group with a
// character that is not a hexadecimal digit, or outside the grid, is dropped. Returns the
// number of groups dropped because of their characters.
int ParseRunList(std::u16string_view text, std::vector<SMaskRun>& runs);
// Hexadecimal pairs into bytes; false (bytes empty) for an odd length or a non-hex digit.
[[nodiscard]] bool ParseIconData(std::u16string_view text, std::vector<std::uint8_t>& bytes);
