#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace toolbox {

// The window that shows the pages of a help set.
class HelpViewer : public QWidget {
    Q_OBJECT

public:
    explicit HelpViewer(QWidget* owner = nullptr);
    QTextBrowser* browser() const { return browser_; }
    // Shows page, scrolled to anchor when given.
    void showPage(const QString& page, const QString& anchor = {});

private:
    QTextBrowser* browser_;
};

// A help viewer of its own on a help set: File names an HTML page, or a folder of pages whose
// contents and index page is "index.html". Topics are pages of the set's folder (with an
// optional "#anchor"); index keywords are anchors of the index page. The viewer lives as long as
// this object, or until Chiudi.
class HtmlHelp {
public:
    HtmlHelp() = default;
    ~HtmlHelp();
    HtmlHelp(const HtmlHelp&) = delete;
    HtmlHelp& operator=(const HtmlHelp&) = delete;

    const QString& file() const { return file_; }
    void setFile(const QString& file) { file_ = file; }

    // false, and nothing opened, when nothing exists at File.
    bool showTopic(const QString& topicName, QWidget* hWnd = nullptr);
    bool showIndex(QWidget* hWnd = nullptr, const QString& Keyword = {});
    bool showContents(QWidget* hWnd = nullptr);
    void closeHelp();

    HelpViewer* viewer() const { return viewer_; }

private:
    bool Open(QWidget* owner, const QString& page, const QString& anchor);
    QString contentsPage() const;
    QString Folder() const;

    QString file_;
    QPointer<HelpViewer> viewer_;
};

} // namespace toolbox
