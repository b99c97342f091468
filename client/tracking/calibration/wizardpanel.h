#pragma once
// The calibration wizard's controls on the main window, as one small panel right of the
// pad: the instruction (text 1101) and the buttons "Back" (1096), "Farther"/"Done" (1097)
// and "Cancel" (1100). Controls are named "ctl<id>".
//
// Threads: the GUI thread.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

inline constexpr int kIdcCalibrationBack = 1096;
inline constexpr int kIdcCalibrationNext = 1097;
inline constexpr int kIdcCalibrationCancel = 1100;
inline constexpr int kIdcCalibrationText = 1101;

class CCalibrationWizardPanel : public QWidget {
public:
    explicit CCalibrationWizardPanel(QWidget* parent);

    std::function<void()> onBack;
    std::function<void()> onNext;
    std::function<void()> onCancel;

    void SetInstruction(const QString& text);
    void SetButtons(bool backEnabled, bool nextEnabled, bool nextIsDone);

    QLabel* Text() const { return m_text; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QLabel* m_text;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_cancel;
};
