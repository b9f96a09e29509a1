// F1 in the modal dialogs opens their help page in the current language.
#include "UiFixture.h"
#include "server/dialogs/DeviceUploadDialog.h"
#include "server/dialogs/ImportMemoryDialog.h"
#include "server/dialogs/ManualVariableDialog.h"
#include "server/ui/AboutDialog.h"
#include "server/ui/Help.h"
#include "server/ui/VariablePropertiesDialog.h"

#include <QTest>
#include <QTextBrowser>

#include <functional>

using namespace opckvrn;

// The shared UI fixture is used as it is.
class HelpKeyTest : public UiFixture {};

TEST_F(HelpKeyTest, F1InTheModalDialogsOpensTheirPage) {
    addTag(QStringLiteral("Dev.A"));
    // Each case pairs the help page name the dialog must open with a factory that builds the
    // dialog.
    const struct {
        const char* page;
        std::function<std::unique_ptr<QDialog>()> make;
    } cases[] = {
        {"adddevice", [] { return std::make_unique<DeviceUploadDialog>(); }},
        {"importmemory", [] { return std::make_unique<ImportMemoryDialog>(); }},
        {"manualvariable", [] { return std::make_unique<ManualVariableDialog>(); }},
        {"properties",
         [this] {
             // This dialog needs a loaded tag, which is why Dev.A is added first.
             auto dialog =
                 std::make_unique<VariablePropertiesDialog>(engine, window->list(), window.get());
             dialog->load(QStringLiteral("Dev.A"));
             return dialog;
         }},
        {"main", [this] { return std::make_unique<AboutDialog>(window.get()); }},
    };
    // The language code picks the help set: with 1105 the properties case must open "/help/OPC
    // Server KVRN_E/properties.html".
    for (const int language : {0, 1105}) {
        state.languageCode = static_cast<std::int16_t>(language);
        const QString set =
            language == 0 ? QStringLiteral("OPC Server KVRN") : QStringLiteral("OPC Server KVRN_E");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.page);
            std::unique_ptr<QDialog> dialog = c.make();
            dialog->open();
            // F1 goes to the focused widget, or to the dialog itself when nothing inside has
            // focus.
            QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
            QTest::keyClick(focused, Qt::Key_F1);
            QWidget* help = currentHelpWindow();
            ASSERT_NE(help, nullptr);
            EXPECT_TRUE(help->isVisible());
            auto* browser = help->findChild<QTextBrowser*>();
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->source().path(),
                      QStringLiteral("/help/") + set + '/' + QLatin1String(c.page) + ".html");
            // Closing the help window and rejecting the dialog lets the next case find its own
            // help page.
            help->close();
            dialog->done(QDialog::Rejected);
        }
    }
}
