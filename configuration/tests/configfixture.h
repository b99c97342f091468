#pragma once
// The small document the configuration tests share, and helpers to reach into it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configuration/configinterfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"

namespace configtest {

// Declaration, a stylesheet instruction, a comment, then the document element with:
// list/item x2 (name, id, text), cams/cam x3, only/child, mixed (text, element, text,
// comment), empty (attribute a only), an element in the xpt namespace.
extern const char16_t kFixture[];

ComPtr<IConfigRoot> NewRoot();
ComPtr<IConfigRoot> LoadRoot(const char16_t* xml);
ComPtr<IConfigElement> RootElement(IConfigRoot* root);

// Every entry of a selection (empty when it fails).
std::vector<ComPtr<IUnknown>> SelectAll(IConfigElement* from, const char16_t* xpath);
// The first selected node as an element wrapper (null when none or not an element).
ComPtr<IConfigElement> SelectElement(IConfigElement* from, const char16_t* xpath);

std::u16string NameOf(IConfigAttribute* node);
std::u16string TextOf(IConfigText* node);
std::u16string XmlOf(IConfigElement* element);
std::u16string XmlOf(IConfigRoot* root);

// For messages: UTF-8 of a wide text.
std::string U8(std::u16string_view text);

// The fixture document with its root element, loaded afresh for every test.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override;
    ComPtr<IConfigRoot> m_root;
    ComPtr<IConfigElement> m_config;
};

}   // namespace configtest
