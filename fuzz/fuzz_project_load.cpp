// Arbitrary bytes as a project file, loaded the way the server loads a project.
#include "server/config/SetupFile.h"
#include "tests/support/MemoryToolkit.h"
#include "server/core/ServerState.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

class QuietView : public opckvrn::HeadlessView {
public:
    void processEvents() override {}
};

class QuietOperator : public opckvrn::HeadlessOperator {
public:
    opckvrn::MessageAnswer messageBox(const QString&, const QString&, opckvrn::MessageIcon,
                                      opckvrn::MessageButtons) override {
        return opckvrn::MessageAnswer::Ok;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_project_load";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;

    const QString path = folder.path() + QStringLiteral("/input.cnf");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    opckvrn::MemoryToolkit toolkit;
    QuietOperator op;
    QuietView view;
    opckvrn::ServerState state(folder.path(), toolkit, op, view);
    QString project = path;
    opckvrn::LeggiSetup(project);
    return 0;
}
