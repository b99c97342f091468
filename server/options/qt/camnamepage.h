#pragma once
// CCamNamePage: the camera sheet's Basic page (dialog 131): name, type, connection and
// the fields the connection uses, and the RS-485 address search. In the group sheet
// (dialog 140) only the user name and password can be edited.
//
// Choosing a type refills the connection list with the connections the type is offered
// (camtyperules.h), keeping the chosen one when it is still offered; choosing a
// connection enables the fields it uses and refills the COM port list.
//
// "Search" runs the address search (addresssearch.h) with the page's settings on the
// page's timer; the address tried is shown in the address box. A new press restarts it
// from the address in the box; closing the page ends it.
//
// Threads: the GUI thread.

#include <QTimer>
#include <memory>

#include "server/config/camconfig.h"
#include "server/options/addresssearch.h"
#include "server/options/camrecordedit.h"
#include "server/options/optionsenvironment.h"
#include "server/options/qt/pagewidgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DriverProbeLine;

class CCamNamePage : public COptionsPage, private ISearchView {
    Q_OBJECT
public:
    enum class Mode { Camera, Group };

    // record: the sheet's working record, which must outlive the page.
    CCamNamePage(CCamConfig& record, const OptionsEnvironment& environment, Mode mode, QWidget* parent = nullptr);
    ~CCamNamePage() override;

    bool Apply() override;

    // The controls as they stand.
    BasicPageInput Input() const;

    // True while an address search runs.
    bool Searching() const;

signals:
    // The address search ended (found: a camera answered at the address in the box).
    void searchEnded(bool found);

private:
    void OnTypeChanged();
    void OnConnectionChanged();
    void OnResetToggled();
    void OnSearch();
    void FillComPorts(int connection);
    void FillModels(int camType, int model);
    int CurrentConnection() const;
    int CurrentType() const;

    void ShowSearchAddress(int address) override;
    void StartSearchTimer(int ms) override;
    void StopSearchTimer() override;
    void SearchEnded(SearchEnd end, int address) override;

    CCamConfig& m_record;
    const OptionsEnvironment m_environment;
    const Mode m_mode;
    int m_model;   // the model the type change rule works on

    QLineEdit* m_name;
    QComboBox* m_type;
    QComboBox* m_connection;
    QComboBox* m_comPort;
    QLabel* m_speedLabel;
    QComboBox* m_speed;
    QLineEdit* m_address;
    QPushButton* m_search;
    QLineEdit* m_ipAddress;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QComboBox* m_modelBox;
    QCheckBox* m_checkWork;
    QCheckBox* m_reset;
    QLineEdit* m_minutes;

    QTimer m_searchTimer;
    std::unique_ptr<DriverProbeLine> m_probeLine;   // made at the first search
    std::unique_ptr<AddressSearch> m_addressSearch; // destroyed before the line
};
