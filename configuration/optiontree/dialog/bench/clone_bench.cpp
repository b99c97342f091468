// Cloning a camera group of 8 value items N times through the group item's clone, with the
// rebuild of the grid from the document included (250, 500 and 1,000 copies: the time
// should grow linearly with the count).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "configuration/optiontree/dialog/optiontreeitemgroup.h"
#include "configuration/optiontree/dialog/proptreedlg.h"
#include "configuration/xmlconfig/tests/configrootclass.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/com/bstr.h"

namespace {

void EnsureCloneBenchApp()
{
    // The benchmark function is entered more than once, for each argument and while the iteration
    // count is being found, but a process can hold only one QApplication. Later calls therefore
    // return here without registering the document class again.
    if (QApplication::instance() != nullptr)
        return;
    // A platform already set in the environment wins. The default has to be in place before the
    // QApplication below is constructed, because Qt picks its platform plugin there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps referring to argc and argv for its whole life, so they are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "optiontree_clone_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterConfigRootClass();
}

constexpr char16_t kCloneDocument[] =
    u"<config><cams displayname=\"`Cameras\" expand=\"true\">"
    u"<cam displayname=\"`Camera\" removable=\"true\" expand=\"true\">"
    u"<name type=\"BSTR\">Camera 1++</name><host type=\"BSTR\">127.0.0.1</host>"
    u"<port type=\"UINT16\" min=\"1\" max=\"65535\">80</port><zoom type=\"DOUBLE\">1.5</zoom>"
    u"<enabled type=\"bool\">true</enabled><address type=\"IP\">127.0.0.1</address>"
    u"<color type=\"RGBQUAD\">#102030</color><speed type=\"INT32\">5</speed>"
    u"</cam></cams></config>";

void BM_CloneCamera(benchmark::State& state)
{
    EnsureCloneBenchApp();
    const auto count = unsigned(state.range(0));
    for (auto _ : state) {
        // Loading and showing are not timed. Each pass starts from a fresh document, so the copies
        // of one pass do not enlarge the next.
        state.PauseTiming();
        XmlConfig::CXmlConfig config;
        auto dialog = std::make_unique<CPropTreeDlg>();
        dialog->resize(600, 800);
        dialog->show();
        QApplication::processEvents();
        ComPtr<IUnknown> found;
        ComPtr<IConfigElement> camera;
        // The order matters: the dialog needs the root that Load creates, and found is tested for
        // null before it is used.
        if (FAILED(config.Load(nullptr, CComBSTR(kCloneDocument))) ||
            dialog->SetConfigRoot(config.m_spConfigRoot) != S_OK ||
            FAILED(config.m_spRootElement->SelectSingle(CComBSTR(u"cams/cam"), &found)) || !found ||
            FAILED(found->QueryInterface(&camera))) {
            state.SkipWithError("document not shown");
            break;
        }
        state.ResumeTiming();
        const HRESULT hr = COptionTreeItemGroup::CloneElement(dialog.get(), camera, count);
        state.PauseTiming();
        if (hr != S_OK)
            state.SkipWithError(("CloneElement failed: " + std::to_string(unsigned(hr))).c_str());
        // Released by hand while the timer is stopped; left to the end of the loop body, the
        // dialog's destruction would be timed.
        dialog.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CloneCamera)->Arg(250)->Arg(500)->Arg(1000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
