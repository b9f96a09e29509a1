// Qt's own texts (standard buttons, the file dialog) follow the interface's language, and the
// file-dialog filters read as the system's texts give them.
#include "server/ui/QtOperator.h"
#include "server/ui/QtTranslations.h"
#include "tests/ui/UiFixture.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>

using namespace opckvrn;

namespace {

class QtTextsTest : public UiFixture {
protected:
    // This destructor runs before UiFixture's destructor, so applyQtTranslations(false) is called
    // after each test while the main window still exists.
    ~QtTextsTest() override { applyQtTranslations(false); }
};

} // namespace

TEST_F(QtTextsTest, QtOwnTextsFollowTheLanguageSwitch) {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_it.qm"))) {
        GTEST_SKIP() << "Qt's Italian texts are not installed (qt6-translations-l10n)";
    }
    // Made before the switches: windows already open take the language too.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QFileDialog files;
    // The file dialog Qt draws itself is needed here, because only that dialog has the lookInLabel
    // child that the loop reads.
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    const struct {
        int code;
        const char* cancel;
        const char* lookIn;
    } cases[] = {
        {0, "Annulla", "Cerca in:"}, {1105, "Cancel", "Look in:"}, {0, "Annulla", "Cerca in:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        window->selectLanguage(c.code);
        QCoreApplication::processEvents(); // the language change is posted
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QLatin1String(c.cancel));
        EXPECT_EQ(lookIn->text(), QLatin1String(c.lookIn));
    }
}

// The cases show the rules: a double space before the bracketed pattern shrinks to one, a space
// after '|' is dropped, a description without its pattern gets it in brackets, and a bare pattern
// passes unchanged.
TEST(QtFilter, DescriptionsThatNameTheirPatternKeepItOnce) {
    const struct {
        const char* filter;
        const char* shown;
    } cases[] = {
        {"File configurazione memoria  (*.ini)|*.ini", "File configurazione memoria (*.ini)"},
        {"Memory Configuration File (*.ini)|*.ini", "Memory Configuration File (*.ini)"},
        {"File Configurazione (*.cnf)| *.cnf", "File Configurazione (*.cnf)"},
        {"Configuration File  (*.cnf)| *.cnf", "Configuration File (*.cnf)"},
        {"Progetti|*.cnf", "Progetti (*.cnf)"},
        {"*.cnf", "*.cnf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtOperator::qtFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.shown))
            << c.filter;
    }
}
