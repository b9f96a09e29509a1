/*
 * Runs the project-editing commands --upload-device, --import-memory, --remove-device and
 * --list-devices without starting the server. runDeviceCommand checks that exactly one command is
 * given with the right arguments. It then builds an OfflineProject on the application folder, so
 * the usual project code works on a ServerState with no listening endpoint, takes the instance
 * lock or finds the running server, loads the project and runs the command. On success it sends
 * SIGHUP to a running server. Messages go to standard output and error, and the return value is
 * the process exit code.
 */
#include "server/app/DeviceCommands.h"

#include "server/app/InstanceLock.h"
#include "server/app/SecurityCommands.h"
#include "server/app/Startup.h"
#include "server/comm/DeviceUpload.h"
#include "server/config/CatalogueImport.h"
#include "server/config/MemoryImport.h"
#include "server/config/ProjectCheck.h"
#include "server/config/ProjectCommands.h"
#include "server/config/SetupFile.h"
#include "server/core/Operator.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "server/core/View.h"
#include "server/uatoolkit/OpcUaToolkit.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace opckvrn {

namespace {

const QString kUploadDevice = QStringLiteral("upload-device");
const QString kFtpUser = QStringLiteral("ftp-user");
const QString kImportMemory = QStringLiteral("import-memory");
const QString kRemoveDevice = QStringLiteral("remove-device");
const QString kListDevices = QStringLiteral("list-devices");
// The upload dialog's first time-out.
constexpr std::int32_t kUploadTimeoutMs = 10000;

// Exit codes: 1 when a command is refused or fails, 2 for a usage error or an instance lock that
// cannot be created.
constexpr int kRefused = 1;
constexpr int kUsage = 2;

void say(std::FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    // Each message is flushed at once, so stdout and stderr lines keep their written order when
    // both go to the same place.
    std::fflush(to);
}

int usage(const QString& text) {
    say(stderr, QStringLiteral("opckvrn: ") + text);
    return kUsage;
}

// What a file holds; empty for no file.
QByteArray digest(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened or read gives an empty array, so two unreadable states compare
    // equal.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Nobody answers: the dialogs' messages and the question asked go to standard error.
class CommandOperator : public HeadlessOperator {
public:
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString&) override {
        // The dialog text goes to stderr and no answer is given, so any step that asks for input
        // gets nullopt.
        say(stderr, title + QStringLiteral(": ") + prompt);
        return std::nullopt;
    }
};

// The project of the application folder in memory, as a server would hold it, without the OPC
// UA endpoint.
class OfflineProject {
public:
    // state_ is declared after toolkit_, operator_ and view_, so those members are already
    // constructed when state_ receives them; reordering the fields would hand state_ objects not
    // yet built.
    explicit OfflineProject(const QString& folder) : state_(folder, toolkit_, operator_, view_) {
        readLanguageSetting(state_);
        // What the command reports to the operator goes to the event log, as from a dialog.
        state_.logEnabled = true;
    }

    // Reads the project named in the settings; false (told) when there is none or the load
    // would refuse it, stop in it or cut it short.
    bool load() {
        // The path comes from the settings file; an empty path means no project is named.
        const QString path = Settings(state_.applicationFolder()).path(Setting::CurrentProject);
        if (path.isEmpty()) {
            say(stderr, QStringLiteral("opckvrn: no project in %1 ([Gestione Progetti] progatt=): "
                                       "name a project file there (a new one is created)")
                            .arg(state_.settingsFile()));
            return false;
        }
        // Only an existing file is checked; a missing one goes straight to loadProjectFile.
        if (QFileInfo::exists(path)) {
            bool refused = false;
            for (const ProjectProblem& problem : checkProjectFile(path)) {
                // Problems that do not refuse the load are not reported. Each refusing problem is
                // printed as "path:line: text", or "path: text" when it has no line, before the
                // overall refusal.
                if (problem.refuses) {
                    refused = true;
                    say(stderr, path +
                                    (problem.line > 0 ? QStringLiteral(":%1: ").arg(problem.line)
                                                      : QStringLiteral(": ")) +
                                    problem.text);
                }
            }
            if (refused) {
                say(stderr, Testo(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path);
                return false;
            }
        }
        QString last = QStringLiteral("*****");
        return loadProjectFile(last);
    }

    ServerState& state() { return state_; }

private:
    OpcUaToolkit toolkit_; // never listens
    CommandOperator operator_;
    HeadlessView view_;
    ServerState state_;
};

bool uploadDevice(const QString& name, const QString& address, const QString& user, std::FILE* in) {
    ServerState& state = currentState();
    if (!DeviceUpload::isValidAddress(address)) {
        // The text of the dialog's address check.
        say(stderr, QStringLiteral("Errore imissione: Indirizzo IP non valido: ") + address);
        return false;
    }
    // Non-empty when the project already has a device that clashes with this address or name; the
    // warning goes through the operator, which prints it.
    const QString existing = DeviceUpload::existingDeviceName(address, name);
    if (!existing.isEmpty()) {
        state.op().messageBox(Testo(Text::DeviceAlreadyDefined) + QStringLiteral("\n\n") + existing,
                              Testo(Text::DeviceNameError), MessageIcon::Warning,
                              MessageButtons::Ok);
        return false;
    }
    const FtpSettings ftp = readFtpSettings();
    // One line is read from in; a missing or empty line falls back to the password in the FTP
    // settings.
    const std::optional<std::string> typed = readPasswordLine(in, stderr);
    const QString password =
        typed && !typed->empty() ? QString::fromStdString(*typed) : ftp.password;

    DeviceUpload upload;
    QString detail;
    // Panel 2 carries the latest status text, which is kept to explain a failed download.
    QObject::connect(&upload, &DeviceUpload::statusPanel,
                     [&detail](int panel, const QString& text) {
                         if (panel == 2) {
                             detail = text;
                         }
                     });
    bool downloaded = false;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&upload, &DeviceUpload::finished, [&](bool succeeded) {
        downloaded = succeeded;
        done = true;
        loop.quit();
    });
    const QString file = DeviceUpload::temporaryCatalogue(address);
    upload.fetchCatalogue(kUploadTimeoutMs, address, password, user.isEmpty() ? ftp.user : user,
                          file);
    // finished may already have fired inside fetchCatalogue. Running the loop then would wait for
    // a quit that has already passed, so the loop is entered only while the upload is not done.
    if (!done) {
        loop.exec();
    }
    if (!downloaded) {
        // A panel text equal to the plain Ok text says nothing about the failure, so it is not
        // printed.
        if (!detail.isEmpty() && detail != Testo(Text::Ok)) {
            say(stderr, detail);
        }
        return false;
    }
    CatalogueImportCount count;
    importCatalogue(file, address, name, &count);
    // A partial import counts as failure: the catalogue must be complete with no variable left
    // out, otherwise nothing is saved.
    if (count.status != Catalogue::Status::Complete || count.leftOut > 0) {
        return false;
    }
    if (!saveAndReload()) {
        return false;
    }
    say(stdout, QStringLiteral("opckvrn: device %1 (%2): %3 variables created")
                    .arg(name, address)
                    .arg(count.created));
    return true;
}

bool importMemory(const QString& file) {
    const std::vector<MemoryBlock> blocks = loadMemoryFile(file);
    if (blocks.empty()) {
        return false;
    }
    // The number of variables created is the tag count after the import minus this one.
    const long long before = currentState().allTags().count();
    // Whole or nothing: any result other than Saved fails the command, with no count reported.
    if (importMemoryBlocks(blocks, file, /*wholeOrNothing=*/true) != MemoryImport::Saved) {
        return false;
    }
    say(stdout, QStringLiteral("opckvrn: %1: %2 blocks, %3 variables created")
                    .arg(file)
                    .arg(blocks.size())
                    .arg(currentState().allTags().count() - before));
    return true;
}

bool removeDevice(const QString& name) {
    ServerState& state = currentState();
    std::vector<TagPtr> doomed;
    for (const TagPtr& tag : state.allTags().all()) {
        // Server-group tags are never removed, and an empty name matches nothing even when tags
        // have an empty device name.
        if (tag->group != kGroupServer && !name.isEmpty() && tag->deviceName == name) {
            doomed.push_back(tag);
        }
    }
    if (doomed.empty()) {
        say(stderr, QStringLiteral("opckvrn: no device \"%1\" in the project %2")
                        .arg(name, state.activeProject));
        return false;
    }
    // Its station switch goes with it; the load makes the others again.
    if (const TagPtr ppp = state.allTags().item(pppEnableName(name))) {
        doomed.push_back(ppp);
    }
    // Communication is turned off before the tags go.
    state.communicationActive = false;
    for (const TagPtr& tag : doomed) {
        removeServerTags(tag);
    }
    if (!saveAndReload()) {
        return false;
    }
    say(stdout,
        QStringLiteral("opckvrn: device %1 removed (%2 variables)").arg(name).arg(doomed.size()));
    return true;
}

void listDevices() {
    struct Device {
        QString address;
        long long variables = 0;
        bool ppp = false;
    };
    // By name, then address: one line per device of the project.
    std::map<std::pair<QString, QString>, Device> devices;
    // Tags of the server group, and tags with both device name and address empty, do not belong to
    // a device. A name used with two addresses gives two lines.
    currentState().allTags().forEach([&](const OPCTag& tag) {
        if (tag.group == kGroupServer ||
            (tag.deviceName.isEmpty() && tag.deviceAddress.isEmpty())) {
            return;
        }
        Device& device = devices[{tag.deviceName, tag.deviceAddress}];
        device.address = tag.deviceAddress;
        ++device.variables;
        // A device is marked PPP when any one of its tags has ppp equal to 1.
        device.ppp = device.ppp || tag.ppp == 1;
    });
    say(stdout, QStringLiteral("NAME\tADDRESS\tVARIABLES\tPPP"));
    for (const auto& [key, device] : devices) {
        say(stdout, QStringLiteral("%1\t%2\t%3\t%4")
                        .arg(key.first, device.address)
                        .arg(device.variables)
                        .arg(device.ppp ? 1 : 0));
    }
}

} // namespace

void addDeviceOptions(QCommandLineParser& parser) {
    parser.addOption({kUploadDevice,
                      QStringLiteral("Fetch the catalogue of the device at ADDRESS (a positional "
                                     "argument) over FTP and add its variables under NAME to the "
                                     "project of the application folder; the FTP password is "
                                     "read from standard input (empty: the settings' one)."),
                      QStringLiteral("NAME")});
    parser.addOption({kFtpUser,
                      QStringLiteral("FTP user name of --upload-device (default: the settings' "
                                     "one)."),
                      QStringLiteral("USER")});
    parser.addOption({kImportMemory,
                      QStringLiteral("Import the devices of a memory-variable file into the "
                                     "project of the application folder."),
                      QStringLiteral("FILE")});
    parser.addOption({kRemoveDevice,
                      QStringLiteral("Remove a device and its variables from the project of the "
                                     "application folder."),
                      QStringLiteral("NAME")});
    parser.addOption(
        {kListDevices, QStringLiteral("List the devices of the project of the application folder: "
                                      "name, address, variables, PPP.")});
}

std::optional<int> runDeviceCommand(const QCommandLineParser& parser, const QString& folder,
                                    std::FILE* in) {
    // This order sets the order of the names in the "one at a time" message.
    const QStringList commands = {kUploadDevice, kImportMemory, kRemoveDevice, kListDevices};
    QStringList given;
    for (const QString& command : commands) {
        if (parser.isSet(command)) {
            given << command;
        }
    }
    if (given.isEmpty()) {
        // --ftp-user without --upload-device is a usage error. With no device option at all,
        // nullopt lets the caller go on to start the server.
        if (parser.isSet(kFtpUser)) {
            return usage(QStringLiteral("--ftp-user goes with --upload-device"));
        }
        return std::nullopt;
    }
    if (given.size() > 1) {
        return usage(QStringLiteral("one device command at a time: --") +
                     given.join(QStringLiteral(", --")));
    }
    const QString command = given.first();
    const QStringList positional = parser.positionalArguments();
    // --upload-device needs exactly one positional argument, the address, and the other commands
    // take none, so "--remove-device Press extra" is refused because of "extra".
    if (command == kUploadDevice ? positional.size() != 1 : !positional.isEmpty()) {
        return usage(command == kUploadDevice
                         ? QStringLiteral("usage: --upload-device NAME ADDRESS [--ftp-user USER]")
                         : QStringLiteral("unexpected argument ") + positional.first());
    }

    // Only these two commands take a device name; trimming makes a name of spaces count as empty.
    if ((command == kUploadDevice || command == kRemoveDevice) &&
        parser.value(command).trimmed().isEmpty()) {
        return usage(QStringLiteral("--") + command + QStringLiteral(": the device name is empty"));
    }

    OfflineProject project(folder);
    // Listing only reads the project, so it runs without the instance lock.
    if (command == kListDevices) {
        if (!project.load()) {
            return kRefused;
        }
        listDevices();
        return 0;
    }

    // A server on the folder holds the lock: the project is changed beside it and it is told
    // to reload. Otherwise the command holds the lock itself, so that no server starts on a
    // half-made change and no second command changes the project at the same time.
    InstanceLock lock(folder);
    qint64 server = 0;
    switch (lock.acquire()) {
    case InstanceLock::Result::Held:
        break;
    case InstanceLock::Result::AnotherServer:
        // 0 means the lock is held by something other than a server, which is another command.
        server = InstanceLock::serverPid(folder);
        if (server == 0) {
            say(stderr, QStringLiteral("opckvrn: another command is changing the project of %1; "
                                       "try again when it has ended")
                            .arg(folder));
            return kRefused;
        }
        break;
    case InstanceLock::Result::CannotCreate:
        say(stderr, QStringLiteral("opckvrn: cannot create the instance lock %1: %2")
                        .arg(lock.path(), lock.failureCause()));
        return kUsage;
    }

    const bool loaded = project.load();
    // The digest of the project as loaded, used afterwards to tell whether a failed command left
    // the file changed.
    const QByteArray before = loaded ? digest(project.state().activeProject) : QByteArray();
    bool done = loaded;
    if (done) {
        if (command == kUploadDevice) {
            done = uploadDevice(parser.value(kUploadDevice), positional.first(),
                                parser.value(kFtpUser), in);
        } else if (command == kImportMemory) {
            done = importMemory(parser.value(kImportMemory));
        } else {
            done = removeDevice(parser.value(kRemoveDevice));
        }
    }
    // done is false when either the load or the command failed.
    if (!done) {
        // A save that went through and a load of it that did not is the one way to a changed
        // file here; it is not hidden.
        say(stderr,
            !loaded || digest(project.state().activeProject) == before
                ? QStringLiteral("opckvrn: --%1 failed; the project file is as it was").arg(command)
                : QStringLiteral("opckvrn: --%1 failed: the project file was saved but "
                                 "did not load again")
                      .arg(command));
        return kRefused;
    }
    const QString projectFile = project.state().activeProject;
    // 0 here means the command took the lock itself, so no server is running.
    if (server == 0) {
        say(stdout, QStringLiteral("opckvrn: %1 saved; no server runs on %2, the change takes "
                                   "effect at its next start")
                        .arg(projectFile, folder));
    } else if (::kill(static_cast<pid_t>(server), SIGHUP) == 0) {
        say(stdout, QStringLiteral("opckvrn: %1 saved; the server (pid %2) was told to reload it")
                        .arg(projectFile)
                        .arg(server));
    } else {
        say(stderr, QStringLiteral("opckvrn: %1 saved, but the server (pid %2) could not be told "
                                   "to reload it: %3")
                        .arg(projectFile)
                        .arg(server)
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kRefused;
    }
    return 0;
}

} // namespace opckvrn
