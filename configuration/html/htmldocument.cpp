/*
 * Supplies a rich-text document with pictures and style sheets, first from its map of kept
 * resources, then through the loader if one is set. The map is keyed by resolved address and
 * survives SetPage, so resources can be handed over before the page.
 */
#include "configuration/html/htmldocument.h"

#include <QAbstractTextDocumentLayout>

namespace Html {

CHtmlDocument::CHtmlDocument(QObject* parent)
    : QTextDocument(parent)
{
    setUndoRedoEnabled(false);
}

void CHtmlDocument::SetLoader(const CHtmlLoader* loader, const Event* stop)
{
    m_loader = loader;
    m_stop = stop;
}

void CHtmlDocument::SetPage(const QString& html, const QUrl& url)
{
    // Deadline, count and base address are set before setHtml, since parsing may already call
    // loadResource.
    if (m_loader)
        m_deadline = std::chrono::steady_clock::now() + m_loader->Limits().deadline;
    m_fetched = 0;
    setBaseUrl(url);
    setMetaInformation(QTextDocument::DocumentUrl, url.toString());
    setHtml(html);
}

QVariant CHtmlDocument::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource)
        return {};
    const QUrl url = baseUrl().resolved(name);
    const auto found = m_resources.find(url);
    if (found != m_resources.end())
        return found->second;
    if (!m_loader || m_fetched >= m_loader->Limits().maxResources ||
        std::chrono::steady_clock::now() >= m_deadline || !MayReach(baseUrl(), url))
        return {};
    // Counted before the outcome is known, so failed fetches use up the limit too.
    ++m_fetched;
    const SHtmlFetch fetch = m_loader->Fetch(url, m_deadline, m_stop);
    QVariant value;
    if (fetch.ok) {
        if (type == QTextDocument::ImageResource)
            value = fetch.body;
        else
            value = QString::fromUtf8(fetch.body);
    }
    // Failures are kept too, so a missing picture is asked for once.
    m_resources[url] = value;
    return value;
}

}   // namespace Html
