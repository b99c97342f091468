#pragma once
// A small record type and helpers for the tree-binding tests. A record is written as
// <item type='rec' name='..' value='..' on='0|1'/>; an item of another type does not read.
// Knobs: failWriteName (a record with this name fails to write), reads (exchanges that
// read an item so far). Traces go to a recording engine (Traced).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trace/tests/engine_fixture.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "server/shared/xmlconfigtree.h"

namespace treetest {

struct Rec {
    std::string name;
    std::string value;
    bool on = false;
    bool operator==(const Rec&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rec& r)
{
    return out << "{" << r.name << "," << r.value << "," << r.on << "}";
}

class TreeFixture : public TraceEngineTest {
protected:
    // True when a trace line under category holds fragment.
    bool Traced(const std::string& category, const std::string& fragment) const
    {
        for (const SRecordedWrite& write : m_engine.Writes()) {
            if (write.category == category && write.text && write.text->find(fragment) != std::string::npos)
                return true;
        }
        return false;
    }

    HRESULT Exchange(XmlConfig::CXmlExchange& exchange, Rec& record)
    {
        if (exchange.write) {
            if (record.name == failWriteName)
                return E_ACCESSDENIED;
            HRESULT hr = XmlConfig::SetAttributeValue(exchange.element, u"type", std::u16string_view(u"rec"));
            if (SUCCEEDED(hr))
                hr = XmlConfig::ExchangeString(u"name", exchange, record.name);
            if (SUCCEEDED(hr))
                hr = XmlConfig::ExchangeString(u"value", exchange, record.value);
            if (SUCCEEDED(hr))
                hr = XmlConfig::ExchangeBool(u"on", exchange, record.on);
            return hr;
        }
        ++reads;
        std::string type;
        HRESULT hr = XmlConfig::GetAttributeText(exchange.element, u"type", type);
        if (FAILED(hr))
            return hr;
        if (type != "rec")
            return E_FAIL;
        (void)XmlConfig::ExchangeString(u"name", exchange, record.name);
        (void)XmlConfig::ExchangeString(u"value", exchange, record.value);
        (void)XmlConfig::ExchangeBool(u"on", exchange, record.on);
        return S_OK;
    }

    XmlConfig::CXmlConfigTree<Rec> Binding(std::vector<Rec>& list, const char16_t* name = u"recs")
    {
        return XmlConfig::CXmlConfigTree<Rec>(
            name, list, [this](XmlConfig::CXmlExchange& exchange, Rec& record) { return Exchange(exchange, record); });
    }

    // Loads xml and merges its "recs" list into list; returns the list operation's result.
    HRESULT Read(const char16_t* xml, std::vector<Rec>& list)
    {
        CComBSTR text(xml);
        XmlConfig::CXmlConfig config(nullptr, text);
        EXPECT_TRUE(config.m_spRootElement);
        if (!config.m_spRootElement)
            return E_FAIL;
        XmlConfig::CXmlConfigTreeNode root(false, config.m_spRootElement, nullptr, true);
        auto binding = Binding(list);
        auto child = root.BindList(binding);
        root.PopEnabled();
        return child->result;
    }

    // Writes list as "recs" into a new document; returns the document's XML text.
    std::u16string Write(std::vector<Rec>& list, HRESULT* result = nullptr)
    {
        CComBSTR text(u"<config/>");
        XmlConfig::CXmlConfig config(nullptr, text);
        XmlConfig::CXmlConfigTreeNode root(true, config.m_spRootElement, nullptr, true);
        auto binding = Binding(list);
        auto child = root.BindList(binding);
        root.PopEnabled();
        if (result)
            *result = child->result;
        CComBSTR xml;
        (void)config.m_spRootElement->GetXml(&xml);
        return xml.Str();
    }

    std::string failWriteName = "\x01none";
    int reads = 0;
};

}   // namespace treetest
