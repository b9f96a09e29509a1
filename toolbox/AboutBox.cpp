/*
 * Builds the library's fixed-size About dialog in its constructor. The framed application icon
 * sits beside a grid of title, version and the optional mail and web links; below a sunken line
 * come the legal text and the OK button. Link labels come from makeLink and call EMail when
 * activated. The fixed-size constraint makes the dialog take the size of its contents.
 */
#include "toolbox/AboutBox.h"

#include "toolbox/EMail.h"
#include "toolbox/InitDLL.h"
#include "toolbox/TbFile.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace toolbox {

namespace {

// Makes a label drawn as a link whose href is only "#"; the caller connects linkActivated to its
// own action. The text is HTML-escaped, so '<' or '&' in an address shows literally.
QLabel* makeLink(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<a href=\"#\" style=\"color:blue\">%1</a>").arg(text.toHtmlEscaped()));
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

// Every child is parented to the dialog, so Qt deletes it with the dialog. The window hints leave
// a title bar with only a close button.
AboutBox::AboutBox(const QString& Title, const QString& legalCopyright, int Major, int Minor,
                   int Revision, const QString& EMail, const QString& Web, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      title_(new QLabel(Title, this)),
      version_(new QLabel(TbFile::formatVersion(Major, Minor, Revision), this)),
      legal_(new QLabel(legalCopyright, this)), ok_(new QPushButton(QStringLiteral("OK"), this)) {
    // The window title is the library's About text followed by the given title.
    setWindowTitle(libraryText(kTextAbout) + Title);

    auto* logo = new QLabel(this);
    logo->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The 48-pixel icon sits centred in a 56-pixel box, which leaves room for the box frame.
    logo->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    logo->setFixedSize(56, 56);
    logo->setAlignment(Qt::AlignCenter);

    QFont big = title_->font();
    big.setBold(true);
    // The title font is 1.6 times the default size, so 9 pt becomes 14.4 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    title_->setFont(big);
    legal_->setWordWrap(true);

    auto* text = new QGridLayout;
    text->addWidget(title_, 0, 0, 1, 2);
    text->addWidget(version_, 1, 0, 1, 2);
    // Link rows start below the title and version, and row only advances for lines that are added,
    // so without a mail address the web line takes row 2.
    int row = 2;
    if (!EMail.isEmpty()) {
        mail_ = makeLink(EMail, this);
        // The lambda captures the address by value, so the link still works after the constructor
        // returns.
        connect(mail_, &QLabel::linkActivated, this, [EMail] { EMail::sendEmail(EMail); });
        text->addWidget(new QLabel(QStringLiteral("Email:"), this), row, 0);
        text->addWidget(mail_, row++, 1);
    }
    if (!Web.isEmpty()) {
        web_ = makeLink(Web, this);
        connect(web_, &QLabel::linkActivated, this, [Web] { EMail::gotoWeb(Web); });
        text->addWidget(new QLabel(QStringLiteral("Home Page:"), this), row, 0);
        text->addWidget(web_, row++, 1);
    }
    // Column 1 takes the spare width, which keeps the "Email:" and "Home Page:" captions narrow.
    text->setColumnStretch(1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setLineWidth(1);
    separator->setMidLineWidth(0);

    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(legal_, 1);
    bottom->addWidget(ok_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(separator);
    layout->addLayout(bottom);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace toolbox
