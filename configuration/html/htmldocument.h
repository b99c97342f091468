#pragma once
// CHtmlDocument: a rich-text document whose images and style sheets come through the
// loader, at most the loader's resource count per page and within the page's deadline.
// Resources fetched are kept, so a document prepared on a worker thread can hand them to
// the document shown on the GUI thread (Resources / SetResources), which then loads
// nothing itself.
//
// Threads: a QObject; used on the thread that created it.

#include <chrono>
#include <map>
#include <optional>

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "configuration/html/htmlloader.h"

class Event;

namespace Html {

class CHtmlDocument : public QTextDocument {
public:
    explicit CHtmlDocument(QObject* parent = nullptr);

    // Fetch missing resources through loader from now on (null: fetch nothing); stop may
    // be null. The deadline starts with each SetPage.
    void SetLoader(const CHtmlLoader* loader, const Event* stop);
    // Replaces the content by the page, relative addresses resolving on url.
    void SetPage(const QString& html, const QUrl& url);

    using ResourceMap = std::map<QUrl, QVariant>;
    const ResourceMap& Resources() const { return m_resources; }
    void SetResources(ResourceMap resources) { m_resources = std::move(resources); }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    const CHtmlLoader* m_loader = nullptr;
    const Event* m_stop = nullptr;
    std::chrono::steady_clock::time_point m_deadline{};
    int m_fetched = 0;
    ResourceMap m_resources;
};

}   // namespace Html
