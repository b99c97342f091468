#pragma once
// The offscreen fixture of the widget tests.
//
// EnsureOffscreenApplication  makes the one QApplication of the test binary on the
//                             offscreen platform (QT_QPA_PLATFORM=offscreen unless set).
// OffscreenTest               a test fixture: the application, the decimal-comma locale
//                             de_DE.UTF-8, and a temporary folder that holds the
//                             registry, the per-user data and the runtime folder, so no
//                             test reads or writes the user's own.
// WhenModal<D>(act)           runs act on the next modal dialog of type D once its exec()
//                             has shown it (retrying for at most 5 s). act must close it.
// PromptCatcher               answers the prompt service (prompt.h) for its lifetime and
//                             records every message and file request; knobs: answer
//                             (the message box's result), path (the file dialogs' choice).
// GrabToFile(widget, name)    saves a screenshot into $PTZ_SCREENSHOT_DIR when set.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/qt/prompt.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

void EnsureOffscreenApplication();

class OffscreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureOffscreenApplication(); }

    OffscreenTest();
    ~OffscreenTest() override;

    const TempDir& Temp() const { return m_temp; }

private:
    TempDir m_temp;
    ScopedEnv m_registry;
    ScopedEnv m_appData;
    ScopedEnv m_runtime;
    ScopedLocale m_locale{"de_DE.UTF-8"};
};

template <class D>
void WhenModal(std::function<void(D*)> act)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [act, deadline, attempt] {
        if (auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            act(dialog);
            *attempt = nullptr;   // breaks the cycle of the shared function
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no modal dialog of the expected type came up";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            *attempt = nullptr;
            return;
        }
        QTimer::singleShot(10, [attempt] {
            if (*attempt)
                (*attempt)();
        });
    };
    QTimer::singleShot(0, [attempt] {
        if (*attempt)
            (*attempt)();
    });
}

class PromptCatcher {
public:
    PromptCatcher();
    ~PromptCatcher();
    PromptCatcher(const PromptCatcher&) = delete;
    PromptCatcher& operator=(const PromptCatcher&) = delete;

    int answer = IDOK;
    std::optional<QString> path;
    std::vector<PromptRequest> requests;
    // The texts of the message boxes, in order, as UTF-8.
    std::vector<std::string> Messages() const;
};

// Saves widget->grab() as <dir>/<name>.png when PTZ_SCREENSHOT_DIR is set; true when saved.
bool GrabToFile(QWidget* widget, const std::string& name);
