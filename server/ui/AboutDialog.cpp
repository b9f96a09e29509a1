/*
 * Builds the About box: logo, product title, version line, legal notice and an OK button, in a
 * layout whose size is fixed by its contents. versionLine builds the version text from the
 * translated Text::Version and the build's version macros. Each time the box is shown, it centres
 * itself over its owner's window.
 */
#include "server/ui/AboutDialog.h"

#include "server/core/StringTable.h"
#include "server/resources/Resources.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

constexpr int kLogoSize = 96;

} // namespace

// Example: versionLine(2, 5, 17) gives Text::Version followed by " 2.05   Rev. 17". The two-digit
// padding is only a minimum width, so a minor of 123 stays "123".
QString AboutDialog::versionLine(int major, int minor, int revision) {
    return Testo(Text::Version) + QLatin1Char(' ') + QString::number(major) + QLatin1Char('.') +
           QStringLiteral("%1").arg(minor, 2, 10, QLatin1Char('0')) + QStringLiteral("   Rev. ") +
           QString::number(revision);
}

QString AboutDialog::versionLine() {
    return versionLine(OPCKVRN_VERSION_MAJOR, OPCKVRN_VERSION_MINOR, OPCKVRN_VERSION_REVISION);
}

AboutDialog::AboutDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(Testo(Text::AboutTitle));
    setWindowIcon(resourceIcon(QStringLiteral("app")));

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("picIcon"));
    logo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    logo->setLineWidth(1);
    logo->setAlignment(Qt::AlignCenter);
    // The pixmap is set before sizeHint is read, so the label's fixed size fits the 96-pixel logo
    // plus its frame.
    logo->setPixmap(resourceIcon(QStringLiteral("logo")).pixmap(kLogoSize, kLogoSize));
    logo->setFixedSize(logo->sizeHint());

    auto* title = new QLabel(QStringLiteral("OPC Server KVRN"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    // The title is 1.8 times the inherited point size, so it scales with the system font.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* version = new QLabel(versionLine(), this);
    version->setObjectName(QStringLiteral("lblVersion"));

    // Two-line etched separator above the legal notice.
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setLineWidth(1);

    auto* notice = new QLabel(Testo(Text::LegalNotice), this);
    notice->setObjectName(QStringLiteral("lblDisclaimer"));
    notice->setWordWrap(true);
    // With a fixed width, the wrapped notice grows in height instead of widening the box.
    notice->setFixedWidth(380);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setMinimumWidth(90);
    // OK is also the cancel button: Esc and the close box end the dialog the same way.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(title);
    texts->addWidget(version);
    texts->addStretch();

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(logo, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(notice, 1);
    bottom->addWidget(ok, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(separator);
    layout->addLayout(bottom);
    // SetFixedSize ties the dialog to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Placement runs after the base show so frameGeometry already has the shown size. Without a
    // parent, the window system's placement is kept.
    if (const QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // The dialog's frame centre is put on the centre of the owner's top-level frame.
        move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
}

} // namespace opckvrn
