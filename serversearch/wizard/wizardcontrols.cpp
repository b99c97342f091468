// The wizard's shared controls: group boxes, labels and the port boxes.
#include "serversearch/wizard/wizardcontrols.h"

#include <QToolTip>
#include <QValidator>
#include <algorithm>

#include "serversearch/options/searchsettings.h"

namespace NSServerSearch::wizard_pages {

namespace {

// Digits only once blanks and line ends at either end are trimmed: the trimmed text is what
// the box keeps. In the connection box empty and 0 stand for the default port; a proxy's port
// must be 1..65535, so there they are not yet acceptable.
class PortValidator : public QValidator {
public:
    PortValidator(bool zeroIsDefault, QObject* parent) : QValidator(parent), m_zeroIsDefault(zeroIsDefault) {}
    State validate(QString& input, int& position) const override
    {
        const QString trimmed = input.trimmed();
        const State state = Judge(trimmed);
        if (state != Invalid && trimmed.size() != input.size()) {
            qsizetype leading = 0;
            while (leading < input.size() && input[leading].isSpace())
                ++leading;
            position = int(std::clamp<qsizetype>(position - leading, 0, trimmed.size()));
            input = trimmed;
        }
        return state;
    }

private:
    State Judge(const QString& text) const
    {
        if (text.isEmpty())
            return m_zeroIsDefault ? Acceptable : Intermediate;
        if (text.size() > 5)
            return Invalid;
        for (QChar c : text)
            if (c < u'0' || c > u'9')
                return Invalid;
        const int value = text.toInt();
        if (value > 65535)
            return Invalid;
        return value == 0 && !m_zeroIsDefault ? Intermediate : Acceptable;
    }

    bool m_zeroIsDefault;
};

}   // namespace

QGroupBox* Group(CResDialog* d, int id, int x, int y, int w, int h)
{
    return Place(d, id, new QGroupBox(d->ItemText(id), d), x, y, w, h);
}

QLabel* Label(CResDialog* d, int id, int x, int y, int w, int h)
{
    return Place(d, id, new QLabel(d->ItemText(id), d), x, y, w, h);
}

QLineEdit* PortBox(CResDialog* d, int id, int x, int y, int w, int h, bool zeroIsDefault)
{
    auto* box = Place(d, id, new QLineEdit(d), x, y, w, h);
    box->setValidator(new PortValidator(zeroIsDefault, box));
    const QString range = zeroIsDefault
                              ? QStringLiteral("Port: a whole number from 1 to 65535; empty or 0 is %1")
                                    .arg(kDefaultConnectionPort)
                              : QStringLiteral("Proxy port: a whole number from 1 to 65535");
    box->setToolTip(range);
    // A refused key or paste says why where it was typed.
    QObject::connect(box, &QLineEdit::inputRejected, box,
                     [box, range] { QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), range, box); });
    return box;
}

std::u16string TextOf(const QLineEdit* box)
{
    return box->text().toStdU16String();
}

int NumberOf(const QLineEdit* box)
{
    return box->hasAcceptableInput() ? box->text().trimmed().toInt() : 0;
}

DWORD PortToSave(const QLineEdit* box, DWORD stored)
{
    return box->hasAcceptableInput() ? DWORD(NumberOf(box)) : stored;
}

}   // namespace NSServerSearch::wizard_pages
