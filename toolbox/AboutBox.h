#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace toolbox {

// The library's About box: logo, title, version line, optional mail and web links, the legal
// notice and "OK" (default and cancel button).
class AboutBox : public QDialog {
    Q_OBJECT

public:
    AboutBox(const QString& Title, const QString& legalCopyright, int Major, int Minor,
             int Revision = -1, const QString& EMail = {}, const QString& Web = {},
             QWidget* owner = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* legalLabel() const { return legal_; }
    // nullptr when the box has no such line.
    QLabel* mailLink() const { return mail_; }
    QLabel* webLink() const { return web_; }
    QPushButton* okButton() const { return ok_; }

private:
    QLabel* title_;
    QLabel* version_;
    QLabel* legal_;
    QLabel* mail_ = nullptr;
    QLabel* web_ = nullptr;
    QPushButton* ok_;
};

} // namespace toolbox
