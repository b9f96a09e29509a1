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
    QTextBrowser* Browser() const { return browser_; }
    // Shows page, scrolled to anchor when given.
    void Show(const QString& page, const QString& anchor = {});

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

    const QString& File() const { return file_; }
    void SetFile(const QString& file) { file_ = file; }

    // false, and nothing opened, when nothing exists at File.
    bool VisualizzaTopic(const QString& TopicName, QWidget* hWnd = nullptr);
    bool VisualizzaIndex(QWidget* hWnd = nullptr, const QString& Keyword = {});
    bool VisualizzaTOC(QWidget* hWnd = nullptr);
    void Chiudi();

    HelpViewer* Viewer() const { return viewer_; }

private:
    bool Open(QWidget* owner, const QString& page, const QString& anchor);
    QString ContentsPage() const;
    QString Folder() const;

    QString file_;
    QPointer<HelpViewer> viewer_;
};

} // namespace toolbox
