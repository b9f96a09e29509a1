#include "server/core/EventLog.h"

#include "server/core/OPCTags.h"
#include "server/core/SettingsKeys.h"
#include "tests/support/ServerFixture.h"
#include "toolbox/Ini.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <csignal>

using namespace opckvrn;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The section names of an INI text, in file order.
QStringList sectionsOf(const QByteArray& text) {
    QStringList out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith('[')) {
            out << QString::fromLatin1(line.mid(1, line.indexOf(']') - 1));
        }
    }
    return out;
}

} // namespace

class EventLogTest : public ServerFixture {
protected:
    QString read(const QString& section, const QString& key) const {
        toolbox::Ini ini;
        ini.setFile(state.logFile());
        ini.setSection(section);
        return ini.readKey(key, QStringLiteral("<missing>"));
    }
    // Runs `write` until it finishes within one second of the clock; false if it never does.
    template <class F> bool withinOneSecond(F write) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QFile::remove(state.logFile());
            const qint64 start = QDateTime::currentSecsSinceEpoch();
            write();
            if (QDateTime::currentSecsSinceEpoch() == start) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(EventLogTest, EveryRecordOfOneSecondIsKeptUnderItsOwnKey) {
    ASSERT_TRUE(withinOneSecond([] {
        writeEventLog(QStringLiteral("first"), kLogError);
        writeEventLog(QStringLiteral("event"), kLogEvent);
        writeEventLog(QStringLiteral("second"), kLogError);
        writeEventLog(QStringLiteral("third"), kLogError);
        writeEventLog(QStringLiteral("Città"), kLogEvent);
    }));
    const QByteArray text = readFile(state.logFile());
    const QStringList sections = sectionsOf(text);
    ASSERT_EQ(sections.size(), 1) << text.toStdString();
    EXPECT_TRUE(sections[0].contains(QStringLiteral("    ")));
    // Read back as any INI reader reads it; the first record keeps the plain key.
    EXPECT_EQ(read(sections[0], QStringLiteral("Errore")), QStringLiteral("first"));
    EXPECT_EQ(read(sections[0], QStringLiteral("Errore 2")), QStringLiteral("second"));
    EXPECT_EQ(read(sections[0], QStringLiteral("Errore 3")), QStringLiteral("third"));
    EXPECT_EQ(read(sections[0], QStringLiteral("Evento")), QStringLiteral("event"));
    EXPECT_EQ(read(sections[0], QStringLiteral("Evento 2")), QStringLiteral("Città"));
    EXPECT_TRUE(text.contains("Evento 2=Citt\xE0\r\n")); // Windows-1252, CRLF as before
}

TEST_F(EventLogTest, AppendsAfterWhatOthersWroteAndKeepsTheFileLineBreaks) {
    // A log written by an earlier version with LF line breaks, and a section of this second
    // that another writer left at the end: the record joins that section.
    ASSERT_TRUE(withinOneSecond([&] {
        const QByteArray section = EventLog::sectionName(QDateTime::currentDateTime()).toLatin1();
        QFile file(state.logFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[00:00:00    01/01/2020]\nErrore=old\n\n[" + section + "]\nErrore=other\n");
        file.close();
        writeEventLog(QStringLiteral("mine"), kLogError);
    }));
    const QByteArray text = readFile(state.logFile());
    EXPECT_FALSE(text.contains('\r')) << text.toStdString();
    const QStringList sections = sectionsOf(text);
    ASSERT_EQ(sections.size(), 2) << text.toStdString();
    EXPECT_EQ(read(sections[1], QStringLiteral("Errore")), QStringLiteral("other"));
    EXPECT_EQ(read(sections[1], QStringLiteral("Errore 2")), QStringLiteral("mine"));
}

TEST_F(EventLogTest, AFullLogStartsANewFileAndKeepsFiveOldOnes) {
    state.eventLog().setSizeLimit(300);
    for (int i = 0; i < 60; ++i) {
        writeEventLog(QStringLiteral("record %1 ").arg(i, 3, 10, QLatin1Char('0')) +
                          QString(40, QLatin1Char('x')),
                      kLogEvent);
    }
    const QDir folder(state.applicationFolder());
    EXPECT_EQ(folder.entryList({QStringLiteral("KVRNLog*")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("KVRNLog.1.log"), QStringLiteral("KVRNLog.2.log"),
                           QStringLiteral("KVRNLog.3.log"), QStringLiteral("KVRNLog.4.log"),
                           QStringLiteral("KVRNLog.5.log"), QStringLiteral("KVRNLog.log")}));
    // Newest record in the current file, each file within the limit, the old files in order.
    EXPECT_TRUE(readFile(state.logFile()).contains("record 059"));
    // Nothing lost between the files: the records kept run on without a gap to the last one.
    std::vector<int> kept;
    for (const char* name : {"KVRNLog.5.log", "KVRNLog.4.log", "KVRNLog.3.log", "KVRNLog.2.log",
                             "KVRNLog.1.log", "KVRNLog.log"}) {
        const QByteArray text = readFile(folder.filePath(QLatin1String(name)));
        EXPECT_LE(text.size(), 300) << name;
        for (qsizetype at = text.indexOf("record "); at >= 0;
             at = text.indexOf("record ", at + 1)) {
            kept.push_back(text.mid(at + 7, 3).toInt());
        }
    }
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 1; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i], kept[i - 1] + 1);
    }
    EXPECT_EQ(kept.back(), 59);
}

// A client that reads an unknown item at every request must not flood the log: the record is
// written once, and its repeats as one count at the end of the window.
TEST_F(EventLogTest, ARepeatedRecordIsWrittenOnceWithACount) {
    const QString unknown = QStringLiteral("Sottoscritta una variabile non presente nel Server");
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(state.allTags().item(QStringLiteral("Dev.NONE")), nullptr);
    }
    writeEventLog(QStringLiteral("other"), kLogEvent);
    EXPECT_EQ(logText().count(unknown), 1);
    EXPECT_LT(readFile(state.logFile()).size(), 500);

    state.eventLog().flushRepeats(QDateTime::currentDateTime());
    EXPECT_EQ(logText().count(unknown + QStringLiteral(" (x999)")), 1);
    EXPECT_EQ(logText().count(QStringLiteral("other")), 1);
    EXPECT_FALSE(logText().contains(QStringLiteral("other (x")));
    // A new window writes it again.
    state.allTags().item(QStringLiteral("Dev.NONE"));
    EXPECT_EQ(logText().count(unknown), 3);
}

// A full disk (here the file size limit) takes a record whole or not at all.
TEST_F(EventLogTest, ARecordThatDoesNotFitLeavesNoPartOfIt) {
    writeEventLog(QStringLiteral("before"), kLogError);
    const QByteArray before = readFile(state.logFile());
    ASSERT_FALSE(before.isEmpty());

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = original;
    tight.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    writeEventLog(QStringLiteral("a record far longer than the ten bytes left"), kLogError);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(readFile(state.logFile()), before);
    writeEventLog(QStringLiteral("after"), kLogError);
    const QStringList sections = sectionsOf(readFile(state.logFile()));
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_TRUE(readFile(state.logFile()).endsWith("=after\r\n"));
    EXPECT_FALSE(logText().contains(QStringLiteral("far longer")));
}
