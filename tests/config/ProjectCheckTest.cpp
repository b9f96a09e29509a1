/*
 * Checks the project checker on in-memory text and on files. A complete two-tag project is edited
 * one line at a time, and the checker must then report exactly one problem, with the expected
 * line, text and refusal flag. lineOf turns the start of a line into the 1-based line number the
 * checker should report, and noPath supplies the address rule. Further tests cover several
 * problems in one file, the tag capacity limit and reading from disk.
 */
#include "server/config/ProjectCheck.h"

#include "server/config/ProjectReader.h"
#include "tests/support/TestFiles.h"

#include <QByteArrayList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace opckvrn;

namespace {

// Two variables, one simple and one array, every key present.
const QByteArray kGoodProject = "[Sezione1 NumeroTag]\r\n"
                                "NumeroTag=2\r\n"
                                "[Sezione1 Tag Create]\r\n"
                                "Nome0=Dev.A\r\n"
                                "Nome1=Dev.B\r\n"
                                "[Sezione1 Tag Tipo]\r\n"
                                "Tipo0=2\r\n"
                                "Tipo1=30\r\n"
                                "NumEl1=9\r\n"
                                "Offset1=0\r\n"
                                "[Sezione1 DirittiAccesso]\r\n"
                                "DA0=1\r\n"
                                "DA1=0\r\n"
                                "[Dispositivo]\r\n"
                                "Dis0=127.0.0.1:8080\r\n"
                                "Dis1=127.0.0.1:8080\r\n"
                                "[NomeVar]\r\n"
                                "NV0=A\r\n"
                                "NV1=B\r\n"
                                "[Gruppo]\r\n"
                                "GR0=1\r\n"
                                "GR1=2\r\n"
                                "[NomeDispositivo]\r\n"
                                "ND0=Dev\r\n"
                                "ND1=Dev\r\n"
                                "[PPP]\r\n"
                                "PPP0=0\r\n"
                                "PPP1=0\r\n";

// Stands in for the engine's URL rules: a path after the host is refused.
QString noPath(const QString& address) {
    // Returns a non-empty reason for any address containing a slash and an empty string otherwise.
    // The BadAddress case relies on this.
    return address.contains(QLatin1Char('/')) ? QStringLiteral("has a path") : QString();
}

// 1-based number of the first line starting with `start`; 0 when there is none.
std::uint64_t lineOf(const QByteArray& text, const QByteArray& start) {
    // An empty prefix would match the first line. It stands for "no line", so 0 is returned
    // instead.
    if (start.isEmpty()) {
        return 0;
    }
    // Splitting on '\n' serves both CRLF and LF text: a trailing '\r' stays on each line, and
    // startsWith only looks at the front.
    const QByteArrayList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(start)) {
            return static_cast<std::uint64_t>(i + 1);
        }
    }
    return 0;
}

// Views the bytes without copying, so text must outlive the call.
std::vector<ProjectProblem> check(const QByteArray& text) {
    return checkProjectBytes(std::string_view(text.constData(), text.size()), noPath);
}

// One edit of the good project, the single problem it must produce, and whether a reload would be
// refused.
struct BrokenCase {
    const char* name;
    const char* line;        // the line of the good project to change
    const char* replacement; // empty: the line goes
    const char* reportedAt;  // the line the problem is reported on (its start); empty: none
    const char* says;        // part of the problem's text
    bool refuses = false;    // a reload keeps the running project
};

class ProjectCheckBroken : public testing::TestWithParam<BrokenCase> {};

} // namespace

TEST(ProjectCheck, GoodProjectHasNoProblem) {
    EXPECT_TRUE(check(kGoodProject).empty());
    // The checker accepts LF line ends as well as CRLF.
    EXPECT_TRUE(check(QByteArray(kGoodProject).replace("\r\n", "\n")).empty());
}

TEST_P(ProjectCheckBroken, ReportsTheProblemOnceWithItsLine) {
    const BrokenCase& c = GetParam();
    QByteArray text = kGoodProject;
    // Matching with the line break makes the whole line the target, so a removal also takes its
    // line break away.
    const QByteArray from = QByteArray(c.line) + "\r\n";
    ASSERT_TRUE(text.contains(from)) << c.line;
    text.replace(from, *c.replacement ? QByteArray(c.replacement) + "\r\n" : QByteArray());

    const std::vector<ProjectProblem> problems = check(text);
    ASSERT_EQ(problems.size(), 1u);
    // The expected line is looked up in the edited text, so a removed line shifts the numbers of
    // those after it.
    EXPECT_EQ(problems[0].line, lineOf(text, c.reportedAt));
    EXPECT_TRUE(problems[0].text.contains(QLatin1String(c.says))) << problems[0].text.toStdString();
    EXPECT_EQ(problems[0].refuses, c.refuses);
}

INSTANTIATE_TEST_SUITE_P(
    , ProjectCheckBroken,
    testing::Values(
        BrokenCase{"DuplicateName", "Nome1=Dev.B", "Nome1=DEV.a",
                   "Nome1=", "already used on line 4"},
        BrokenCase{"SystemTagName", "Nome0=Dev.A", "Nome0=PC_Server.CPU%", "Nome0=", "system tag"},
        BrokenCase{"UnknownType", "Tipo0=2", "Tipo0=14", "Tipo0=", "unknown type code 14"},
        BrokenCase{"TypeNotANumber", "Tipo0=2", "Tipo0=abc", "Tipo0=", "Tipo0 is not a number"},
        BrokenCase{"TypeMissing", "Tipo0=2", "", "Nome0=", "missing key Tipo0", true},
        BrokenCase{"RightsMissing", "DA1=0", "", "Nome1=", "missing key DA1"},
        BrokenCase{"GroupMissing", "GR0=1", "", "Nome0=", "missing key GR0"},
        BrokenCase{"RightsNotANumber", "DA1=0", "DA1=R/W", "DA1=", "DA1 is not a number"},
        BrokenCase{"ElementsNotANumber", "NumEl1=9", "NumEl1=x", "NumEl1=", "NumEl1 is not"},
        BrokenCase{"ElementsAtTheLimit", "NumEl1=9", "NumEl1=32767", "NumEl1=", "out of range"},
        BrokenCase{"OffsetOutOfRange", "Offset1=0", "Offset1=40000", "Offset1=", "out of range"},
        BrokenCase{"PppOutOfRange", "PPP0=0", "PPP0=99999", "PPP0=", "PPP0 is out of range"},
        BrokenCase{"BadAddress", "Dis1=127.0.0.1:8080", "Dis1=10.0.0.1/x",
                   "Dis1=", "bad device address \"10.0.0.1/x\""},
        BrokenCase{"CountNotANumber", "NumeroTag=2", "NumeroTag=two",
                   "NumeroTag=", "NumeroTag is not a number", true},
        BrokenCase{"CountBeyondEntries", "NumeroTag=2", "NumeroTag=3",
                   "NumeroTag=", "Nome2 is missing", true},
        BrokenCase{"NegativeCount", "NumeroTag=2", "NumeroTag=-1", "NumeroTag=", "refused", true},
        BrokenCase{"NoCount", "NumeroTag=2", "", "", "refused", true}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Three edits to three different tags. The missing GR0 is reported on Nome0's line, so the
// problems come out in line order: Nome0, then Nome1 and Tipo1.
TEST(ProjectCheck, EveryProblemOfOneFileInLineOrder) {
    QByteArray text = kGoodProject;
    text.replace("GR0=1\r\n", "")
        .replace("Nome1=Dev.B", "Nome1=Dev.A")
        .replace("Tipo1=30", "Tipo1=99");
    const std::vector<ProjectProblem> problems = check(text);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].line, lineOf(text, "Nome0="));
    EXPECT_TRUE(problems[0].text.contains(QLatin1String("GR0")));
    EXPECT_EQ(problems[1].line, lineOf(text, "Nome1="));
    EXPECT_EQ(problems[2].line, lineOf(text, "Tipo1="));
}

TEST(ProjectCheck, TagsBeyondTheCapacityAreReportedOnceAtTheFirst) {
    // With the two system tags, 7998 variables fill the capacity; the 7999th is one too many.
    const int count = 8000;
    // Built with LF line ends, one section per key, each with 8000 entries.
    QByteArray text = "[Sezione1 NumeroTag]\nNumeroTag=" + QByteArray::number(count) + "\n";
    const struct {
        const char* section;
        const char* stem;
        const char* value;
    } keys[] = {{"Sezione1 Tag Create", "Nome", "Dev.V"},
                {"Sezione1 Tag Tipo", "Tipo", "2"},
                {"Sezione1 DirittiAccesso", "DA", "0"},
                {"Gruppo", "GR", "1"}};
    for (const auto& key : keys) {
        text += QByteArray("[") + key.section + "]\n";
        for (int i = 0; i < count; ++i) {
            // Only Nome values get the index appended, so the names Dev.V0 to Dev.V7999 are
            // distinct and no duplicate problem is raised.
            text += key.stem + QByteArray::number(i) + "=" + key.value +
                    (key.stem == QByteArray("Nome") ? QByteArray::number(i) : QByteArray()) + "\n";
        }
    }
    const std::vector<ProjectProblem> problems = check(text);
    ASSERT_EQ(problems.size(), 1u);
    // Index 7998 is the 7999th variable. Only this first tag beyond the capacity is reported,
    // although 7999 is beyond it too.
    EXPECT_EQ(problems[0].line, lineOf(text, "Nome7998="));
    EXPECT_TRUE(problems[0].text.contains(QLatin1String("more than 8000 tags")));
    EXPECT_TRUE(problems[0].refuses);
}

TEST(ProjectCheck, FilesOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.cnf"));
    writeFile(good, kGoodProject);
    EXPECT_TRUE(checkProjectFile(good).empty());

    const std::vector<ProjectProblem> missing =
        checkProjectFile(dir.filePath(QStringLiteral("none.cnf")));
    // A missing file gives one problem with no line, 0.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].line, 0u);

    // A folder reads as nothing the load would take.
    const std::vector<ProjectProblem> folder = checkProjectFile(dir.path());
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_TRUE(folder[0].text.contains(QLatin1String("refused")));
}
