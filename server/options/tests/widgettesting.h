#pragma once
// Helpers for the offscreen widget tests:
//
// WhenModal<D>(act)   from platform/ui/qt/testing/offscreen.h.
// Ctl<W>(parent, id)  the control registered under a dialog identifier ("ctl<id>").
// MessageCatcher      records the options sheets' messages (the prompt service's message
//                     boxes) instead of showing them, for its lifetime.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/offscreen.h"
#include "server/options/qt/pagewidgets.h"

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
        SetPromptHook([this](const PromptRequest& request) {
            if (request.kind == PromptRequest::Kind::Message)
                messages.push_back(request.text.toStdString());
            return PromptAnswer{};
        });
    }
    ~MessageCatcher() { SetPromptHook(nullptr); }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    std::vector<std::string> messages;
};
