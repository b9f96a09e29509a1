#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace toolbox {

// Values of NetResource::ResourceType.
enum NetResourceTypes {
    Generic = 0,
    Domain = 1,
    Server = 2,
    share = 3,
    File = 4,
    Group = 5,
    Network = 6,
    Root = 7,
    ShareAdmin = 8,
    Directory = 9,
    Tree = 10,
    NDSContainer = 11,
    Printer = 255,
};

// What the enumeration tells of one node; all zero and empty for the root. Remote names are
// "\\server" for servers and "\\server\share" for shares and printers; a server may carry a
// port ("\\127.0.0.1:4455").
struct NetResourceRecord {
    int scope = 0;
    int type = 0;
    int displayType = 0;
    int usage = 0;
    QString localName;
    QString remoteName;
    QString comment;
    QString provider;
};

struct NetEntry {
    NetResourceRecord record;
    bool printer = false;
};

// The network enumeration below one node: its entries, or nullopt when the enumeration cannot
// be opened (the node is then read again next time).
class NetBrowser {
public:
    virtual ~NetBrowser() = default;
    virtual std::optional<std::vector<NetEntry>> enumerate(const NetResourceRecord& parent) = 0;
};

// SMB browsing through libsmbclient (workgroups, servers, shares and printer shares) and the
// printers of the local CUPS server, listed below the root. Blocks while the network answers.
std::shared_ptr<NetBrowser> makeSmbBrowser(const QString& user = QStringLiteral("guest"),
                                           const QString& password = {},
                                           int timeoutMilliseconds = 5000);

class NetResources;

// One node of the network tree: the root, a domain, a server, a share or a printer. Its
// children are read from the network the first time they are asked for.
class NetResource {
public:
    // The root of the whole network.
    explicit NetResource(std::shared_ptr<NetBrowser> browser = makeSmbBrowser());
    NetResource(std::shared_ptr<NetBrowser> browser, NetEntry entry);
    ~NetResource();
    NetResource(const NetResource&) = delete;
    NetResource& operator=(const NetResource&) = delete;

    // A server node reached by name or address (with an optional ":port").
    static std::unique_ptr<NetResource>
    forServer(const QString& host, std::shared_ptr<NetBrowser> browser = makeSmbBrowser());

    NetResources& children();
    QString comment() const { return record_.comment; }
    QString localName() const { return record_.localName; }
    QString provider() const { return record_.provider; }
    QString remoteName() const { return record_.remoteName; }
    int resourceType() const;
    QString resourceTypeName() const;
    QString shortName() const;

    bool isRoot() const { return root_; }
    const NetResourceRecord& record() const { return record_; }

    // The text of a type value; empty for values without one.
    static QString TypeName(int resourceType);

private:
    std::shared_ptr<NetBrowser> browser_;
    NetResourceRecord record_;
    bool root_ = true;
    bool printer_ = false;
    std::unique_ptr<NetResources> children_;
    bool childrenRead_ = false;
};

// The children of a node, keyed by remote name (letter case ignored), in the order read.
class NetResources {
public:
    // Positions count from 1. nullptr when there is no such child.
    NetResource* item(const QString& key) const;
    NetResource* item(int position) const;
    int count() const { return static_cast<int>(items_.size()); }
    // false when there is no such child.
    bool remove(const QString& key);
    bool remove(int position);

    // Refuses (false) a second child with the same remote name.
    bool add(std::unique_ptr<NetResource> child);

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<NetResource>> items_;
};

// Texts from the network are cut to this many characters.
constexpr qsizetype kNetTextLimit = 255;
// At most this many children are kept per node.
constexpr int kNetChildLimit = 10000;

// One SMB directory entry (libsmbclient's type number, name and comment) below parent, as a
// child entry: nullopt for entries that are not nodes of the tree (IPC and hidden shares,
// files). Public so that the fuzz target can reach it.
std::optional<NetEntry> smbEntryToNetEntry(const NetResourceRecord& parent, unsigned int smbType,
                                           const QString& name, const QString& comment);

} // namespace toolbox
