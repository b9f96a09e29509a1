#pragma once

#include <QWidget>

namespace opckvrn {

class F_Comunica;

// The server-parameters window: the timing settings read-only, "Avvia ridotto ad icona", the
// state of the RTU runtime client.
class Form6 : public QWidget {
    Q_OBJECT
public:
    explicit Form6(F_Comunica& comunica, QWidget* parent = nullptr);

    // Captions in the current language and rows 1 to 7 from the current values.
    void Form_Activate();

private:
    F_Comunica& comunica_;
};

} // namespace opckvrn
