#pragma once
// Helpers for the offscreen widget tests:
//
// WhenModal<D>(act)   runs act on the next modal dialog of type D once its exec() has
//                     shown it (retrying until it is up, for at most 5 s). act must close
//                     the dialog (accept or reject).
// Ctl<W>(parent, id)  the control registered under a dialog identifier ("ctl<id>").
// MessageCatcher      records the options sheets' messages instead of showing boxes, for
//                     its lifetime.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "server/options/qt/optionsmessage.h"
#include "server/options/qt/pagewidgets.h"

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

template <class W>
W* Ctl(const QWidget* parent, int id)
{
    W* w = parent->findChild<W*>(ControlName(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

class MessageCatcher {
public:
    MessageCatcher()
    {
        SetOptionsMessageHook([this](QWidget*, const QString& text) { messages.push_back(text.toStdString()); });
    }
    ~MessageCatcher() { SetOptionsMessageHook(nullptr); }

    std::vector<std::string> messages;
};
