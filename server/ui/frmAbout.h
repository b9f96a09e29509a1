#pragma once

#include <QDialog>

namespace opckvrn {

// The About box: product, version line, legal notice. Modal, owned by the main window.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner = nullptr);
};

} // namespace opckvrn
