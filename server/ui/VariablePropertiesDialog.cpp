/*
 * Runs the properties dialog for one tag. load opens the tag through TagProperties, enables the
 * controls only in edit mode and fills them from the tag. Each control's handler then passes the
 * operator's choice straight to TagProperties. OK calls keep with the address field's text. Every
 * way of closing ends in done, which reverts at most once and copies a restored type back into the
 * list row. The closed_ flag, shared by done and variableNameEdited, stops the address field's
 * last editingFinished from reaching the tag after the dialog has closed.
 */
#include "server/ui/VariablePropertiesDialog.h"

#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/resources/Resources.h"
#include "server/ui/VariableListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

// The type list; "R8" and other codes it lacks are added when a tag of theirs is shown.
const char* const kTypeNames[] = {"Array Long", "Array Int", "Array Float", "Bool",    "I2",
                                  "I4",         "R4",        "ISAfloat",    "Stringa", "Data"};

// Seconds from milliseconds in the default locale, after three spaces; for example 1500 ms gives
// the group caption followed by "1.5s", or "1,5s" where the locale uses a decimal comma.
QString periodLabel(Text group, std::int32_t ms) {
    return Testo(group) + QStringLiteral("   ") + QLocale().toString(ms / 1000.0) +
           QLatin1Char('s');
}

// The list's own names for the array types; every other code by its type name.
QString typeListName(int code) {
    switch (code) {
    case TypeCode::ArrayInt:
        return QStringLiteral("Array Int");
    case TypeCode::ArrayLong:
        return QStringLiteral("Array Long");
    case TypeCode::ArrayFloat:
        return QStringLiteral("Array Float");
    default:
        return typeName(code);
    }
}

} // namespace

// Controls are created before any layout exists, so the layouts below only place widgets that
// already have this dialog, or a group box, as parent.
VariablePropertiesDialog::VariablePropertiesDialog(DeviceEngine& engine, VariableListView& list,
                                                   QWidget* parent)
    : QDialog(parent), list_(list), properties_(engine), idLabel_(new QLabel(this)),
      typeCombo_(new QComboBox(this)), variableEdit_(new QLineEdit(this)),
      pppCheck_(new QCheckBox(Testo(Text::PppEnabledCaption), this)),
      ok_(new QPushButton(QStringLiteral("&OK"), this)),
      cancel_(new QPushButton(Testo(Text::CancelButton), this)) {
    setWindowTitle(Testo(Text::VariablePropertiesTitle));
    setWindowIcon(resourceIcon(QStringLiteral("app")));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont bold = idLabel_->font();
    bold.setBold(true);
    idLabel_->setFont(bold);
    idLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The list is filled once here; selectType may add further names later, so an index is not a
    // fixed type.
    for (const char* name : kTypeNames) {
        typeCombo_->addItem(QString::fromLatin1(name));
    }

    auto* fields = new QFormLayout;
    fields->addRow(Testo(Text::VariableNameCaption), idLabel_);
    fields->addRow(Testo(Text::TypeCaption), typeCombo_);
    fields->addRow(Testo(Text::VariableAddressCaption), variableEdit_);

    const ServerParameters& p = currentState().parameters;
    frames_[0] = new QGroupBox(Testo(Text::AccessRightsCaption), this);
    auto* rightsLayout = new QVBoxLayout(frames_[0]);
    // The buttons get no parent here: addWidget reparents them to the group box, and sharing that
    // box makes them exclusive.
    rights_ = {new QRadioButton(Testo(Text::ReadOnly)), new QRadioButton(Testo(Text::ReadWrite))};
    for (int r = 0; r < 2; ++r) {
        rightsLayout->addWidget(rights_[static_cast<std::size_t>(r)]);
        // clicked fires only for the operator's click, not for setChecked, so load can check a
        // button without calling rightsChosen.
        connect(rights_[static_cast<std::size_t>(r)], &QRadioButton::clicked, this,
                [this, r] { rightsChosen(r); });
    }
    frames_[1] = new QGroupBox(Testo(Text::GroupTitle), this);
    auto* groupLayout = new QVBoxLayout(frames_[1]);
    groups_ = {new QRadioButton(Testo(Text::NotRead)),
               new QRadioButton(periodLabel(Text::Group1, p.group1TimerMs)),
               new QRadioButton(periodLabel(Text::Group2, p.group2TimerMs)),
               new QRadioButton(periodLabel(Text::Group3, p.group3TimerMs))};
    // The order sets only the layout, with "not read" shown last; the index g still equals the
    // group number, so groups_[0] is group 0.
    for (int g : {1, 2, 3, 0}) {
        groupLayout->addWidget(groups_[static_cast<std::size_t>(g)]);
        connect(groups_[static_cast<std::size_t>(g)], &QRadioButton::clicked, this,
                [this, g] { groupChosen(g); });
    }
    frames_[2] = new QGroupBox(Testo(Text::PppPropertyTitle), this);
    auto* pppLayout = new QVBoxLayout(frames_[2]);
    pppLayout->addWidget(pppCheck_);
    pppLayout->addStretch();

    auto* framesRow = new QHBoxLayout;
    for (QGroupBox* frame : frames_) {
        framesRow->addWidget(frame);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(framesRow);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Enter presses OK.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &VariablePropertiesDialog::keepChanges);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(typeCombo_, &QComboBox::activated, this, [this] { typeChosen(); });
    connect(pppCheck_, &QCheckBox::clicked, this, [this] { pppClicked(); });
    connect(variableEdit_, &QLineEdit::editingFinished, this,
            &VariablePropertiesDialog::variableNameEdited);
}

// n counts from 1, so it must be 1 to 3.
QGroupBox& VariablePropertiesDialog::frame(int n) {
    return *frames_[n - 1];
}

// A linear search of nine names; for example "I4" gives 3, and any name missing from the table
// falls through to 30.
int VariablePropertiesDialog::dialogTypeCode(const QString& name) {
    static const std::pair<const char*, int> kCodes[] = {
        {"Bool", 11}, {"I2", 2},      {"I4", 3},          {"R4", 4},        {"ISAfloat", 13},
        {"Data", 7},  {"Stringa", 8}, {"Array Long", 31}, {"Array Int", 30}};
    for (const auto& [text, code] : kCodes) {
        if (name == QLatin1String(text)) {
            return code;
        }
    }
    return 30;
}

bool VariablePropertiesDialog::load(const QString& id) {
    ServerState& state = currentState();
    state.view().setStatusText(QString());
    const bool edit = state.editMode;
    // Outside edit mode every frame and field is disabled and Cancel is hidden, so OK is the only
    // way out.
    for (QGroupBox* frame : frames_) {
        frame->setEnabled(edit);
    }
    variableEdit_->setEnabled(edit);
    typeCombo_->setEnabled(edit);
    cancel_->setVisible(edit);

    // The controls have already been set for the mode when the tag fails to open, and nothing from
    // the tag is filled in.
    if (!properties_.open(id)) {
        return false;
    }
    const TagPtr tag = properties_.tag();
    // Filling shows the tag; the handlers run only for the operator's own choices.
    idLabel_->setText(tag->ID());
    // Values outside 0 and 1 check no button.
    if (tag->accessRights == 0 || tag->accessRights == 1) {
        rights_[static_cast<std::size_t>(tag->accessRights)]->setChecked(true);
    }
    if (tag->group >= 0 && tag->group <= 3) {
        groups_[static_cast<std::size_t>(tag->group)]->setChecked(true);
    }
    selectType(tag->dataType);
    const int code = tag->dataType;
    // Runs after the edit-mode enabling above, so codes 7 and 8 ("Data" and "Stringa" in
    // dialogTypeCode's table) and codes from 30 up stay locked even in edit mode.
    if (code == 7 || code == 8 || code >= 30) {
        typeCombo_->setEnabled(false);
        variableEdit_->setEnabled(false);
    }
    pppCheck_->setChecked(tag->ppp == 1);
    variableEdit_->setText(tag->deviceVariable);
    return true;
}

void VariablePropertiesDialog::selectType(int code) {
    const QString name = typeListName(code);
    int at = typeCombo_->findText(name);
    // A name that is not in the list is appended once; later searches find it, so it is not added
    // twice. An empty name leaves the selection as it is.
    if (at < 0 && !name.isEmpty()) {
        typeCombo_->addItem(name);
        at = typeCombo_->count() - 1;
    }
    if (at >= 0) {
        typeCombo_->setCurrentIndex(at);
    }
}

void VariablePropertiesDialog::rightsChosen(int rights) {
    properties_.setRights(rights);
}

void VariablePropertiesDialog::groupChosen(int group) {
    properties_.setGroup(group);
}

void VariablePropertiesDialog::typeChosen() {
    const TagPtr tag = properties_.tag();
    if (!tag) {
        return;
    }
    const QString name = typeCombo_->currentText();
    // The code comes from the visible text, so a name that selectType appended and that is missing
    // from dialogTypeCode's table is passed as 30.
    if (!properties_.setType(dialogTypeCode(name))) {
        // The list goes back to the type the tag keeps.
        selectType(tag->dataType);
        return;
    }
    // The row receives the list's own text, not a name derived from the code.
    list_.model().setType(tag->ID(), name);
}

void VariablePropertiesDialog::pppClicked() {
    properties_.setPpp(pppCheck_->isChecked());
}

void VariablePropertiesDialog::variableNameEdited() {
    // The field is also left when the closed dialog hides: too late to change the tag.
    if (!closed_) {
        properties_.setVariableName(variableEdit_->text());
    }
}

// keep receives the field's current text even if editingFinished has not fired yet; accept then
// reaches done with Accepted, so nothing is reverted.
void VariablePropertiesDialog::keepChanges() {
    properties_.keep(variableEdit_->text());
    accept();
}

// Escape, the close box, Cancel and OK all end here, and closed_ makes the revert and close run
// only on the first call.
void VariablePropertiesDialog::done(int result) {
    if (!closed_) {
        closed_ = true;
        if (result != QDialog::Accepted) {
            // revert yields a type only when there is one to restore; the row is then renamed to
            // match it.
            if (const std::optional<int> type = properties_.revert()) {
                list_.model().setType(properties_.id(), typeName(*type));
            }
        }
        properties_.close();
    }
    QDialog::done(result);
}

} // namespace opckvrn
