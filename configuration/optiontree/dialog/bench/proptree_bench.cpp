// The property dialog over 500 cameras of 8 value items each (one with a rule and a
// "looksat" viewer, one generated group): building the grid from the document, and one
// value change through the dialog's queued handler (change test, write-back of every item,
// rule, "onchange" script, and the "looksat" and "dependson" scans).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/optiontree/grid/optiontreeitemedit.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace {

// Sets the length of the generated document; the benchmarks' XPath expressions need at least two
// cameras.
constexpr int kCameras = 500;

void EnsureApp()
{
    // Each benchmark builds a Fixture, so this runs repeatedly in one process; only the first call
    // creates the application and registers the document class.
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // These stay static because QApplication keeps references to them after this function returns.
    static int argc = 1;
    static char name[] = "optiontree_dialog_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterConfigRootClass();
}

std::u16string Document()
{
    std::u16string xml = u"<config xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><cams expand=\"true\">";
    for (int i = 0; i < kCameras; ++i) {
        const std::u16string n = QString::number(i).toStdU16String();
        // Expansion alternates: camera 0 is collapsed, camera 1 expanded, and so on, so the grid
        // holds both kinds. The onchange script of a name writes to the note of the same camera,
        // so one edit also changes a second element.
        xml += u"<cam displayname=\"`Camera " + n + u"\" removable=\"true\" expand=\"" +
               (i % 2 ? u"true" : u"false") + u"\"><name type=\"BSTR\" check_value=\".length &gt; 0\" "
               u"onchange=\"SetValue('../note','x')\">Camera " +
               n + u"</name><port type=\"UINT16\" min=\"1\" max=\"65535\">80</port>"
               u"<zoom type=\"DOUBLE\">1.5</zoom>"
               u"<enabled type=\"bool\">true</enabled><address type=\"IP\">127.0.0.1</address>"
               u"<color type=\"RGBQUAD\">#102030</color><note type=\"BSTR\"/><speed type=\"INT32\">5</speed></cam>";
    }
    // XPath counts from 1, so cam[1] is the camera generated with i = 0. Both the viewer and the
    // generated group point at it, and BM_OneValueChange edits its name, which is how that
    // benchmark reaches both scans. The stylesheet emits one copy element for every name in its
    // input.
    xml += u"</cams><extra><view looksat=\"/config/cams/cam[1]/name\"><v type=\"BSTR\">v</v></view>"
           u"<gen dependson=\"/config/cams/cam[1]\">"
           u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           u"<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/\">"
           u"<xsl:apply-templates select=\"//name\"/></xsl:template><xsl:template match=\"name\">"
           u"<copy type=\"BSTR\"><xsl:value-of select=\".\"/></copy></xsl:template></xsl:stylesheet>"
           u"</gen></extra></config>";
    return xml;
}

// The application and the document class come before the document.
struct AppReady {
    // As a base class this is constructed before the members of Fixture, so the application exists
    // before config and the dialog, which is a widget, are made.
    AppReady() { EnsureApp(); }
};

struct Fixture : AppReady {
    Fixture()
    {
        (void)config.Load(nullptr, CComBSTR(Document()));
        dialog = std::make_unique<CPropTreeDlg>();
        dialog->resize(600, 800);
        dialog->show();
        QApplication::processEvents();
    }
    // Declared before dialog so that it is destroyed after it: members go in reverse order, and
    // the dialog shows elements of this document.
    XmlConfig::CXmlConfig config;
    std::unique_ptr<CPropTreeDlg> dialog;
};

void BM_BuildCameras(benchmark::State& state)
{
    // Built once, outside the timed loop. From the second pass on, SetConfigRoot is called on a
    // dialog that already shows the document, so the time includes whatever it does with the
    // earlier grid.
    Fixture f;
    for (auto _ : state) {
        const HRESULT hr = f.dialog->SetConfigRoot(f.config.m_spConfigRoot);
        if (hr != S_OK)
            state.SkipWithError(("SetConfigRoot failed: " + std::to_string(unsigned(hr))).c_str());
    }
}
BENCHMARK(BM_BuildCameras)->Unit(benchmark::kMillisecond);

void BM_OneValueChange(benchmark::State& state)
{
    Fixture f;
    (void)f.dialog->SetConfigRoot(f.config.m_spConfigRoot);
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> name;
    if (FAILED(f.config.m_spRootElement->SelectSingle(CComBSTR(u"cams/cam[1]/name"), &found)) || !found ||
        FAILED(found->QueryInterface(&name))) {
        state.SkipWithError("no element");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        // Looked up again on each pass rather than kept, since handling a change may replace grid
        // items. The lookup is part of the measured time.
        auto* edit = dynamic_cast<COptionTreeItemEdit*>(f.dialog->FindItem(name));
        if (edit == nullptr) {
            state.SkipWithError("no item");
            break;
        }
        // The counter gives a new text each time, Camera A1, then Camera A2, so the change test
        // finds a difference in every pass. An unchanged text could end the handling early.
        edit->SetWindowText(QStringLiteral("Camera A") + QString::number(++round));
        // The handler is called directly instead of through the queue, with the grid's generation
        // read at this moment so that it matches the ID.
        f.dialog->OnTreeItemChanged(edit->GetID(), f.dialog->Grid().GetItemGeneration());
        // What the change leaves for the event loop (the grid's repaint) belongs to it.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OneValueChange)->Unit(benchmark::kMillisecond);
void BM_Write(benchmark::State& state)
{
    Fixture f;
    (void)f.dialog->SetConfigRoot(f.config.m_spConfigRoot);
    for (auto _ : state)
        (void)f.dialog->UpdateConfigElement(state.range(0) != 0);
}
// The argument becomes the flag of UpdateConfigElement: 0 times the write with false, 1 with true.
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_OnChange(benchmark::State& state)
{
    Fixture f;
    (void)f.dialog->SetConfigRoot(f.config.m_spConfigRoot);
    ComPtr<IUnknown> found;
    ComPtr<IConfigElement> name;
    (void)f.config.m_spRootElement->SelectSingle(CComBSTR(u"cams/cam[2]/port"), &found);
    (void)found->QueryInterface(&name);
    // The port of cam[2] has no onchange script of its own, and neither looksat nor dependson
    // names its camera, in contrast to the name edited in BM_OneValueChange.
    for (auto _ : state)
        (void)f.dialog->OnChange(name, false);
}
BENCHMARK(BM_OnChange)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
