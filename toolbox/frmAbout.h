#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace toolbox {

// The library's About box: logo, title, version line, optional mail and web links, the legal
// notice and "OK" (default and cancel button).
class frmAbout : public QDialog {
    Q_OBJECT

public:
    frmAbout(const QString& Title, const QString& LegalCopyright, int Major, int Minor,
             int Revision = -1, const QString& EMail = {}, const QString& Web = {},
             QWidget* owner = nullptr);

    QLabel* TitleLabel() const { return title_; }
    QLabel* VersionLabel() const { return version_; }
    QLabel* LegalLabel() const { return legal_; }
    // nullptr when the box has no such line.
    QLabel* MailLink() const { return mail_; }
    QLabel* WebLink() const { return web_; }
    QPushButton* OkButton() const { return ok_; }

private:
    QLabel* title_;
    QLabel* version_;
    QLabel* legal_;
    QLabel* mail_ = nullptr;
    QLabel* web_ = nullptr;
    QPushButton* ok_;
};

} // namespace toolbox
