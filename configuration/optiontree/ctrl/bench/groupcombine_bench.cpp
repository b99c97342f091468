// Group settings over 500 cameras of 8 properties, checked all at once: the work that a
// refresh of the property list does, built from the parts the group settings dialog uses.
// The combined object is a copy of the first camera with a copy of every further camera
// merged into it (mode 2); its child elements are listed with their display names; the
// scratch document is loaded again, gets the checked properties (none, or all of them) and
// is shown by an embedded, non-modal OptionTreeCtrl. A refresh should take under 300 ms.
//
// BM_CheckAllObjects measures what a refresh is made of, so a slow refresh can be told apart
// from slow parts; BM_AllBoxInTheDialog clicks the "all" box of the group settings dialog
// itself and waits until its property list is filled.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "configuration/confignamespace.h"
#include "configuration/module/staticclassfactory.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/module/classes.h"
#include "configuration/optiontree/groupsettings/groupsettingsdlg.h"
#include "platform/com/activation.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"
#include "platform/com/unknwn.h"

namespace {

constexpr int kCameras = 500;

void EnsureApp()
{
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "optiontree_ctrl_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterConfigRootClass();
}

std::u16string Document()
{
    std::u16string xml = u"<config><cams group-edit=\"cam\">";
    for (int i = 0; i < kCameras; ++i) {
        const std::u16string n = QString::number(i).toStdU16String();
        xml += u"<cam displayname=\"name\"><name type=\"BSTR\">Camera " + n +
               u"</name><port type=\"UINT16\" min=\"1\" max=\"65535\">" + QString::number(80 + i % 7).toStdU16String() +
               u"</port><zoom type=\"DOUBLE\">1.5</zoom><enabled type=\"bool\">true</enabled>"
               u"<address type=\"IP\">127.0.0.1</address><color type=\"RGBQUAD\">#102030</color>"
               u"<note type=\"BSTR\">n" + n + u"</note><speed type=\"INT32\">5</speed></cam>";
    }
    xml += u"</cams><local type=\"BSTR\">here</local></config>";
    return xml;
}

std::vector<ComPtr<IConfigElement>> SelectElements(IConfigElement* from, const char16_t* xpath)
{
    std::vector<ComPtr<IConfigElement>> out;
    ComPtr<IEnumUnknown> items;
    if (FAILED(from->Select(CComBSTR(xpath), &items)) || !items)
        return out;
    for (;;) {
        ComPtr<IUnknown> item;
        ULONG got = 0;
        if (items->Next(1, &item, &got) != S_OK || got == 0)
            break;
        ComPtr<IConfigElement> element;
        if (SUCCEEDED(item->QueryInterface(&element)) && element)
            out.push_back(element);
    }
    return out;
}

// The application comes before the widgets.
struct AppReady {
    AppReady() { EnsureApp(); }
};

struct Fixture : AppReady {
    Fixture()
    {
        ok = SUCCEEDED(config.Load(nullptr, CComBSTR(Document())));
        ComPtr<IUnknown> found;
        ok = ok && SUCCEEDED(config.m_spRootElement->SelectSingle(CComBSTR(u"cams"), &found)) && found &&
             SUCCEEDED(found->QueryInterface(&group));
        ok = ok && CreateOptionTreeCtrl(nullptr, IIDOf<IOptionTreeCtrl>(), reinterpret_cast<void**>(&tree)) == S_OK &&
             SUCCEEDED(tree->QueryInterface(&control));
        host.resize(600, 400);
        ok = ok && control->SetParentWindow(&host) == S_OK && control->Show(FALSE) == S_OK;
        host.show();
        QApplication::processEvents();
        objects = SelectElements(group, u"cam");
    }

    // One refresh: combined object, property list, scratch document, embedded tree.
    bool Refresh(bool allProperties)
    {
        ComPtr<IConfigElement> combined;
        if (objects.empty() || FAILED(objects.front()->Clone(&combined)) || !combined)
            return false;
        for (size_t i = 1; i < objects.size(); ++i) {
            ComPtr<IConfigElement> copy;
            if (FAILED(objects[i]->Clone(&copy)) || !copy ||
                FAILED(XmlConfig::CXmlConfig::Merge(combined, copy, 2)))
                return false;
        }
        std::vector<std::u16string> names;
        const std::vector<ComPtr<IConfigElement>> properties = SelectElements(combined, u"*");
        for (const auto& property : properties) {
            std::u16string name;
            if (FAILED(names_.GetName(property, name)))
                return false;
            names.push_back(std::move(name));
        }
        if (FAILED(scratch.Load(nullptr, CComBSTR(kEmptyConfigText))))
            return false;
        ComPtr<IUnknown> local;
        if (SUCCEEDED(group->SelectSingle(CComBSTR(u"//local"), &local)) && local) {
            ComPtr<IConfigElement> localElement;
            if (FAILED(local->QueryInterface(&localElement)) ||
                FAILED(scratch.m_spRootElement->AppendElementClone(localElement, nullptr)))
                return false;
        }
        if (allProperties)
            for (const auto& property : properties)
                if (FAILED(scratch.m_spRootElement->AppendElementClone(property, nullptr)))
                    return false;
        return tree->SetConfigRoot(scratch.m_spConfigRoot, nullptr) == S_OK && names.size() == 8;
    }

    bool ok = false;
    XmlConfig::CXmlConfig config;
    XmlConfig::CXmlConfig scratch;
    ComPtr<IConfigElement> group;
    std::vector<ComPtr<IConfigElement>> objects;
    QWidget host;
    ComPtr<IOptionTreeCtrl> tree;
    ComPtr<IControl> control;
    CPropTreeDlg names_;   // display names as the lists show them
};

// Checking "all" objects: the property list refreshed, no property checked yet.
void BM_CheckAllObjects(benchmark::State& state)
{
    Fixture f;
    if (!f.ok || f.objects.size() != size_t(kCameras)) {
        state.SkipWithError("fixture");
        return;
    }
    for (auto _ : state)
        if (!f.Refresh(state.range(0) != 0)) {
            state.SkipWithError("refresh failed");
            break;
        }
}
BENCHMARK(BM_CheckAllObjects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The option tree's class, served in this process for the dialog's embedded tree.
template <typename P>
bool PumpUntil(P done)
{
    for (int i = 0; i < 100000 && !done(); ++i)
        QApplication::processEvents();
    return done();
}

// Checking "all" among 500 objects in the dialog: until the combined property list is shown.
void BM_AllBoxInTheDialog(benchmark::State& state)
{
    EnsureApp();
    static DWORD cookie = 0;
    if (cookie == 0 && FAILED(RegisterStaticClass<CreateOptionTreeCtrl>(CLSID_OptionTreeCtrl, &cookie))) {
        state.SkipWithError("class");
        return;
    }
    XmlConfig::CXmlConfig config;
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> group;
    if (FAILED(config.Load(nullptr, CComBSTR(Document()))) ||
        FAILED(config.m_spRootElement->SelectSingle(CComBSTR(u"cams"), &found)) || !found ||
        FAILED(found->QueryInterface(&group))) {
        state.SkipWithError("document");
        return;
    }
    CGroupSettingsDlg dialog(nullptr, group, u"cam", QPixmap());
    dialog.show();
    QApplication::processEvents();
    if (dialog.Objects()->topLevelItemCount() != kCameras) {
        state.SkipWithError("objects");
        return;
    }
    for (auto _ : state) {
        dialog.AllObjects()->setChecked(true);
        if (!PumpUntil([&] { return dialog.Properties()->topLevelItemCount() == 8; })) {
            state.SkipWithError("properties");
            break;
        }
        state.PauseTiming();
        dialog.AllObjects()->setChecked(false);
        PumpUntil([&] { return dialog.Properties()->topLevelItemCount() == 0; });
        state.ResumeTiming();
    }
    dialog.reject();
}
BENCHMARK(BM_AllBoxInTheDialog)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
