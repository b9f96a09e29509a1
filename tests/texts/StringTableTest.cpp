/*
 * Checks the numbered text table and the typed accessors over it. fixedText takes a raw number,
 * with Italian texts at the number itself and English texts 10000 higher. Testo and caption take a
 * Text id and pick the language from state.languageOffset, which the ServerFixture provides. The
 * tables list the numbers that must exist and, for each menu caption, its joined
 * "text|@help|#icon" string in both languages. parsed splits that string the way the windows did,
 * so caption can be compared part by part.
 */
#include "server/core/StringTable.h"

#include "tests/support/ServerFixture.h"

#include <QStringList>

#include <utility>

using namespace opckvrn;

namespace {

// Every number the operator interface loads, by range.
struct Range {
    // Both ends are inclusive, so a single number is written with first equal to last.
    int first;
    int last;
};
// Numbers in the gaps between ranges are not required, but the symmetry check below still covers
// them.
constexpr Range kNumbered[] = {
    {101, 125}, {130, 130}, {500, 503}, {505, 533}, {600, 601}, {603, 612},  {615, 616}, {618, 624},
    {628, 633}, {636, 643}, {645, 648}, {650, 654}, {656, 663}, {665, 680},  {682, 683}, {686, 691},
    {694, 699}, {702, 709}, {800, 807}, {809, 809}, {816, 817}, {1990, 1994}};

// Every menu caption as the table held it before it had parts: "text|@help|#icon".
struct CaptionString {
    Text id;
    const char* italian;
    const char* english;
};
// Entries without @ or # have neither part, so their Caption holds only the text;
// MenuSaveConfigurationAs has help but no icon.
constexpr CaptionString kCaptionStrings[] = {
    {Text::MenuProjects, "&Progetti", "&Projects"},
    {Text::MenuNewConfiguration, "&Nuova Configurazione|@Nuova Configurazione|#Nuovo",
     "&New Configuration|@New Configuration|#Nuovo"},
    {Text::MenuOpenConfiguration, "&Apri Configurazione|@Apri Configurazione|#Apri",
     "&Open Configuration|@Open Configuration|#Apri"},
    {Text::MenuSaveConfiguration, "&Salva Configurazione|@Salva Configurazione|#Salva",
     "&Save Configuration|@Save Configuration|#Salva"},
    {Text::MenuSaveConfigurationAs,
     "Sa&lva Configurazione con nome...|@Salva Configurazione con nome",
     "Sa&ve Configuration As|@Save Configuration As"},
    {Text::MenuExit, "&Esci|@Esci|#Esci", "&Exit|@Exit|#Esci"},
    {Text::MenuConfiguration, "&Configurazione", "&Configuration"},
    {Text::MenuAddDevice, "&Aggiungi Dispositivo|@Aggiungi Dispositivo", "&Add Device|@Add Device"},
    {Text::MenuGroupTimes, "&Modifica Tempo Gruppi|@Modifica Tempo Gruppi",
     "&Groups Time Edit|@Groups Time Edit"},
    {Text::MenuImportVariables,
     "&Importa configurazione da opc.ini|@Importa configurazione da opc.ini",
     "&Import variables from opc.ini|@Import variables from opc.ini"},
    {Text::MenuAddVariable, "Aggiungi &variabile|@Aggiungi variabile",
     "Add &variable|@Add variable"},
    {Text::MenuDebug, "&Debug", "&Debug"},
    {Text::MenuDebugOn, "&Debug On|@Debug attivo|#Connessione",
     "&Debug On|@Debug enabled|#Connessione"},
    {Text::MenuDebugOff, "&Debug Off|@Debug non attivo|#Stop",
     "&Debug Off|@Debug not enabled|#Stop"},
    {Text::MenuVariables, "&Gestione Variabili", "&Variables Managment"},
    {Text::MenuEnableParametersEdit,
     "&Abilita Modifica Parametri|@Abilita la modifica dei parametri|#Forward",
     "&Enable Parameters Edit|@Enable Parameters Edit|#Forward"},
    {Text::MenuEditProperties, "Modifica &Proprietà|@Modifica le proprietà delle variabili",
     "Edit &Proprierties|@Edit of variable prorierties"},
    {Text::MenuDeleteVariable, "&Cancella|@Cancella la variabile selezionata|#Elimina",
     "&Delete|@Delete of selected variable|#Elimina"},
    {Text::MenuLanguage, "&Lingua", "&Language"},
    {Text::MenuItalian, "&Italiano|@Lingua Italiana", "&Italian|@Italian Language"},
    {Text::MenuEnglish, "I&nglese|@Lingua Inglese", "&English|@English Language"},
    {Text::MenuHelp, "&Aiuto", "&Help"},
    {Text::MenuHelpContents, "&Contenuto|@Contenuto", "&Content|@Content"},
    {Text::MenuAbout, "&Informazioni|@Informazioni", "&About|@About"},
    {Text::MenuActivateParametersEdit,
     "&Attiva la modifica dei parametri|@Attiva la modifica dei parametri|#Ok",
     "&Activate parameters edit|@Activate the parameters modification|#Ok"},
};

// The parts as the windows took them from the string.
Caption parsed(const QString& joined) {
    // Field 0 is always the text, and later fields count only by their first character. An
    // unmarked field is dropped, and a repeated @ or # keeps the last one. For "&Esci|@Esci|#Esci"
    // this gives text "&Esci", help "Esci" and icon "Esci".
    const QStringList fields = joined.split('|');
    Caption out{fields.value(0), {}, {}};
    for (qsizetype i = 1; i < fields.size(); ++i) {
        if (fields[i].startsWith('@')) {
            out.help = fields[i].mid(1);
        } else if (fields[i].startsWith('#')) {
            out.icon = fields[i].mid(1);
        }
    }
    return out;
}

} // namespace

TEST(StringTableTest, EveryTextExistsInBothLanguages) {
    for (const Range& range : kNumbered) {
        for (int n = range.first; n <= range.last; ++n) {
            EXPECT_FALSE(fixedText(n).isEmpty()) << "Italian " << n;
            // The offset of 10000 between the two languages is the one the whole file relies on.
            EXPECT_FALSE(fixedText(n + 10000).isEmpty()) << "English " << n;
        }
    }
    // No text in one language only anywhere in the table's span.
    for (int n = 1; n < 10000; ++n) {
        // Walks every number below 10000, whether listed in kNumbered or not, so a text added in
        // one language alone fails here.
        EXPECT_EQ(fixedText(n).isEmpty(), fixedText(n + 10000).isEmpty()) << n;
    }
}

TEST(StringTableTest, BlanksAndSeparatorsAreKeptExactly) {
    // Trailing, leading and inner runs of spaces are compared with exact counts, so any trimming
    // in the table would fail these checks.
    EXPECT_EQ(fixedText(612), QStringLiteral("Progetto    "));
    EXPECT_EQ(fixedText(10680), QStringLiteral(" Read Buffer Error"));
    EXPECT_EQ(fixedText(633), QStringLiteral("Dispositivo") + QString(6, ' ') + "Messaggio");
    EXPECT_EQ(fixedText(10633), QStringLiteral("Device") + QString(7, ' ') + "Message");
    // These two numbers hold joined caption strings; section splits at "|", so only field 0 of 118
    // and everything from field 2 of 10119 are compared.
    EXPECT_EQ(fixedText(118).section('|', 0, 0), QStringLiteral("Modifica &Proprietà"));
    EXPECT_EQ(fixedText(10119).section('|', 2), QStringLiteral("#Elimina"));
}

class LanguageOffsetTest : public ServerFixture {};

TEST_F(LanguageOffsetTest, TestoFollowsTheCurrentOffset) {
    // Testo reads the offset on each call, so changing it between calls switches the language at
    // once.
    state.languageOffset = 0;
    EXPECT_EQ(Testo(Text::AboutTitle), QStringLiteral("Informazioni su"));
    EXPECT_EQ(Testo(Text::Error), QStringLiteral("Errore"));
    state.languageOffset = 10000;
    EXPECT_EQ(Testo(Text::AboutTitle), QStringLiteral("About"));
    EXPECT_EQ(Testo(Text::Error), QStringLiteral("Error"));
    // fixedText ignores the offset: 512 still gives the Italian text while the offset is 10000.
    EXPECT_EQ(fixedText(512), QStringLiteral("Errore"));
}

TEST_F(LanguageOffsetTest, CaptionsHaveThePartsTheirStringsHad) {
    for (const CaptionString& c : kCaptionStrings) {
        // Each caption is checked in both languages by setting the offset first, because both
        // caption and Testo follow it.
        const std::pair<int, const char*> languages[] = {{0, c.italian}, {10000, c.english}};
        for (const auto& [offset, joined] : languages) {
            state.languageOffset = offset;
            const QString expected = QString::fromUtf8(joined);
            EXPECT_EQ(caption(c.id), parsed(expected)) << expected.toStdString();
            // Testo still returns the whole joined string, markers included, while caption returns
            // the parts.
            EXPECT_EQ(Testo(c.id), expected);
        }
    }
    // For Text::Error, which is not a menu caption, caption returns an empty Caption rather than
    // one whose text is "Errore".
    EXPECT_EQ(caption(Text::Error), Caption{});
}
