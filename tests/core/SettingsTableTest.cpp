// The settings accessor on a real "OPCTKVRN.ini" in a temporary application folder.
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace opckvrn;

namespace {

// Warnings from the config category, collected by keepConfigWarnings and cleared before each
// check.
QStringList configWarnings;

// Keeps only warnings from the "opckvrn.config" category; all other messages are dropped.
void keepConfigWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && QLatin1String(context.category) == "opckvrn.config") {
        configWarnings << text;
    }
}

class SettingsTableTest : public ::testing::Test {
protected:
    // dir is declared before settings, so the temporary folder exists by the time settings takes
    // its path.
    SettingsTableTest() : settings(dir.path()) {
        QLocale::setDefault(QLocale::c()); // "1.5" is one and a half
        configWarnings.clear();
        // The previous handler is kept so the destructor can put it back.
        previous_ = qInstallMessageHandler(keepConfigWarnings);
    }
    ~SettingsTableTest() override {
        qInstallMessageHandler(previous_);
        QLocale::setDefault(QLocale::system());
    }

    // Truncates, so each write replaces the file whole.
    void writeFile(const QByteArray& bytes) {
        QFile file(settings.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray fileBytes() const {
        QFile file(settings.file());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    Settings settings;

private:
    QtMessageHandler previous_ = nullptr;
};

} // namespace

TEST_F(SettingsTableTest, WithoutAFileEverySettingIsItsDefault) {
    for (int i = 0; i < kSettingCount; ++i) {
        const auto setting = static_cast<Setting>(i);
        const SettingRow& row = settingRow(setting);
        SCOPED_TRACE(row.key.toStdString());
        switch (row.type) {
        case SettingType::Integer:
            // Each setting with no file reads its default text, taken as the setting's type.
            EXPECT_EQ(settings.readInteger(setting), row.defaultText.toLongLong());
            break;
        case SettingType::Bool:
            EXPECT_EQ(settings.flag(setting), row.defaultText == u"1");
            break;
        case SettingType::Text:
        case SettingType::List:
            EXPECT_EQ(settings.text(setting), row.defaultText);
            break;
        case SettingType::Path:
            EXPECT_EQ(settings.path(setting),
                      row.defaultText.isEmpty() ? QString() : dir.path() + '/' + row.defaultText);
            break;
        }
    }
    EXPECT_EQ(settings.path(Setting::ProjectFolder), dir.path() + QStringLiteral("/Progetti"));
    EXPECT_EQ(settings.list(Setting::SecurityModes),
              (QStringList{QStringLiteral("Sign"), QStringLiteral("SignAndEncrypt")}));
    EXPECT_EQ(settingRow(recentProject(2)).key, QStringLiteral("prog2"));
    EXPECT_TRUE(configWarnings.isEmpty()) << configWarnings.join('\n').toStdString();
    // Reading alone never creates the INI file.
    EXPECT_FALSE(QFile::exists(settings.file())); // reading creates nothing
}

// Each integer setting reads the text it has always read; anything else is warned about with
// its section, key and text, and gives no number (the timers stop there) or the default.
TEST_F(SettingsTableTest, IntegersReadAsBeforeAndWarnOnBadText) {
    const struct {
        Setting setting;
        // One key=value line placed under the setting's own section header.
        const char* lines; // of the setting's section
        // What readInteger must give: nullopt when the text is rejected.
        std::optional<long long> read;
        long long value; // integer(): the default where read is nullopt
    } cases[] = {
        {Setting::Group1Timer, "timergruppo1=2000", 2000, 2000},
        {Setting::Group1Timer, "timergruppo1=abc", std::nullopt, 1000},
        {Setting::Group1Timer, "timergruppo1=2.5", 2, 2}, // halves to even
        {Setting::PacketSize, "DimPacchetto=40000", std::nullopt, 5},
        {Setting::Minimised, "minimizzato=1", 1, 1},
        {Setting::Language, "lingua=1105", 1105, 1105},
        {Setting::Language, "lingua=inglese", std::nullopt, 0},
        {Setting::FtpPort, "FtpPort=2121", 2121, 2121},
        {Setting::FtpPort, "FtpPort=21.0", std::nullopt, 21}, // digits only
        {Setting::FtpPort, "FtpPort=70000", std::nullopt, 21},
        {Setting::SessionTimeoutMax, "SessionTimeoutMax=5", std::nullopt, 600},
        {Setting::ConnectionsPerAddress, "ConnectionsPerAddress=-3", std::nullopt, 20},
        {Setting::OpcUaPort, "Port=4841", 4841, 4841},
        {Setting::OpcUaPort, "Port=0", 0, 0}, // a free port
        {Setting::OpcUaPort, "Port=", 4840, 4840},
        {Setting::OpcUaPort, "Port=65536", std::nullopt, 4840},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const SettingRow& row = settingRow(c.setting);
        // The file holds only this setting's section, with CRLF line breaks.
        writeFile("[" + row.section.toLatin1() + "]\r\n" + c.lines + "\r\n");
        configWarnings.clear();
        EXPECT_EQ(settings.readInteger(c.setting), c.read);
        EXPECT_EQ(settings.integer(c.setting), c.value);
        if (c.read) {
            EXPECT_TRUE(configWarnings.isEmpty()) << configWarnings.join('\n').toStdString();
        } else {
            // readInteger and integer both warn, so a bad text gives exactly two warnings.
            ASSERT_EQ(configWarnings.size(), 2); // once per read
            // The warning shows the section in brackets, then the line as written, e.g.
            // "[timerOPC] timergruppo1=abc".
            const QString expected = "[" + row.section + "] " + QLatin1String(c.lines);
            EXPECT_TRUE(configWarnings[0].contains(expected)) << configWarnings[0].toStdString();
        }
    }
}

TEST_F(SettingsTableTest, ABlankModeListIsTheDefaultButABlankPolicyListOffersNothing) {
    // An empty policy list reads as empty, while a mode list holding only a space falls back to
    // its default text.
    writeFile("[OPC UA Security]\r\nSecurityPolicies=\r\nSecurityModes= \r\n");
    EXPECT_TRUE(settings.list(Setting::SecurityPolicies).isEmpty());
    EXPECT_EQ(settings.text(Setting::SecurityModes), QStringLiteral("Sign,SignAndEncrypt"));
}

// Writes land in their own section and key, each section and key created in the order written.
TEST_F(SettingsTableTest, WritesLandInTheirSectionAndKey) {
    EXPECT_TRUE(settings.writeInteger(Setting::Group2Timer, 1500));
    EXPECT_TRUE(settings.writeFlag(Setting::PppEnable, true));
    EXPECT_TRUE(settings.writePath(Setting::CurrentProject, QStringLiteral("/p/caff\u00e8.cnf")));
    EXPECT_TRUE(settings.writeText(Setting::FtpUser, QStringLiteral("ops")));
    EXPECT_TRUE(settings.writeInteger(Setting::Minimised, 1));
    // Sections appear in the order first written and keys within them in write order. "caffè" is
    // stored as the single byte 0xE8, and every line ends in CRLF.
    EXPECT_EQ(fileBytes(), QByteArray("[timerOPC]\r\ntimergruppo2=1500\r\n"
                                      "[Gestione Progetti]\r\nPPPenable=1\r\n"
                                      "progatt=/p/caff\xe8.cnf\r\nminimizzato=1\r\n"
                                      "[DeviceUpload]\r\nFtpUser=ops\r\n"));
    EXPECT_EQ(settings.integer(Setting::Group2Timer), 1500);
    // Reading back gives the path with its "è" intact.
    EXPECT_EQ(settings.path(Setting::CurrentProject), QStringLiteral("/p/caff\u00e8.cnf"));

    // A window that cannot write (no folder) says so.
    Settings nowhere(dir.path() + QStringLiteral("/missing"));
    // With no folder to write in, each write returns false.
    EXPECT_FALSE(nowhere.writeInteger(Setting::Language, 0));
    EXPECT_FALSE(nowhere.writePath(Setting::ProjectFolder, dir.path()));
}
