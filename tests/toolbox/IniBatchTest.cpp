/*
 * Checks IniBatch and IniSnapshot. IniBatch holds the writes made through Ini to one file in
 * memory until commit writes them together. IniSnapshot keeps a file's content fixed for reads
 * while it lives. The tests compare a batched file byte for byte with the same writes made key by
 * key. They check that reads during a batch see the pending content, that a file has at most one
 * active batch, and that an IniText built aside commits to the same bytes. They also check that a
 * dropped batch or a failed commit leaves the old file and no temporaries. Each test starts with
 * an empty IniCache.
 */
#include "toolbox/IniBatch.h"

#include "toolbox/Ini.h"
#include "toolbox/IniCache.h"
#include "toolbox/IniSnapshot.h"
#include "toolbox/IniText.h"
#include "toolbox/Windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

using toolbox::Ini;
using toolbox::IniBatch;

namespace {

// A missing file gives an empty array, which the tests compare directly with the expected bytes.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The keys of a project save, tag by tag, each to its own section.
void writeProject(const QString& path, int tags) {
    Ini ini;
    ini.setFile(path);
    ini.setSection("Sezione1 NumeroTag");
    ini.writeKey("NumeroTag", QString::number(tags));
    for (int i = 0; i < tags; ++i) {
        const QString n = QString::number(i);
        const std::pair<const char*, QString> keys[] = {
            {"Sezione1 Tag Create", "Nome" + n},
            {"Sezione1 Tag Tipo", "Tipo" + n},
            {"Sezione1 DirittiAccesso", "DA" + n},
            {"Dispositivo", "Dis" + n},
            {"NomeVar", "NV" + n},
            {"Gruppo", "GR" + n},
            {"NomeDispositivo", "ND" + n},
            {"PPP", "PPP" + n},
        };
        for (const auto& [section, key] : keys) {
            ini.setSection(section);
            // The value is "valore " followed by the key, so GR7 reads back as "valore GR7".
            ini.writeKey(key, "valore " + key);
        }
    }
}

class IniBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The cache is shared by every Ini, so clearing it keeps content from earlier tests out of
        // the reads.
        toolbox::IniCache::instance().clear();
    }
    QString tempPath(const QString& name) const { return dir_.filePath(name); }
    // QDir::Hidden also lists names starting with a dot, so a leftover temporary of either kind
    // fails the file-list checks.
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
    static QString read(const QString& path, const QString& section, const QString& key) {
        Ini ini;
        ini.setFile(path);
        ini.setSection(section);
        // The fallback "(missing)" tells an absent key apart from an empty value.
        return ini.readKey(key, "(missing)");
    }

    QTemporaryDir dir_;
};

TEST_F(IniBatchTest, ProducesTheSameFileAsKeyByKeyWrites) {
    writeProject(tempPath("direct.cnf"), 40);

    writeBytes(tempPath("batch.cnf"), "[Vecchio]\nda=togliere\n");
    // By default the batch starts empty and does not take in the old content, which is why the
    // [Vecchio] section is gone both for reads during the batch and after the commit.
    IniBatch batch(tempPath("batch.cnf"));
    ASSERT_TRUE(batch.isActive());
    writeProject(tempPath("batch.cnf"), 40);
    // Nothing reaches the disk before the commit, but reads see the batch.
    EXPECT_EQ(readBytes(tempPath("batch.cnf")), "[Vecchio]\nda=togliere\n");
    EXPECT_EQ(read(tempPath("batch.cnf"), "Gruppo", "GR7"), "valore GR7");
    EXPECT_EQ(read(tempPath("batch.cnf"), "Vecchio", "da"), "(missing)");
    ASSERT_TRUE(batch.commit());
    EXPECT_FALSE(batch.isActive());

    // The file matches 321 direct writes, so the batch keeps the section order and line breaks
    // that writing key by key produces.
    EXPECT_EQ(readBytes(tempPath("batch.cnf")), readBytes(tempPath("direct.cnf")));
    EXPECT_EQ(read(tempPath("batch.cnf"), "PPP", "PPP39"), "valore PPP39");
    // Only the two targets remain, so the commit leaves nothing beside them.
    EXPECT_EQ(files(), QStringList({"batch.cnf", "direct.cnf"}));
}

// A whole text built aside and committed leaves the bytes that the same writes key by key leave,
// on an empty file and over existing content, refused keys and values included.
TEST_F(IniBatchTest, CommittedTextEqualsKeyByKeyWrites) {
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    // The list mixes accepted writes with ones Ini refuses: a key containing "=" or starting with
    // "[", a section containing "]", and a value with a line break. IniText must skip the refused
    // ones in the same way. "nomi" and " Nome1 " also exercise case-insensitive, trimmed matching
    // of an existing section and key.
    const Write writes[] = {
        {"Numero", "Tag", "3"},       {"Nomi", "Nome0", "Dev.A"}, {"Tipi", "Tipo0", "2"},
        {"nomi", " Nome1 ", "Dev.B"}, {"Tipi", "Tipo1", "x=y"},   {"Nomi", "Nome2", "a\nb"},
        {"Nomi", "k=v", "1"},         {"Nomi", "[k", "1"},        {"Ne]w", "k", "1"},
        {"Nomi", "Nome3", " lead"},   {" Ultima ", "K", "\"q\""},
    };
    const struct {
        const char* name;
        QByteArray start;
        IniBatch::Start mode;
    } cases[] = {
        {"empty file", "", IniBatch::Start::Empty},
        {"no file", QByteArray(), IniBatch::Start::Current},
        {"existing content", "; c\n[NOMI]\nnome1=old\nX=1\n\n[Altro]\nz=0",
         IniBatch::Start::Current},
    };
    // Start::Empty starts from nothing even when the file has content. Start::Current starts from
    // what is on disk, or from nothing if there is no file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolbox::IniCache::instance().clear();
        const QString direct = tempPath(QString("direct %1.cnf").arg(c.name));
        const QString built = tempPath(QString("built %1.cnf").arg(c.name));
        // A null start means no file is written at all, unlike the empty array, which creates an
        // empty file.
        if (!c.start.isNull()) {
            writeBytes(direct, c.start);
            writeBytes(built, c.start);
        }
        {
            // The direct side also goes through a batch, so both sides use the same start mode and
            // differ only in how the writes are collected.
            IniBatch batch(direct, c.mode);
            Ini ini;
            ini.setFile(direct);
            for (const Write& w : writes) {
                ini.setSection(w.section);
                ini.writeKey(w.key, w.value);
            }
            ASSERT_TRUE(batch.commit());
        }
        IniBatch batch(built, c.mode);
        toolbox::IniText text;
        for (const Write& w : writes) {
            text.add(text.section(w.section), w.key, w.value);
        }
        ASSERT_TRUE(batch.commit(text));
        EXPECT_FALSE(batch.isActive());
        EXPECT_EQ(readBytes(built), readBytes(direct));
        // This holds in every case: with existing content the old nome1=old line is replaced, and
        // otherwise the trimmed key is found under NOMI by a case-insensitive match.
        EXPECT_EQ(read(built, "NOMI", "nome1"), "Dev.B");
    }
}

TEST_F(IniBatchTest, StartFromCurrentContentAndDiscard) {
    writeBytes(tempPath("p.cnf"), "[A]\nk=1\n");
    {
        IniBatch batch(tempPath("p.cnf"), IniBatch::Start::Current);
        ASSERT_TRUE(batch.isActive());
        // A second batch on a file that already has an active one stays inactive and its commit
        // fails, so the first batch keeps control.
        IniBatch second(tempPath("p.cnf"));
        EXPECT_FALSE(second.isActive());
        EXPECT_FALSE(second.commit());

        Ini ini;
        ini.setFile(tempPath("p.cnf"));
        ini.setSection("A");
        // writeKey reports 1 even though only the batch changed, and reads through the same Ini
        // see both the old key and the new one.
        ASSERT_EQ(ini.writeKey("j", "2"), 1);
        EXPECT_EQ(ini.readKey("k"), "1");
        EXPECT_EQ(ini.readKey("j"), "2");
        // destroyed without Commit
    }
    // Destroying an uncommitted batch drops its writes, so both the bytes on disk and later reads
    // are unchanged.
    EXPECT_EQ(readBytes(tempPath("p.cnf")), "[A]\nk=1\n");
    EXPECT_EQ(read(tempPath("p.cnf"), "A", "j"), "(missing)");

    IniBatch batch(tempPath("p.cnf"), IniBatch::Start::Current);
    Ini ini;
    ini.setFile(tempPath("p.cnf"));
    ini.setSection("A");
    ini.writeKey("j", "2");
    ASSERT_TRUE(batch.commit());
    // Starting from the current content, the new key is appended after the existing one and the
    // file's LF breaks are kept.
    EXPECT_EQ(readBytes(tempPath("p.cnf")), "[A]\nk=1\nj=2\n");
}

TEST_F(IniBatchTest, FailedCommitLeavesTheOldFile) {
    writeProject(tempPath("p.cnf"), 5);
    const QByteArray old = readBytes(tempPath("p.cnf"));

    IniBatch batch(tempPath("p.cnf"));
    // Thousands of tags make the text larger than the 100 kB budget, so the write runs out
    // partway.
    writeProject(tempPath("p.cnf"), 3000); // several write chunks
    // The disk fills up after 100 kB.
    std::size_t budget = 100'000;
    // The injected function writes at most the remaining budget and then reports ENOSPC, as a full
    // disk would; a budget ending at 0 shows the commit kept writing until the failure.
    batch.setWriteFunction([&budget](int fd, const void* data, std::size_t size) -> ssize_t {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, budget));
        budget -= static_cast<std::size_t>(n);
        return n;
    });
    EXPECT_FALSE(batch.commit());
    EXPECT_EQ(budget, 0u);

    EXPECT_EQ(readBytes(tempPath("p.cnf")), old);
    EXPECT_EQ(files(), QStringList({"p.cnf"})); // no temporary left behind
    // The cached content also did not change: GR4 from the five-tag project is still there and GR5
    // from the failed batch is not.
    EXPECT_EQ(read(tempPath("p.cnf"), "Gruppo", "GR4"), "valore GR4");
    EXPECT_EQ(read(tempPath("p.cnf"), "Gruppo", "GR5"), "(missing)");
}

TEST_F(IniBatchTest, CommitIntoMissingFolderFails) {
    // The batch is active even though the folder does not exist; the failure shows only at commit,
    // and the folder is not created.
    IniBatch batch(tempPath("nowhere/p.cnf"));
    ASSERT_TRUE(batch.isActive());
    writeProject(tempPath("nowhere/p.cnf"), 1);
    EXPECT_FALSE(batch.commit());
    EXPECT_FALSE(QDir(tempPath("nowhere")).exists());
}

TEST_F(IniBatchTest, SnapshotHoldsTheFileUntilItEnds) {
    const QString path = tempPath("s.cnf");
    writeBytes(path, "[S]\nk=1\n");
    Ini ini;
    ini.setFile(path);
    ini.setSection("S");
    {
        // While the snapshot lives, reads of k return the content from its start even after
        // another writer changes the file.
        toolbox::IniSnapshot snapshot(path);
        writeBytes(path, "[S]\nk=2\nother=x\n");
        EXPECT_EQ(ini.readKey("k"), "1");
        // Our own writes still reach the disk and are read back.
        ASSERT_EQ(ini.writeKey("own", "3"), 1);
        EXPECT_EQ(ini.readKey("own"), "3");
        EXPECT_EQ(ini.readKey("other"), "x"); // the write looked at the disk first
    }
    writeBytes(path, "[S]\nk=4\n");
    // Once the snapshot has ended, reads follow the disk again and k=4 is seen.
    EXPECT_EQ(ini.readKey("k"), "4");
}

} // namespace
