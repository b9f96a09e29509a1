// The simulator's protocol logic without sockets: catalogue reading and the changing values.
#include "tools/kvrnsim/SimulatedDevice.h"

#include "server/comm/DeviceAnswer.h"
#include "tools/kvrnsim/Catalogue.h"

#include <gtest/gtest.h>

namespace {

using namespace kvrnsim;

// Mixed CR LF and bare LF line ends, a comment and an unknown key must all be accepted. Type
// "Array" is read as ArrayInt and written back under its device name, and formatting the re-parsed
// entries reproduces the written text.
TEST(Catalogue, ReadsTheDeviceFormatAndWritesItBack) {
    const QByteArray text = "[Variables]\r\nVariables=3\r\n"
                            "Variable0=A\r\nDataLength0=2\r\nDataType0=BCD\r\n"
                            "; other keys are skipped\nFoo=bar\n"
                            "Variable1=W\nDataLength1=20\nDataType1=Array\n"
                            "Variable2=F\r\nDataLength2=4\r\nDataType2=ISaFLOAT\r\n";
    QString error;
    const auto entries = parseCatalogue(text, &error);
    ASSERT_TRUE(entries) << error.toStdString();
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[1].name, "W");
    EXPECT_EQ((*entries)[1].dataLength, 20);
    EXPECT_EQ((*entries)[1].kind, VarKind::ArrayInt);
    EXPECT_EQ((*entries)[2].kind, VarKind::IsaFloat);
    const QByteArray written = formatCatalogue(*entries);
    EXPECT_TRUE(written.contains("DataType1=Array\r\n"));
    const auto again = parseCatalogue(written, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(formatCatalogue(*again), written);
}

// Every text must be refused with a non-empty error, including the empty text and an entry
// numbered past the declared count.
TEST(Catalogue, RefusesWhatItCannotServe) {
    const char* cases[] = {
        "Variable0=A\nVariables=1\nDataLength0=2\nDataType0=Long\n", // entry before the count
        "Variables=x\n",
        "Variables=2\nVariable0=A\nDataLength0=2\nDataType0=Long\n", // entry 1 missing
        "Variables=1\nVariable0=A\nDataLength0=2\nDataType0=Word\n", // unknown type
        "Variables=1\nVariable0=A\nDataLength0=-2\nDataType0=Long\n",
        ("Variables=2\nVariable0=A\nDataLength0=2\nDataType0=Long\n"
         "Variable1=A\nDataLength1=2\nDataType1=Long\n"), // duplicate name
        "Variables=1\nVariable1=A\nDataLength1=2\nDataType1=Long\n",
        "",
    };
    for (const char* text : cases) {
        QString error;
        EXPECT_FALSE(parseCatalogue(QByteArray(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

// An unparsable catalogue yields an empty list instead of ending the test here.
std::vector<CatalogueEntry> entries(const char* text) {
    auto entries = parseCatalogue(QByteArray(text), nullptr);
    return entries ? *entries : std::vector<CatalogueEntry>{};
}

// Calls the device directly with nowMs as its clock, then parses the body with the server's
// parser, as the socket tests do over HTTP.
QList<QByteArray> read(SimulatedDevice& device, qint64 nowMs, const char* commandText, int n) {
    QByteArray body;
    const QByteArray target = "/goform/readVariable?novars=" + QByteArray::number(n) + commandText;
    EXPECT_EQ(device.handle(target, nowMs, body), 200);
    const auto names = comm::namesFromCommandText(commandText, n);
    const comm::SimpleAnswer answer =
        comm::parseSimpleAnswer(body, names.value_or(QList<QByteArray>{}));
    EXPECT_FALSE(answer.abandoned) << body.constData();
    return QList<QByteArray>(answer.values.begin(), answer.values.end());
}

// Between 0 and 3000 ms, U moves from 1000 to 1003 and B from 0 to 1; after the write at 3000 ms,
// U stays 7 even at 60000 ms.
TEST(SimulatedDevice, ValuesChangeEveryTickUntilWritten) {
    SimulatedDevice device(entries("Variables=3\n"
                                   "Variable0=B\nDataLength0=1\nDataType0=Bit\n"
                                   "Variable1=U\nDataLength1=2\nDataType1=Unsigned\n"
                                   "Variable2=F\nDataLength2=4\nDataType2=Float\n"),
                           DeviceOptions{true, 1000, {}, {}});
    const QList<QByteArray> start = read(device, 0, "&var1=B&var2=U&var3=F", 3);
    EXPECT_EQ(start, (QList<QByteArray>{"0", "1000", "2.5"}));
    const QList<QByteArray> later = read(device, 3000, "&var1=B&var2=U&var3=F", 3);
    EXPECT_EQ(later[0], "1");
    EXPECT_EQ(later[1], "1003");
    EXPECT_NE(later[2], "2.5"); // on the sine

    QByteArray body;
    ASSERT_EQ(device.handle("/goform/writeVariable?novars=1&var1=U&&value1=7", 3000, body), 200);
    EXPECT_EQ(body, "OK\n");
    EXPECT_EQ(read(device, 60000, "&var1=U", 1), QList<QByteArray>{"7"});
}

// With the clock fixed at 0, each read steps every variable it serves: B toggles, U counts 1001
// then 1002, and F rises by 1.0 per read from 2.5.
TEST(SimulatedDevice, StepPerReadAnswersANewValueAtEveryRead) {
    DeviceOptions options{false, 1000, {}, {}};
    options.stepPerRead = true;
    SimulatedDevice device(entries("Variables=3\n"
                                   "Variable0=B\nDataLength0=1\nDataType0=Bit\n"
                                   "Variable1=U\nDataLength1=2\nDataType1=Unsigned\n"
                                   "Variable2=F\nDataLength2=4\nDataType2=Float\n"),
                           options);
    // The same instant: only the reads move the values.
    EXPECT_EQ(read(device, 0, "&var1=B&var2=U&var3=F", 3), (QList<QByteArray>{"1", "1001", "3.5"}));
    EXPECT_EQ(read(device, 0, "&var1=B&var2=U&var3=F&var4=NOPE", 4),
              (QList<QByteArray>{"0", "1002", "4.5", comm::kFailedValue}));
    // Three values come from each of the two reads; the unknown NOPE is not counted.
    EXPECT_EQ(device.valuesRead(), 6u);
}

// Two-byte values keep only their width: 32768 as Signed gives -32768, -1 as Unsigned gives 65535,
// and 10001 as BCD keeps its four low digits, 1.
TEST(SimulatedDevice, IntegersWrapAtTheirWidth) {
    SimulatedDevice device(entries("Variables=3\n"
                                   "Variable0=S\nDataLength0=2\nDataType0=Signed\n"
                                   "Variable1=U\nDataLength1=2\nDataType1=Unsigned\n"
                                   "Variable2=D\nDataLength2=2\nDataType2=BCD\n"),
                           DeviceOptions{false, 1000, {}, {}});
    QByteArray body;
    ASSERT_EQ(device.handle("/goform/writeVariable?novars=3&var1=S&var2=U&var3=D"
                            "&&value1=32768&value2=-1&value3=10001",
                            0, body),
              200);
    EXPECT_EQ(read(device, 0, "&var1=S&var2=U&var3=D", 3),
              (QList<QByteArray>{"-32768", "65535", "1"}));
}

} // namespace
