/*
 * Sets up the shared QApplication and a private environment for each widget test, and answers
 * prompts without showing them. The prompt hook is one process-wide slot: PromptCatcher fills it
 * and clears it, and the fixture's destructor clears it again.
 */
#include "testsupport/offscreen.h"

#include <QPixmap>
#include <QWidget>
#include <cstdlib>

void EnsureOffscreenApplication()
{
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "offscreen_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);   // one per test binary, kept to the end
}

OffscreenTest::OffscreenTest()
    : m_registry("QV_REGISTRY_DIR", m_temp.File("registry")),
      m_appData("QV_APPDATA", m_temp.File("appdata")),
      m_runtime("QV_RUNTIME_DIR", m_temp.File("run"))
{
    EnsureOffscreenApplication();
    EXPECT_TRUE(m_locale.Active()) << "de_DE.UTF-8 is missing: tools/setup.sh generates it";
}

// Runs before the members are destroyed, so the windows close while the environment variables and
// the temporary folder are still in place.
OffscreenTest::~OffscreenTest()
{
    SetPromptHook(nullptr);
    SetPopupMenuHook(nullptr);
    SetKeyboardModifiersForTesting(std::nullopt);
    // Windows a test left open go before its registry folder does.
    for (QWidget* top : QApplication::topLevelWidgets())
        top->close();
    QApplication::processEvents();
}

PromptCatcher::PromptCatcher()
{
    SetPromptHook([this](const PromptRequest& request) {
        requests.push_back(request);
        PromptAnswer reply;
        // Read at each prompt, so a test can change answer and path between two prompts.
        reply.result = answer;
        reply.path = path;
        return reply;
    });
}

PromptCatcher::~PromptCatcher()
{
    SetPromptHook(nullptr);
}

std::vector<std::string> PromptCatcher::Messages() const
{
    std::vector<std::string> texts;
    for (const PromptRequest& request : requests) {
        if (request.kind == PromptRequest::Kind::Message)
            texts.push_back(request.text.toStdString());
    }
    return texts;
}

bool GrabToFile(QWidget* widget, const std::string& name)
{
    const char* dir = std::getenv("PTZ_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0' || widget == nullptr)
        return false;
    // Also false when the image can't be written, for instance because the folder doesn't exist.
    return widget->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}
