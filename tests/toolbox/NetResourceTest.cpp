/*
 * Tests the network-resource tree. A NetResource node asks an injected NetBrowser to enumerate the
 * record below it, keeps the entries that smbEntryToNetEntry accepts in a NetResources collection,
 * and lets callers look children up by remote name or by one-based index. ScriptedBrowser replays
 * prepared answers and logs each parent it is asked about, so the tests can count enumerations.
 * The last test starts a private smbd on a free loopback port and browses it with the real SMB
 * browser; it skips when smbd cannot be found.
 */
#include "toolbox/NetResource.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <deque>

// libsmbclient keeps its one-time setup in a talloc context that it never frees; the leak
// checker of sanitizer builds is told so. Other builds never call this.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker reads one rule per line; this rule matches leaks whose allocation stack
    // passes through the talloc library.
    return "leak:libtalloc.so\n";
}

namespace {

using toolbox::NetEntry;
using toolbox::NetResource;
using toolbox::NetResourceRecord;

// Answers from a list prepared by the test; nullopt stands for an enumeration that cannot open.
class ScriptedBrowser final : public toolbox::NetBrowser {
public:
    // The parent is logged before anything else, so parents counts failed calls too; once the
    // queue is empty, every further call reports a failure.
    std::optional<std::vector<NetEntry>> enumerate(const NetResourceRecord& parent) override {
        parents.push_back(parent);
        if (answers.empty()) {
            return std::nullopt;
        }
        // The front is copied out before pop_front destroys it.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Consumed front to back, one answer per enumerate call.
    std::deque<std::optional<std::vector<NetEntry>>> answers;
    std::vector<NetResourceRecord> parents;
};

// Only display type and remote name are set; every other field keeps its default.
NetResourceRecord serverRecord(const QString& remoteName) {
    NetResourceRecord record;
    record.displayType = toolbox::Server;
    record.remoteName = remoteName;
    return record;
}

// The optional is dereferenced directly, so callers pass only names the conversion keeps. As
// EntriesOfTheEnumeration shows, type 3 becomes a share and type 4 a printer.
NetEntry share(const QString& server, const char* name, bool printer = false) {
    return *toolbox::smbEntryToNetEntry(serverRecord(server), printer ? 4 : 3, name, QString());
}

// The empty script makes the single enumeration fail, so the root has no children.
TEST(NetResource, NewObjectIsTheRoot) {
    auto browser = std::make_shared<ScriptedBrowser>();
    NetResource root(browser);
    EXPECT_TRUE(root.isRoot());
    EXPECT_EQ(root.resourceType(), toolbox::Generic);
    EXPECT_EQ(root.resourceTypeName(), "Generic");
    EXPECT_EQ(root.remoteName(), "");
    EXPECT_EQ(root.comment(), "");
    EXPECT_EQ(root.localName(), "");
    EXPECT_EQ(root.provider(), "");
    EXPECT_EQ(root.shortName(), "");
    EXPECT_EQ(root.children().count(), 0);
    ASSERT_EQ(browser->parents.size(), 1u);
    const NetResourceRecord& below = browser->parents[0];
    // The parent record handed over for the root is blank: its numeric fields sum to zero and
    // every text is empty.
    EXPECT_EQ(below.scope + below.type + below.displayType + below.usage, 0);
    EXPECT_TRUE(below.remoteName.isEmpty() && below.comment.isEmpty() &&
                below.localName.isEmpty() && below.provider.isEmpty());
}

// Names exist only for 0 to 11 and for 255; the gaps in between, values past 11 and negative
// values all give an empty name.
TEST(NetResource, TypeNames) {
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "Generic"},    {1, "Domain"},    {2, "Server"},  {3, "Share"},
                 {4, "File"},       {5, "Group"},     {6, "Network"}, {7, "Root"},
                 {8, "AdminShare"}, {9, "Directory"}, {10, "Tree"},   {11, "NDSContainer"},
                 {255, "Printer"},  {12, ""},         {-1, ""},       {254, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(NetResource::TypeName(c.type), c.name) << c.type;
    }
}

TEST(NetResource, EntriesOfTheEnumeration) {
    // Entries enumerated under server plc01. Domains keep the bare name, servers get a leading
    // double backslash, and shares and printers are appended to the parent's remote name. Names
    // ending in a dollar sign, empty names, names with a backslash, types 6 and 7, and unknown
    // types are all dropped.
    const NetResourceRecord server = serverRecord("\\\\plc01");
    const struct {
        unsigned type;
        const char* name;
        bool kept;
        int resourceType;
        const char* remoteName;
        const char* shortName;
    } cases[] = {
        {1, "OFFICINA", true, toolbox::Domain, "OFFICINA", "OFFICINA"},
        {2, "PLC01", true, toolbox::Server, "\\\\PLC01", "PLC01"},
        {3, "dati", true, toolbox::share, "\\\\plc01\\dati", "dati"},
        {4, "stampante", true, toolbox::Printer, "\\\\plc01\\stampante", "stampante"},
        {3, "C$", false, 0, "", ""},
        {6, "IPC$", false, 0, "", ""},
        {7, "file.txt", false, 0, "", ""},
        {3, "", false, 0, "", ""},
        {3, "a\\b", false, 0, "", ""},
        {99, "x", false, 0, "", ""},
    };
    auto browser = std::make_shared<ScriptedBrowser>();
    for (const auto& c : cases) {
        const auto entry = toolbox::smbEntryToNetEntry(server, c.type, c.name, "nota");
        ASSERT_EQ(entry.has_value(), c.kept) << c.name;
        if (!entry) {
            continue;
        }
        NetResource node(browser, *entry);
        EXPECT_FALSE(node.isRoot());
        EXPECT_EQ(node.resourceType(), c.resourceType) << c.name;
        EXPECT_EQ(node.remoteName(), c.remoteName) << c.name;
        EXPECT_EQ(node.shortName(), c.shortName) << c.name;
        EXPECT_EQ(node.comment(), "nota");
    }
    // Over-long texts are bounded: the 300-character comment comes back exactly kNetTextLimit
    // long, and the remote name never goes past the limit.
    const auto longName =
        toolbox::smbEntryToNetEntry(server, 3, QString(400, 'n'), QString(300, 'c'));
    ASSERT_TRUE(longName.has_value());
    EXPECT_EQ(longName->record.comment.size(), toolbox::kNetTextLimit);
    EXPECT_LE(longName->record.remoteName.size(), toolbox::kNetTextLimit);
}

// The first answer fails, so the first count is 0 and the next call enumerates again. The second
// answer succeeds and is kept, so the third call does not enumerate; that leaves parents with two
// entries.
TEST(NetResource, ChildrenAreReadOnceAndRetriedWhileTheyCannotBe) {
    auto browser = std::make_shared<ScriptedBrowser>();
    browser->answers = {std::nullopt,
                        std::vector<NetEntry>{share("\\\\srv", "dati"), share("\\\\srv", "DATI"),
                                              share("\\\\srv", "lp", true)}};
    auto server = NetResource::forServer("srv", browser);
    EXPECT_EQ(server->resourceTypeName(), "Server");
    EXPECT_EQ(server->children().count(), 0);
    // The duplicate differs only in case, so name matching ignores case.
    EXPECT_EQ(server->children().count(), 2); // read again; the second "dati" is refused
    EXPECT_EQ(server->children().count(), 2);
    EXPECT_EQ(browser->parents.size(), 2u);
    toolbox::NetResources& children = server->children();
    // A case-differing name reaches the same object as index 1. Indexes start at 1, so both 0 and
    // count+1 give null.
    EXPECT_EQ(children.item("\\\\SRV\\Dati"), children.item(1));
    EXPECT_EQ(children.item("\\\\srv\\lp")->resourceTypeName(), "Printer");
    EXPECT_EQ(children.item("\\\\srv\\none"), nullptr);
    EXPECT_EQ(children.item(0), nullptr);
    EXPECT_EQ(children.item(3), nullptr);
    int seen = 0;
    for (const auto& child : children) {
        EXPECT_FALSE(child->shortName().isEmpty());
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    // Removal reports whether anything went. After the first removal only index 1 is left, and
    // removing it empties the collection, so a second remove(1) fails.
    EXPECT_FALSE(children.remove("\\\\srv\\none"));
    EXPECT_TRUE(children.remove("\\\\srv\\dati"));
    EXPECT_EQ(children.count(), 1);
    EXPECT_TRUE(children.remove(1));
    EXPECT_FALSE(children.remove(1));
}

// A Samba server of our own on loopback, with one disk share and one printer share.
class SambaServer {
public:
    explicit SambaServer(quint16 port) : port_(port) {}
    ~SambaServer() { stop(); }

    // Only these three directories are searched; an empty result makes the smbd test skip.
    static QString executable() {
        return QStandardPaths::findExecutable("smbd", {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    }

    // Everything smbd needs is placed under the temporary directory: its state, lock, cache and
    // pid directories, plus the two share roots. It then writes the config, launches smbd in the
    // foreground and waits until the port accepts a connection or the process exits.
    bool start() {
        const QDir root(dir_.path());
        for (const char* sub :
             {"private", "lock", "state", "cache", "pid", "ncalrpc", "dati", "spool"}) {
            root.mkpath(sub);
        }
        // The effective user becomes the guest account, so guest sessions run as the owner of the
        // temporary directories.
        const passwd* user = getpwuid(geteuid());
        QFile conf(root.filePath("smb.conf"));
        if (user == nullptr || !conf.open(QIODevice::WriteOnly)) {
            return false;
        }
        const QString d = dir_.path();
        // %1 is the port, %2 the temporary directory (used in every path), and %3 the guest user
        // name; the two-argument arg fills %2 and %3 after %1 is consumed.
        conf.write(QString("[global]\n"
                           "  workgroup = OFFICINA\n"
                           "  netbios name = PLC01\n"
                           "  server role = standalone server\n"
                           "  smb ports = %1\n"
                           "  interfaces = lo\n"
                           "  bind interfaces only = yes\n"
                           "  disable netbios = yes\n"
                           "  private dir = %2/private\n"
                           "  lock directory = %2/lock\n"
                           "  state directory = %2/state\n"
                           "  cache directory = %2/cache\n"
                           "  pid directory = %2/pid\n"
                           "  ncalrpc dir = %2/ncalrpc\n"
                           "  log file = %2/smbd.log\n"
                           "  map to guest = Bad User\n"
                           "  guest account = %3\n"
                           "  load printers = no\n"
                           "  printing = bsd\n"
                           "  printcap name = /dev/null\n"
                           "  disable spoolss = yes\n"
                           "[dati]\n"
                           "  path = %2/dati\n"
                           "  comment = Dati impianto\n"
                           "  guest ok = yes\n"
                           "  read only = yes\n"
                           "[stampante]\n"
                           "  path = %2/spool\n"
                           "  printable = yes\n"
                           "  guest ok = yes\n"
                           "  comment = Stampante reparto\n")
                       .arg(port_)
                       .arg(d, QString::fromLocal8Bit(user->pw_name))
                       .toUtf8());
        conf.close();
        // With merged channels, output() returns stdout and stderr together in failure messages.
        smbd_.setProcessChannelMode(QProcess::MergedChannels);
        smbd_.start(executable(), {"--foreground", "--debug-stdout", "--debuglevel=0",
                                   "--configfile=" + root.filePath("smb.conf")});
        if (!smbd_.waitForStarted(10000)) {
            return false;
        }
        // Ready once it accepts connections (or gone, when it refused to start).
        return QTest::qWaitFor(
                   [this] {
                       // An exited smbd also ends the wait, and the final state check turns that
                       // into failure.
                       if (smbd_.state() != QProcess::Running) {
                           return true;
                       }
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress::LocalHost, port_);
                       // Each probe uses a fresh socket and waits up to 200 ms; qWaitFor keeps
                       // retrying for up to 20 s.
                       return probe.waitForConnected(200);
                   },
                   20000) &&
               smbd_.state() == QProcess::Running;
    }

    void stop() {
        // smbd gets 10 s to end after a terminate request before it is killed.
        if (smbd_.state() != QProcess::NotRunning) {
            smbd_.terminate();
            if (!smbd_.waitForFinished(10000)) {
                smbd_.kill();
                smbd_.waitForFinished(5000);
            }
        }
        // smbd starts its RPC helper on demand in a session of its own; it is ours to end.
        QFile pidFile(QDir(dir_.path()).filePath("pid/samba-dcerpcd.pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLongLong());
            // toLongLong gives 0 for an empty or unreadable file. A pid of 0 would signal our own
            // process group and 1 would signal init, so only values above 1 are used.
            if (pid > 1) {
                ::kill(pid, SIGTERM);
            }
            pidFile.close();
            pidFile.remove();
        }
    }

    QString output() { return QString::fromLocal8Bit(smbd_.readAll()); }

private:
    quint16 port_;
    QTemporaryDir dir_;
    QProcess smbd_;
};

// Port 0 lets the system choose a free port, which is released when server is destroyed; a result
// of 0 means listening failed.
quint16 freePort() {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

TEST(NetResourceSamba, ServerListsItsShareAndItsPrinterAndAnUnreachableOneIsReadAgain) {
    if (SambaServer::executable().isEmpty()) {
        GTEST_SKIP() << "smbd is not installed (Debian package samba): the SMB browsing test "
                        "does not run";
    }
    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    const QString host = QString("127.0.0.1:%1").arg(port);
    // The browser is set up before smbd exists, so the first read fails and must be repeated once
    // the server answers.
    auto server = NetResource::forServer(host, toolbox::makeSmbBrowser("guest", {}, 5000));

    // Nothing listens yet: an empty collection, read again later.
    EXPECT_EQ(server->children().count(), 0);

    SambaServer samba(port);
    ASSERT_TRUE(samba.start()) << samba.output().toStdString();
    toolbox::NetResources& children = server->children();
    ASSERT_EQ(children.count(), 2) << samba.output().toStdString();

    // Remote names join two backslashes, host:port and the share name with a backslash.
    NetResource* dataShare = children.item("\\\\" + host + "\\dati");
    ASSERT_NE(dataShare, nullptr);
    EXPECT_EQ(dataShare->resourceType(), toolbox::share);
    EXPECT_EQ(dataShare->resourceTypeName(), "Share");
    EXPECT_EQ(dataShare->shortName(), "dati");
    EXPECT_EQ(dataShare->comment(), "Dati impianto");
    EXPECT_EQ(dataShare->children().count(), 0);

    NetResource* printer = children.item("\\\\" + host + "\\stampante");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->resourceType(), toolbox::Printer);
    EXPECT_EQ(printer->resourceTypeName(), "Printer");
    EXPECT_EQ(printer->shortName(), "stampante");
    EXPECT_EQ(printer->comment(), "Stampante reparto");
}

} // namespace
