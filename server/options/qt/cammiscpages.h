#pragma once
// The camera sheet's two small pages: NIVO (dialog 135), whether the client's Power
// button drives a host sensor and which one, and Advanced (dialog 136), the movement's
// automatic stop.
//
// Threads: the GUI thread.

#include "server/config/camconfig.h"
#include "server/options/qt/pagewidgets.h"

class QCheckBox;
class QLineEdit;

class CCamNIVOPage : public COptionsPage {
public:
    CCamNIVOPage(CCamConfig& record, QWidget* parent = nullptr);
    bool Apply() override;

private:
    CCamConfig& m_record;
    QCheckBox* m_setSensor;
    QLineEdit* m_sensor;
};

class CCamMiscPage : public COptionsPage {
public:
    CCamMiscPage(CCamConfig& record, QWidget* parent = nullptr);
    bool Apply() override;

private:
    CCamConfig& m_record;
    QLineEdit* m_offTime;
};
