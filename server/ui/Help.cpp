/*
 * Shows HTML help pages stored in the resources under ":/help/<set>/<page>.html", choosing the set
 * by the current language code. A single help window is shared and kept in a QPointer. openHelp
 * creates that window on first use, or moves it under the active modal dialog, then loads the
 * page. It centres the window the first time only, then shows and activates it. helpPage turns a
 * topic into a page, falling back to the set's index. installHelpKey adds one application-wide
 * filter that maps F1, pressed in any of the listed dialogs, to that dialog's topic.
 */
#include "server/ui/Help.h"

#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/resources/Resources.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

// Only this language code selects the English set; every other code, including 0, uses the other
// set.
constexpr int kEnglish = 1105;

// The two help sets keep the names the help files had.
QString helpSet(int languageCode) {
    return languageCode == kEnglish ? QStringLiteral("OPC Server KVRN_E")
                                    : QStringLiteral("OPC Server KVRN");
}

// For example set "OPC Server KVRN" and page "index" give ":/help/OPC Server KVRN/index.html".
QString pagePath(const QString& set, const QString& page) {
    return QStringLiteral(":/help/") + set + QLatin1Char('/') + page + QStringLiteral(".html");
}

// ":/help/a/b.html" becomes a qrc URL with path "/help/a/b.html", which the browser loads from the
// resources.
QUrl pageUrl(const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(path.mid(1)); // without the leading ':'
    return url;
}

// 0 when no ServerState exists, which selects the non-English set.
int currentLanguage() {
    const ServerState* state = ServerState::current();
    return state ? state->languageCode : 0;
}

class HelpWindow : public QWidget {
public:
    // A separate top-level window, yet still a child, so it is deleted with its parent.
    explicit HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
        setObjectName(QStringLiteral("FinestraAiuto"));
        setWindowIcon(resourceIcon(QStringLiteral("Help")));
        browser_ = new QTextBrowser(this);
        browser_->setObjectName(QStringLiteral("browser"));
        // Links outside the help open in the system's browser instead of replacing the page.
        browser_->setOpenExternalLinks(true);
        browser_->document()->setDocumentMargin(12);
        back_ = makeButton(QStringLiteral("Back"));
        forward_ = makeButton(QStringLiteral("Forward"));
        contents_ = makeButton(QStringLiteral("Help"));
        // Both buttons start disabled; backwardAvailable and forwardAvailable switch them on and
        // off from then on.
        back_->setEnabled(false);
        forward_->setEnabled(false);
        connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
        connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
        // Goes to the index of the set that was last opened.
        connect(contents_, &QToolButton::clicked, this,
                [this] { browser_->setSource(pageUrl(pagePath(set_, QStringLiteral("index")))); });
        connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
        connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
        // The title follows every page change, including those made by links and the history
        // buttons.
        connect(browser_, &QTextBrowser::sourceChanged, this, [this] { updateTitle(); });

        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(4, 4, 4, 0);
        buttons->addWidget(back_);
        buttons->addWidget(forward_);
        buttons->addWidget(contents_);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addLayout(buttons);
        layout->addWidget(browser_);
        resize(760, 560);
    }

    void open(const QString& set, const QString& path) {
        const bool otherSet = set != set_;
        // set_ changes before the page loads, so the contents button already points at the new
        // set.
        set_ = set;
        back_->setText(Testo(Text::BackButton));
        forward_->setText(Testo(Text::ForwardButton));
        contents_->setText(Testo(Text::ContentsButton));
        browser_->setSource(pageUrl(path));
        if (otherSet) {
            // Another language: no way back to the pages of the other one.
            browser_->clearHistory();
        }
        updateTitle();
    }

private:
    QToolButton* makeButton(const QString& icon) {
        auto* button = new QToolButton(this);
        button->setIcon(resourceIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    }

    // "<page title> - OPC Server KVRN", or the product name alone for a page without a title.
    void updateTitle() {
        const QString page = browser_->documentTitle();
        const QString product = QStringLiteral("OPC Server KVRN");
        setWindowTitle(page.isEmpty() ? product : page + QStringLiteral(" - ") + product);
    }

    QTextBrowser* browser_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* contents_ = nullptr;
    QString set_;
};

// Becomes null when the window is deleted, for example with its parent, so the next openHelp
// builds a new one.
QPointer<HelpWindow> helpWindow;

// The modal dialogs and their pages: the main window's help shortcut does not reach them.
struct DialogTopic {
    const char* className;
    const char* topic;
};
// Matched with inherits() against the focused widget's top-level window; the first match wins, and
// subclasses match too.
constexpr DialogTopic kDialogTopics[] = {
    {"opckvrn::DeviceUploadDialog", "adddevice"},
    {"opckvrn::ImportMemoryDialog", "importmemory"},
    {"opckvrn::ManualVariableDialog", "manualvariable"},
    {"opckvrn::VariablePropertiesDialog", "properties"},
    {"opckvrn::AboutDialog", "main"},
};

class HelpKey final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only F1 with no modifier other than the keypad one; any other key passes on untouched.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != 0) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr) {
            return false;
        }
        QWidget* window = widget->window();
        for (const DialogTopic& entry : kDialogTopics) {
            if (window->inherits(entry.className)) {
                openHelp(QLatin1String(entry.topic), window);
                // Consumed only when the window is in the table; F1 elsewhere continues to its
                // usual handler.
                return true;
            }
        }
        return false;
    }
};

} // namespace

void installHelpKey() {
    // The static pointer keeps calls after the first from adding a second filter. Nothing is
    // installed before an application object exists, and the filter is deleted with it.
    static QPointer<HelpKey> installed;
    if (installed.isNull() && QCoreApplication::instance() != nullptr) {
        installed = new HelpKey(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(installed);
    }
}

QString helpPage(const QString& topic, int languageCode) {
    const QString set = helpSet(languageCode);
    const QString path = pagePath(set, topic);
    // Topics are plain names; anything else (a path, an empty text) gets the contents.
    static const QRegularExpression plainName(QStringLiteral("^[a-z]+$"));
    if (plainName.match(topic).hasMatch() && QFile::exists(path)) {
        return path;
    }
    return pagePath(set, QStringLiteral("index"));
}

QWidget* currentHelpWindow() {
    // Null when no help window has been opened or the last one was deleted.
    return helpWindow;
}

void openHelp(const QString& topic, QWidget* owner) {
    const int language = currentLanguage();
    // A modal dialog blocks every window it does not own: the help then belongs to it.
    QWidget* modal = QApplication::activeModalWidget();
    // Order of preference: the active modal dialog, the owner's top-level window, then no parent
    // at all.
    QWidget* anchor = modal ? modal : (owner ? owner->window() : nullptr);
    const bool first = helpWindow.isNull();
    if (first) {
        helpWindow = new HelpWindow(anchor);
    } else if (modal && helpWindow->parentWidget() != modal) {
        const QRect geometry = helpWindow->geometry();
        // setParent hides the window and moves it, so the geometry is restored here and show()
        // below makes it visible again.
        helpWindow->setParent(modal, Qt::Window);
        helpWindow->setGeometry(geometry);
    }
    helpWindow->open(helpSet(language), helpPage(topic, language));
    if (first) {
        // Only the first time: centred on the anchor's frame, or on the screen's available area
        // when there is no anchor; later calls keep the position the operator left.
        const QRect area =
            anchor ? anchor->frameGeometry()
                   : (helpWindow->screen() ? helpWindow->screen()->availableGeometry() : QRect());
        // With no anchor and no screen the area is invalid and Qt's default position is kept.
        if (area.isValid()) {
            helpWindow->move(area.center() - helpWindow->rect().center());
        }
    }
    // An already open window is brought to the front and activated as well.
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
}

} // namespace opckvrn
