/*
 * Wraps the DOM calls that tests repeat, turning UTF-8 strings into BSTRs on the way in and
 * results back into UTF-8 on the way out. The helpers check their HRESULTs with EXPECT, so a
 * failure is recorded but the test runs on, possibly with a null or empty result. Most tests start
 * from Parse, which builds on NewDocument and LoadXml.
 */
#pragma once
// Small helpers for the DOM tests: documents from text, selections, text of nodes, and a
// capture of what the process writes to stderr.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/textconv.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/xml/xmldom.h"

namespace domtest {

inline ComPtr<IXMLDOMDocument2> NewDocument()
{
    ComPtr<IXMLDOMDocument> doc;
    EXPECT_EQ(CreateXmlDocument(&doc), S_OK);
    ComPtr<IXMLDOMDocument2> doc2;
    if (doc) {
        // Queried only when creation succeeded; otherwise the caller gets a null pointer next to
        // the recorded failure.
        EXPECT_EQ(doc.QueryInterface(&doc2), S_OK);
    }
    return doc2;
}

// loadXML; true when it parsed.
inline bool LoadXml(IXMLDOMDocument* doc, const std::string& utf8)
{
    CComBSTR text(W(utf8));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = doc->loadXML(text, &ok);
    // The return code and the flag must agree: S_OK goes with VARIANT_TRUE, other codes with
    // VARIANT_FALSE.
    EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE) << utf8;
    return hr == S_OK && ok == VARIANT_TRUE;
}

inline ComPtr<IXMLDOMDocument2> Parse(const std::string& utf8)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    EXPECT_TRUE(LoadXml(doc, utf8)) << utf8;
    return doc;
}

inline std::string Utf8(BSTR text)
{
    return BstrToUtf8(text);
}

inline std::string Xml(IXMLDOMNode* node)
{
    CComBSTR xml;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    return xml.Utf8();
}

inline std::string Text(IXMLDOMNode* node)
{
    CComBSTR text;
    EXPECT_EQ(node->get_text(&text), S_OK);
    return text.Utf8();
}

inline std::string Name(IXMLDOMNode* node)
{
    CComBSTR name;
    EXPECT_EQ(node->get_nodeName(&name), S_OK);
    return name.Utf8();
}

// Expects a match: anything but S_OK is recorded as a failure, with the query in the message.
inline ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* context, const std::string& xpath)
{
    ComPtr<IXMLDOMNode> node;
    CComBSTR query(W(xpath));
    EXPECT_EQ(context->selectSingleNode(query, &node), S_OK) << xpath;
    return node;
}

// Copies the list into a vector in list order; an empty vector can also mean that the query
// failed.
inline std::vector<ComPtr<IXMLDOMNode>> SelectAll(IXMLDOMNode* context, const std::string& xpath)
{
    std::vector<ComPtr<IXMLDOMNode>> result;
    ComPtr<IXMLDOMNodeList> list;
    CComBSTR query(W(xpath));
    EXPECT_EQ(context->selectNodes(query, &list), S_OK) << xpath;
    if (!list)
        return result;
    LONG length = 0;
    EXPECT_EQ(list->get_length(&length), S_OK);
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> item;
        EXPECT_EQ(list->get_item(i, &item), S_OK);
        result.push_back(item);
    }
    return result;
}

// COM guarantees the same pointer only for IUnknown, so two references are compared through this
// and not directly.
inline ComPtr<IUnknown> Identity(IUnknown* object)
{
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    return unknown;
}

inline CComVariant ObjectVariant(IUnknown* object)
{
    return CComVariant(object);
}

inline HRESULT SetProperty(IXMLDOMDocument2* doc, const char16_t* name, const std::string& value)
{
    CComBSTR property(name);
    CComVariant v(W(value).c_str());
    return doc->setProperty(property, v);
}

// What the process writes to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    // Stops capturing and returns what was written.
    std::string Finish();

private:
    // Duplicate of the original descriptor 2, needed to restore it.
    int m_saved = -1;
    // Negative when nothing is being captured, which makes a second Finish, or the destructor
    // after it, do nothing.
    int m_file = -1;
};

}   // namespace domtest
