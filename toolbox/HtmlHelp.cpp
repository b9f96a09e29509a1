/*
 * Shows HTML help pages in a top-level window that holds a text browser. HtmlHelp turns a topic,
 * an index keyword or the contents request into a page path and an anchor. Open then reuses its
 * single viewer, or replaces it when the owner widget differs. The viewer is held through a
 * QPointer, so if its owner deletes it the pointer turns null instead of dangling.
 */
#include "toolbox/HtmlHelp.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace toolbox {

HelpViewer::HelpViewer(QWidget* owner)
    : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(640, 480);
}

void HelpViewer::showPage(const QString& page, const QString& anchor) {
    QUrl url = QUrl::fromLocalFile(page);
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    browser_->setSource(url);
    // The title is the document's own title when the page has one, and the file name otherwise.
    setWindowTitle(browser_->documentTitle().isEmpty() ? QFileInfo(page).fileName()
                                                       : browser_->documentTitle());
    show();
    raise();
}

HtmlHelp::~HtmlHelp() {
    delete viewer_.data();
}

// A folder help set gives the folder itself; a single-page set gives the folder that holds the
// page.
QString HtmlHelp::Folder() const {
    const QFileInfo info(file_);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

QString HtmlHelp::contentsPage() const {
    const QFileInfo info(file_);
    return info.isDir() ? QDir(info.absoluteFilePath()).filePath(QStringLiteral("index.html"))
                        : info.absoluteFilePath();
}

bool HtmlHelp::Open(QWidget* owner, const QString& page, const QString& anchor) {
    if (file_.isEmpty() || !QFileInfo::exists(file_)) {
        return false;
    }
    // A viewer is parented to one owner, so a call with a different owner replaces it.
    if (viewer_.isNull() || viewer_->parentWidget() != owner) {
        delete viewer_.data();
        viewer_ = new HelpViewer(owner);
    }
    viewer_->showPage(page, anchor);
    return !viewer_.isNull();
}

bool HtmlHelp::showTopic(const QString& topicName, QWidget* hWnd) {
    // The topic is split at the first '#': "setup.html#ports" gives the page "setup.html" and the
    // anchor "ports". An empty page part, as in "#ports", opens the contents page.
    const qsizetype hash = topicName.indexOf(QLatin1Char('#'));
    const QString page = hash < 0 ? topicName : topicName.left(hash);
    const QString anchor = hash < 0 ? QString() : topicName.mid(hash + 1);
    return Open(hWnd, page.isEmpty() ? contentsPage() : QDir(Folder()).filePath(page), anchor);
}

bool HtmlHelp::showIndex(QWidget* hWnd, const QString& Keyword) {
    return Open(hWnd, contentsPage(), Keyword);
}

bool HtmlHelp::showContents(QWidget* hWnd) {
    return Open(hWnd, contentsPage(), {});
}

void HtmlHelp::closeHelp() {
    if (!viewer_.isNull()) {
        delete viewer_.data();
        viewer_ = nullptr;
    }
}

} // namespace toolbox
