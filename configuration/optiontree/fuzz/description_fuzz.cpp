// Runs a fuzzed document through the option-tree description of every element and merges
// the root's first child with its second. The first byte picks the merge mode. Element
// texts also go through the clone counter scan.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "configuration/configinterfaces.h"
#include "configuration/module/classes.h"
#include "configuration/optiontree/clonecounter.h"
#include "configuration/optiontree/description.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"

namespace OptionTreeFuzz {

// Position counts from 1, as XPath does, and is added to '0' as a single character, so only 1 to 9
// give a digit: 2 gives the path "*[2]". The result is null when the root has no such child
// element.
ComPtr<IConfigElement> NthChild(IConfigElement* root, int position)
{
    ComPtr<IUnknown> found;
    const std::u16string path = u"*[" + std::u16string(1, static_cast<char16_t>(u'0' + position)) + u"]";
    (void)root->SelectSingle(CComBSTR(path), &found);
    ComPtr<IConfigElement> element;
    if (found)
        (void)found->QueryInterface(&element);
    return element;
}

// The clone counter of a text, the copy's and the original's texts, and the text read as a
// clone count.
void CloneCounter(std::u16string_view text)
{
    // Both calls get the same text the counter was found in. Parsing the text as a clone count
    // needs no counter, so it runs for every text.
    if (const auto counter = OptionTree::FindCloneCounter(text)) {
        (void)OptionTree::NumberCloneCopy(text, *counter, OptionTree::kMaxCloneCount);
        (void)OptionTree::DropCloneMarker(text, *counter);
    }
    (void)OptionTree::ParseCloneCount(text);
}

void Describe(IConfigElement* root)
{
    // The path takes in the root itself, so a document of one element is still described.
    ComPtr<IEnumUnknown> all;
    if (FAILED(root->Select(CComBSTR(u"descendant-or-self::*"), &all)) || !all)
        return;
    // The cap bounds the work for one input: 8 KB can hold about two thousand elements as short as
    // "<a/>". Items that are no elements count towards it too.
    for (int count = 0; count < 64; ++count) {
        ComPtr<IUnknown> item;
        ULONG fetched = 0;
        if (all->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            break;
        ComPtr<IConfigElement> element;
        if (FAILED(item->QueryInterface(&element)) || !element)
            continue;
        using namespace XmlConfig;
        (void)GetElementRole(element.p);
        std::u16string text;
        (void)GetItemLabel(element.p, text);
        // Filled before the element's text is read, because SelectChoice below matches that text
        // against these choices.
        std::vector<SChoice> choices;
        (void)ReadChoices(element.p, choices);
        std::u16string type;
        (void)ReadAttribute(element.p, u"type", type);
        // The result of reading the attribute is ignored on purpose, so the type-name parser also
        // runs for elements without a type.
        const SDigitDescriptor digits = SDigitDescriptor::FromTypeName(type);
        const SNumberRange range = GetNumberRange(element.p, digits);
        (void)FormatNumber(digits, range.max);
        (void)FormatNumber(digits, range.min);
        (void)ComposeRule(ReadRuleAttributes(element.p));
        CComBSTR value;
        if (SUCCEEDED(element->GetText(&value))) {
            SColor color;
            (void)ParseColor(value.Str(), color);
            bool writeBack = false;
            (void)SelectChoice(choices, value.Str(), writeBack);
            (void)ReadLeadingNumber(value.Str());
            CloneCounter(value.View());
        }
    }
}

}   // namespace OptionTreeFuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The mode byte must exist before data[0] is read. An input of just that byte goes on with an
    // empty document text.
    if (size < 1 || size > 8192)
        return 0;
    // The remainder maps every byte to a mode from 0 to 3; a byte of 7 gives mode 3.
    const int mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ComPtr<IConfigRoot> document;
    if (FAILED(CreateConfigRoot(nullptr, IID_IConfigRoot, reinterpret_cast<void**>(&document.p))) || !document)
        return 0;
    CComBSTR xml(Utf8ToUtf16(text));
    if (!xml || FAILED(document->LoadXml(xml)))
        return 0;
    ComPtr<IConfigElement> root;
    if (FAILED(document->GetRootElement(&root)) || !root)
        return 0;
    // Runs before the merge, so the descriptions see the tree as it was loaded.
    OptionTreeFuzz::Describe(root.p);
    ComPtr<IConfigElement> left = OptionTreeFuzz::NthChild(root.p, 1);
    ComPtr<IConfigElement> right = OptionTreeFuzz::NthChild(root.p, 2);
    // A root with fewer than two child elements is a normal input and just skips the merge.
    if (left && right)
        (void)XmlConfig::CXmlConfig::Merge(left.p, right.p, mode);
    return 0;
}
