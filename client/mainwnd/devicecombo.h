#pragma once
// The main window's device combo box. Its drop-down is as wide as its widest text; with
// thousands of devices measuring every text at each change of the list would cost more than
// the change, so the owner of the texts is asked (aboutToPopUp) when the drop-down opens.
//
// Threads: the GUI thread.

#include <QComboBox>
#include <functional>

class CDeviceComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

    // Runs before the drop-down opens; empty: nothing.
    std::function<void()> aboutToPopUp;

    void showPopup() override
    {
        if (aboutToPopUp)
            aboutToPopUp();
        QComboBox::showPopup();
    }
};
