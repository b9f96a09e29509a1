#pragma once

#include <QDialog>

namespace opckvrn {

class F_Comunica;

// "Modifica Tempo Gruppi": edits the group periods, the write timer, the two time-outs and the
// packet size; OK stores them in the settings file and applies them to the running timers.
class Dialog2 : public QDialog {
    Q_OBJECT
public:
    explicit Dialog2(F_Comunica& comunica, QWidget* parent = nullptr);

private:
    F_Comunica& comunica_;
};

} // namespace opckvrn
