#pragma once

#include <QDialog>

namespace opckvrn {

// The About box: product, version line, legal notice. Modal, owned by the main window.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* owner = nullptr);

    // Text::Version, a blank, major, ".", minor in two digits, three blanks, "Rev. ", revision.
    static QString versionLine(int major, int minor, int revision);
    // The line for this build's version.
    static QString versionLine();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace opckvrn
