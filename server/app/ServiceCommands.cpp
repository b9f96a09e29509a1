/*
 * Provides the small command-line services: the version built into the program, a check of device
 * addresses, and --check-project. The project check calls checkProjectFile with checkDeviceAddress
 * as its address validator and prints the problems it returns.
 */
#include "server/app/ServiceCommands.h"

#include "netpull/HttpRequest.h"
#include "server/config/ProjectCheck.h"

namespace opckvrn {

QString version() {
    return QStringLiteral(OPCKVRN_VERSION);
}

QString checkDeviceAddress(const QString& address) {
    QString error;
    const std::optional<netpull::HttpTarget> target =
        netpull::parseHttpUrl(QStringLiteral("http://") + address + QLatin1Char('/'), &error);
    if (!target) {
        return error;
    }
    // Anything after the host and port would end up in every request's path.
    if (target->requestTarget != "/") {
        return QStringLiteral("more than a host and a port");
    }
    return QString();
}

int runProjectCheck(const QString& path, std::FILE* out) {
    const std::vector<ProjectProblem> problems = checkProjectFile(path, checkDeviceAddress);
    const QByteArray name = path.toLocal8Bit();
    for (const ProjectProblem& problem : problems) {
        if (problem.line == 0) {
            std::fprintf(out, "%s: %s\n", name.constData(), problem.text.toUtf8().constData());
        } else {
            std::fprintf(out, "%s:%llu: %s\n", name.constData(),
                         static_cast<unsigned long long>(problem.line),
                         problem.text.toUtf8().constData());
        }
    }
    if (problems.empty()) {
        std::fprintf(out, "%s: loads cleanly\n", name.constData());
    } else {
        std::fprintf(out, "%s: %zu problem(s)\n", name.constData(), problems.size());
    }
    std::fflush(out);
    return problems.empty() ? 0 : 1;
}

} // namespace opckvrn
