#include "server/core/EventLog.h"

#include "server/core/ServerState.h"
#include "toolbox/Ini.h"

#include <QDateTime>

namespace opckvrn {

namespace {

QString logSectionName() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("    ") +
           now.toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

void ScriviLog(const QString& testo, const QString& categoria) {
    ServerState* state = ServerState::current();
    if (!state || state->InChiusura || !state->LogAbilitato) {
        return;
    }
    toolbox::Ini& log = state->logIni();
    log.setFile(state->logFile());
    log.setSezione(logSectionName());
    log.ScriviChiave(categoria, testo);
}

} // namespace opckvrn
