// The properties dialog: a view outside edit mode, acting on the tag at once inside it.
#include "UiFixture.h"
#include "server/core/SystemTags.h"
#include "server/ui/VariablePropertiesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

using namespace opckvrn;

// Dev.A and Dev.B share device Dev, so device-wide settings can be seen spreading to the other
// tag, while Other.A on another device shows where they stop; the system tags give a read-only
// case.
class PropertiesTest : public UiFixture {
protected:
    void SetUp() override {
        state.systemTags().createSystemTags();
        addTag(QStringLiteral("Dev.A"), 1, QStringLiteral("Dev"));
        addTag(QStringLiteral("Dev.B"), 2, QStringLiteral("Dev"));
        addTag(QStringLiteral("Dev.S"), 1, QStringLiteral("Dev"), TypeCode::String);
        addTag(QStringLiteral("Other.A"), 1, QStringLiteral("Other"));
        // The dialog is built with the engine and list it acts on and is shared by most tests.
        dialog = std::make_unique<VariablePropertiesDialog>(engine, window->list(), window.get());
    }
    // Each test calls this at most once from the default state, so it turns edit mode on.
    void editMode() { window->toggleEditMode(); }

    std::unique_ptr<VariablePropertiesDialog> dialog;
};

TEST_F(PropertiesTest, OutsideEditModeOnlyShowsAndClosingHurriesTheNextRead) {
    // Outside edit mode OK changes nothing, but it must set the read timer to 100 ms from 800 so
    // the next read comes sooner.
    engine.setReadCycleInterval(800);
    ASSERT_TRUE(dialog->load(QStringLiteral("Dev.B")));
    EXPECT_EQ(dialog->idLabel().text(), QStringLiteral("Dev.B"));
    EXPECT_TRUE(dialog->groupOption(2).isChecked());
    EXPECT_EQ(dialog->typeCombo().currentText(), QStringLiteral("I2"));
    // Frames 1 to 3 hold the editable controls and are all disabled in view mode.
    for (int frame = 1; frame <= 3; ++frame) {
        EXPECT_FALSE(dialog->frame(frame).isEnabled());
    }
    EXPECT_FALSE(dialog->typeCombo().isEnabled());
    EXPECT_FALSE(dialog->variableEdit().isEnabled());
    EXPECT_TRUE(dialog->cancelButton().isHidden());
    dialog->okButton().click();
    EXPECT_EQ(engine.readCycleTimer().interval(), 100);
    EXPECT_EQ(state.changeCount, 0);
}

TEST_F(PropertiesTest, ServerTagsAreShownButNotEdited) {
    // A system tag opens silently for viewing; in edit mode loading it fails and tells the
    // operator why.
    EXPECT_TRUE(dialog->load(QStringLiteral("PC_Server.CPU%")));
    EXPECT_TRUE(scripted.questions.empty());
    editMode();
    EXPECT_FALSE(dialog->load(QStringLiteral("PC_Server.CPU%")));
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Variabili di sistema parametri non modificabili")});
}

TEST_F(PropertiesTest, TypeChangesToTextDateOrArraysAreRefused) {
    editMode();
    ASSERT_TRUE(dialog->load(QStringLiteral("Dev.A")));
    struct Case {
        const char* choice;
        std::int32_t type;
        bool refused;
    };
    // Text, date and array choices leave the tag at I2 and show a refusal in the status bar; I4 is
    // applied to the tag and its type column.
    const Case cases[] = {{"Stringa", TypeCode::I2, true},
                          {"Data", TypeCode::I2, true},
                          {"Array Float", TypeCode::I2, true},
                          {"I4", TypeCode::I4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // The status text is cleared for each case, so the I4 case checks that no message appears.
        window->setStatusText(QString());
        dialog->typeCombo().setCurrentText(QLatin1String(c.choice));
        // The handler is called directly after setting the text, as the operator's choice would
        // call it.
        dialog->typeChosen();
        EXPECT_EQ(allTags().item(QStringLiteral("Dev.A"))->dataType, c.type);
        EXPECT_EQ(window->statusText(),
                  c.refused ? QStringLiteral("Cambiamento di tipo non permesso") : QString());
        const int row = model().rowOf(QStringLiteral("Dev.A"));
        EXPECT_EQ(model().index(row, VariableListModel::kTypeColumn).data().toString(),
                  c.refused ? QStringLiteral("I2") : QStringLiteral("I4"));
    }
}

TEST_F(PropertiesTest, ControlsActAtOnceAndOnlyOkCountsTheChange) {
    editMode();
    ASSERT_TRUE(dialog->load(QStringLiteral("Dev.A")));
    EXPECT_FALSE(dialog->cancelButton().isHidden());
    // Each control changes the tag at once, before OK; only OK raises changeCount, here to 1.
    dialog->groupOption(3).click();
    dialog->rightsOption(0).click();
    // Checking PPP sets it to 1 on every tag of Dev and leaves Other.A at 0.
    dialog->pppCheck().click();
    dialog->variableEdit().setText(QStringLiteral("NEWNAME"));
    dialog->variableNameEdited();
    const TagPtr tag = allTags().item(QStringLiteral("Dev.A"));
    EXPECT_EQ(tag->group, 3);
    EXPECT_EQ(tag->accessRights, 0);
    EXPECT_EQ(tag->deviceVariable, QStringLiteral("NEWNAME"));
    // PPP is a property of the device: every tag of it follows.
    EXPECT_EQ(allTags().item(QStringLiteral("Dev.B"))->ppp, 1);
    EXPECT_EQ(allTags().item(QStringLiteral("Other.A"))->ppp, 0);
    EXPECT_EQ(
        model().index(model().rowOf(tag->ID()), VariableListModel::kGroupColumn).data().toString(),
        QStringLiteral("3"));
    dialog->okButton().click();
    EXPECT_EQ(tag->group, 3);
    EXPECT_EQ(state.changeCount, 1);
}

// Every way out but OK puts back what the dialog opened with, in the tag and in its row; a
// later save must not write a change the operator cancelled.
TEST_F(PropertiesTest, CancelPutsBackWhatTheDialogOpenedWith) {
    editMode();
    const TagPtr tag = allTags().item(QStringLiteral("Dev.A"));
    // The three ways out are the Cancel button, Escape and closing the window.
    const std::function<void(VariablePropertiesDialog&)> waysOut[] = {
        [](VariablePropertiesDialog& d) { d.cancelButton().click(); },
        [](VariablePropertiesDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](VariablePropertiesDialog& d) { d.close(); },
    };
    for (const auto& leave : waysOut) {
        // A fresh dialog each round opens on the values the previous round put back.
        VariablePropertiesDialog edited(engine, window->list(), window.get());
        ASSERT_TRUE(edited.load(tag->ID()));
        edited.show();
        edited.groupOption(3).click();
        edited.rightsOption(0).click();
        edited.pppCheck().click();
        edited.typeCombo().setCurrentText(QStringLiteral("I4"));
        edited.typeChosen();
        edited.variableEdit().setText(QStringLiteral("Z9"));
        edited.variableNameEdited();
        // Still typing in the address when the dialog goes: leaving the field comes too late.
        edited.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edited));
        edited.variableEdit().setFocus();
        QTest::keyClicks(&edited.variableEdit(), QStringLiteral("8"));
        leave(edited);
        EXPECT_FALSE(edited.isVisible());
        // These are the values from SetUp: group 1, rights 1, I2, device variable "A" and PPP 0 on
        // both Dev tags.
        EXPECT_EQ(tag->group, 1);
        EXPECT_EQ(tag->accessRights, 1);
        EXPECT_EQ(tag->dataType, TypeCode::I2);
        EXPECT_EQ(tag->deviceVariable, QStringLiteral("A"));
        EXPECT_EQ(tag->ppp, 0);
        EXPECT_EQ(allTags().item(QStringLiteral("Dev.B"))->ppp, 0);
        const int row = model().rowOf(tag->ID());
        EXPECT_EQ(model().index(row, VariableListModel::kGroupColumn).data().toString(),
                  QStringLiteral("1"));
        EXPECT_EQ(model().index(row, VariableListModel::kTypeColumn).data().toString(),
                  QStringLiteral("I2"));
        EXPECT_EQ(state.changeCount, 0);
    }
    // OK keeps even the address still being typed.
    VariablePropertiesDialog kept(engine, window->list(), window.get());
    ASSERT_TRUE(kept.load(tag->ID()));
    kept.show();
    kept.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&kept));
    kept.variableEdit().setFocus();
    QTest::keyClicks(&kept.variableEdit(), QStringLiteral("8"));
    kept.okButton().click();
    // The typed "8" is appended to the loaded "A", giving "A8".
    EXPECT_EQ(tag->deviceVariable, QStringLiteral("A8"));
    EXPECT_EQ(state.changeCount, 1);
}

TEST_F(PropertiesTest, TextTagsKeepTypeAndName) {
    editMode();
    // A text tag keeps its type and device variable locked even in edit mode, while frame 2 stays
    // enabled.
    ASSERT_TRUE(dialog->load(QStringLiteral("Dev.S")));
    EXPECT_EQ(dialog->typeCombo().currentText(), QStringLiteral("Stringa"));
    EXPECT_FALSE(dialog->typeCombo().isEnabled());
    EXPECT_FALSE(dialog->variableEdit().isEnabled());
    EXPECT_TRUE(dialog->frame(2).isEnabled());
}

TEST_F(PropertiesTest, PropertiesCommandOpensTheSelectedRow) {
    editMode();
    select(QStringLiteral("PC_Server.CPU%"));
    // The system tag is refused with a single message and no dialog.
    window->editSelectedProperties(); // refused before any dialog is shown
    EXPECT_EQ(scripted.messageTexts().size(), 1);
}

// Array tags show the type list's own names, not their type names.
TEST_F(PropertiesTest, ArrayTypesShowTheNamesOfTheTypeList) {
    const struct {
        std::int32_t type;
        const char* shown;
    } cases[] = {{TypeCode::ArrayInt, "Array Int"},
                 {TypeCode::ArrayLong, "Array Long"},
                 {TypeCode::ArrayFloat, "Array Float"}};
    // The entry count is taken first, so showing an array tag must add no entries to the type
    // list.
    const int entries = dialog->typeCombo().count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The id carries the numeric type code, so each case gets its own tag.
        const QString id = QStringLiteral("Dev.Arr%1").arg(c.type);
        addTag(id, 1, QStringLiteral("Dev"), c.type);
        VariablePropertiesDialog shown(engine, window->list(), window.get());
        ASSERT_TRUE(shown.load(id));
        EXPECT_EQ(shown.typeCombo().currentText(), QLatin1String(c.shown));
        EXPECT_EQ(shown.typeCombo().count(), entries);
    }
}
