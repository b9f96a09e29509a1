#include "server/core/StringTable.h"

#include "tests/support/ServerFixture.h"

using namespace opckvrn;

namespace {

// Every number the operator interface loads, by range.
struct Range {
    int first;
    int last;
};
constexpr Range kNumbered[] = {
    {101, 125}, {130, 130}, {500, 503}, {505, 533}, {600, 601}, {603, 612},  {615, 616}, {618, 624},
    {628, 633}, {636, 643}, {645, 648}, {650, 654}, {656, 663}, {665, 680},  {682, 683}, {686, 691},
    {694, 699}, {702, 709}, {800, 807}, {809, 809}, {816, 817}, {1990, 1994}};

} // namespace

TEST(StringTableTest, EveryTextExistsInBothLanguages) {
    for (const Range& range : kNumbered) {
        for (int n = range.first; n <= range.last; ++n) {
            EXPECT_FALSE(FixedText(n).isEmpty()) << "Italian " << n;
            EXPECT_FALSE(FixedText(n + 10000).isEmpty()) << "English " << n;
        }
    }
    // No text in one language only anywhere in the table's span.
    for (int n = 1; n < 10000; ++n) {
        EXPECT_EQ(FixedText(n).isEmpty(), FixedText(n + 10000).isEmpty()) << n;
    }
}

TEST(StringTableTest, BlanksAndSeparatorsAreKeptExactly) {
    EXPECT_EQ(FixedText(612), QStringLiteral("Progetto    "));
    EXPECT_EQ(FixedText(10680), QStringLiteral(" Read Buffer Error"));
    EXPECT_EQ(FixedText(633), QStringLiteral("Dispositivo") + QString(6, ' ') + "Messaggio");
    EXPECT_EQ(FixedText(10633), QStringLiteral("Device") + QString(7, ' ') + "Message");
    EXPECT_EQ(FixedText(118).section('|', 0, 0), QStringLiteral("Modifica &Proprietà"));
    EXPECT_EQ(FixedText(10119).section('|', 2), QStringLiteral("#Elimina"));
}

class LanguageOffsetTest : public ServerFixture {};

TEST_F(LanguageOffsetTest, TestoFollowsTheCurrentOffset) {
    state.OffsetLingua = 0;
    EXPECT_EQ(Testo(816), QStringLiteral("Informazioni su"));
    EXPECT_EQ(Testo(512), QStringLiteral("Errore"));
    state.OffsetLingua = 10000;
    EXPECT_EQ(Testo(816), QStringLiteral("About"));
    EXPECT_EQ(Testo(512), QStringLiteral("Error"));
    EXPECT_EQ(FixedText(512), QStringLiteral("Errore"));
}
