/*
 * Builds a non-modal window of numbered buttons, each of which turns a click into a command code
 * for a camera. The caller first gets a count for the device from PresetButtonCount and hands it
 * to the constructor, which lays out that many buttons on a fixed grid and sizes the window to
 * fit. Clicks and tooltip requests leave through the callbacks sendCommand and presetName, which
 * may be unset. The tooltip path runs from eventFilter through ToolTipFor to Button.
 */
#include "client/presets/presetsdlg.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

#include "client/clientresources.h"

namespace presetsdlg {

constexpr int kMargin = 8;
constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kGap = 4;
constexpr int kPerRow = 10;

QPoint ButtonPlace(int index)
{
    // Index 12 is column 2 of row 1, so x = 8 + 2 * 36 = 80 and y = 8 + 1 * 28 = 36.
    return {kMargin + (index % kPerRow) * (kWidth + kGap), kMargin + (index / kPerRow) * (kHeight + kGap)};
}

void RegisterResources()
{
    static const bool done = [] {
        return AddResourceItems(ClientResources(), {
            MakeDialogItem(IDD_PRESETS, kLangEnglish, DialogResource{u"Presets", 0, 0, {
                {IDC_PRESETS_CLOSE, u"Close"},
            }}),
        });
    }();
    (void)done;
}

}  // namespace presetsdlg

int PresetButtonCount(bool hasDevice, int capabilityLowByte, int typeCode)
{
    // The constructor reads 127 as every button, so a device that fails this test gets the whole
    // grid.
    if (!hasDevice || capabilityLowByte != 3)
        return 127;
    switch (typeCode) {
    case 3:
        return 9;
    case 5:
    case 6:
    case 7:
    case 13:
    case 14:
        return 128;
    case 8:
        return 32;
    case 16:
        return 10;
    case 20:
        return 192;
    default:
        return 127;
    }
}

// The comma expression in the base initialiser adds the dialog's resource before CResDialog is
// built from it. The count is clamped, so the 192 of type code 20 becomes 128.
CPresetsDlg::CPresetsDlg(int buttonCount, QWidget* parent)
    : CResDialog((presetsdlg::RegisterResources(), ClientResources()), IDD_PRESETS, parent),
      m_kept(std::clamp(buttonCount, 0, kPresetButtons))
{
    using namespace presetsdlg;
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(Caption());
    // With 127 or more every button stays; the buttons past the kept ones are never made.
    if (m_kept >= kPresetButtons - 1)
        m_kept = kPresetButtons;
    for (int index = 0; index < m_kept; ++index) {
        auto* button = Register(IDC_PRESET_FIRST + index, new QPushButton(QString::number(index), this));
        button->setGeometry(QRect(ButtonPlace(index), QSize(kWidth, kHeight)));
        button->setAutoDefault(false);
        button->installEventFilter(this);
        const int id = IDC_PRESET_FIRST + index;
        connect(button, &QPushButton::clicked, this, [this, id] { OnPreset(id); });
    }
    const int rows = (kPresetButtons + kPerRow - 1) / kPerRow;
    const int closeY = kMargin + rows * (kHeight + kGap) + kGap;
    m_close = Register(IDC_PRESETS_CLOSE, new QPushButton(ItemText(IDC_PRESETS_CLOSE), this));
    const int fullWidth = 2 * kMargin + kPerRow * kWidth + (kPerRow - 1) * kGap;
    m_close->setGeometry(fullWidth - kMargin - 80, closeY, 80, kHeight);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    int fullHeight = closeY + kHeight + kMargin;

    // Without every button the window shrinks so that the place of the last button lies
    // outside it, and Close moves up by as much.
    if (m_kept < kPresetButtons) {
        // Counts of 0 and 1 both measure from the first row, so the space of one row stays. With 9
        // kept, the last one lies at y 8 and button 127 at y 344: shrink is 336, and Close moves
        // from y 376 to 40.
        const int lastKept = std::max(m_kept - 1, 0);
        const int shrink = ButtonPlace(kPresetButtons - 1).y() - ButtonPlace(lastKept).y();
        m_close->move(m_close->x(), m_close->y() - shrink);
        fullHeight -= shrink;
    }
    setFixedSize(fullWidth, fullHeight);
}

CPresetsDlg::~CPresetsDlg()
{
    if (onGone)
        onGone();
}

QPushButton* CPresetsDlg::Button(int id) const
{
    if (id < IDC_PRESET_FIRST || id >= IDC_PRESET_FIRST + m_kept)
        return nullptr;
    return qobject_cast<QPushButton*>(Control(id));
}

QString CPresetsDlg::ToolTipFor(int id) const
{
    if (!Button(id) || !presetName)
        return {};
    const std::optional<std::string> name = presetName(id - IDC_PRESET_FIRST);
    if (!name)
        return {};
    return QString::fromStdString(*name).left(79);
}

bool CPresetsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            // The id is read back from the object name after its first three characters. A name
            // without a number there gives 0, which Button rejects, so no text shows.
            const int id = button->objectName().mid(3).toInt();
            const QString text = ToolTipFor(id);
            auto* help = static_cast<QHelpEvent*>(event);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, button);
            // The event is consumed even without a text, so the button's default tooltip handling
            // does not run.
            return true;
        }
    }
    return CResDialog::eventFilter(watched, event);
}

void CPresetsDlg::OnPreset(int id)
{
    // Preset 2 has id 1023 and sends 2 * 256 + 38 = 550.
    if (sendCommand)
        sendCommand((id - IDC_PRESET_FIRST) * 256 + 38);
}
