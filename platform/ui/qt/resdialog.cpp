/*
 * Builds dialogs on a resource template and moves their values between controls and members.
 * Derived classes register their controls, and the exchange functions at the end find them again
 * by id. The first show fills the controls, and accept() reads them back before it lets the dialog
 * close. A separate process-wide table, guarded by a mutex, maps a module name and dialog id to
 * the function that builds the dialog.
 */
#include "platform/ui/qt/resdialog.h"

#include <mutex>

#include "platform/ui/qt/ddx.h"

CResDialog::CResDialog(HMODULE module, UINT dialogId, QWidget* parent)
    : QDialog(parent), m_module(module), m_dialogId(dialogId),
      m_template(module != nullptr ? LoadDialogResource(module, dialogId) : nullptr), m_units(font())
{
    if (m_template) {
        setWindowTitle(FromUtf16(m_template->caption));
        const QSize size = TemplateSize();
        if (size.isValid())
            resize(size);
    }
}

QString CResDialog::Caption() const
{
    return m_template ? FromUtf16(m_template->caption) : QString();
}

QString CResDialog::ItemText(int controlId) const
{
    if (m_template) {
        for (const DialogItemText& item : m_template->items) {
            if (item.id == controlId)
                return FromUtf16(item.text);
        }
    }
    return QString();
}

QString CResDialog::ModuleString(UINT stringId) const
{
    const auto text = m_module != nullptr ? LoadResourceString(m_module, stringId) : std::nullopt;
    return text ? FromUtf16(*text) : QString();
}

// The map holds plain pointers and does not own the widgets, so a registered control must live as
// long as it may be looked up.
QWidget* CResDialog::Control(int controlId) const
{
    const auto it = m_controls.find(controlId);
    return it == m_controls.end() ? nullptr : it->second;
}

QSize CResDialog::TemplateSize() const
{
    if (!m_template || m_template->width <= 0 || m_template->height <= 0)
        return QSize();
    return m_units.ToPixels(m_template->width, m_template->height);
}

BOOL CResDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.Failed() ? FALSE : TRUE;
}

void CResDialog::accept()
{
    if (!UpdateData(TRUE))
        return;
    QDialog::accept();
}

void CResDialog::DoDataExchange(CDataExchange&) {}

BOOL CResDialog::OnInitDialog()
{
    (void)UpdateData(FALSE);
    return TRUE;
}

void CResDialog::showEvent(QShowEvent* event)
{
    // The flag is set before the virtual call, so a show caused from within OnInitDialog cannot
    // run it twice. Later shows keep what the controls hold.
    if (!m_initialised) {
        m_initialised = true;
        (void)OnInitDialog();
    }
    QDialog::showEvent(event);
}

namespace {

struct DialogBuilderTable {
    std::mutex lock;
    std::map<std::pair<std::u16string, UINT>, DialogBuilder> builders;
};

DialogBuilderTable& Builders()
{
    // Built on first use, so a registration made during static initialisation in another file
    // finds the table ready.
    static DialogBuilderTable table;
    return table;
}

}   // namespace

void RegisterDialogBuilder(std::u16string_view module, UINT dialogId, DialogBuilder builder)
{
    auto& table = Builders();
    std::lock_guard guard(table.lock);
    table.builders[{std::u16string(module), dialogId}] = std::move(builder);
}

QDialog* CreateResourceDialog(std::u16string_view module, UINT dialogId, QWidget* parent)
{
    // Working on a copy keeps the function alive if another thread replaces the registration while
    // it runs.
    DialogBuilder builder;
    {
        auto& table = Builders();
        std::lock_guard guard(table.lock);
        const auto it = table.builders.find({std::u16string(module), dialogId});
        if (it == table.builders.end())
            return nullptr;
        builder = it->second;   // called outside the lock: a builder may register others
    }
    return builder(parent);
}

QWidget* ExchangeWindow(CResDialog* dialog)
{
    return dialog;
}

QWidget* ExchangeControl(CResDialog* dialog, int controlId)
{
    return dialog != nullptr ? dialog->Control(controlId) : nullptr;
}

UINT ExchangeDialogId(CResDialog* dialog)
{
    return dialog != nullptr ? dialog->DialogId() : 0U;
}
