/*
 * Builds the network tree one node at a time. smbEntryToNetEntry turns a single SMB directory
 * entry into a child record. NetResource::children asks the node's NetBrowser for the entries
 * below it and keeps them in a NetResources list. A failed enumeration leaves the list unread, so
 * the next call tries again; a successful one is not repeated. NetResources owns its children
 * through unique_ptr and refuses remote names that match an existing one, letter case ignored.
 */
#include "toolbox/NetResource.h"

#include "toolbox/Logging.h"

#include <array>
#include <utility>

namespace toolbox {

namespace {

// Record values as the enumeration gives them.
constexpr int kScopeGlobalNet = 2;
constexpr int kTypeDisk = 1;
constexpr int kTypePrint = 2;
constexpr int kUsageConnectable = 1;
constexpr int kUsageContainer = 2;

// libsmbclient's directory entry types.
constexpr unsigned kSmbWorkgroup = 1;
constexpr unsigned kSmbServer = 2;
constexpr unsigned kSmbFileShare = 3;
constexpr unsigned kSmbPrinterShare = 4;

} // namespace

std::optional<NetEntry> smbEntryToNetEntry(const NetResourceRecord& parent, unsigned int smbType,
                                           const QString& name, const QString& comment) {
    // The name is cut before it is checked, so only its first 255 characters are tested.
    const QString cutName = name.left(kNetTextLimit);
    // Remote names are joined with backslashes and split at the last one, so names with a
    // separator or a NUL character give no entry.
    if (cutName.isEmpty() || cutName.contains(QLatin1Char('\\')) ||
        cutName.contains(QLatin1Char('/')) || cutName.contains(QChar())) {
        return std::nullopt;
    }
    NetEntry entry;
    NetResourceRecord& r = entry.record;
    r.scope = kScopeGlobalNet;
    r.comment = comment.left(kNetTextLimit);
    r.provider = QStringLiteral("SMB");
    switch (smbType) {
    case kSmbWorkgroup:
        r.displayType = Domain;
        r.usage = kUsageContainer;
        // A workgroup keeps its bare name, with no leading backslashes.
        r.remoteName = cutName;
        break;
    case kSmbServer:
        r.displayType = Server;
        r.usage = kUsageContainer;
        // A server name FILES becomes \\FILES.
        r.remoteName = QStringLiteral("\\\\") + cutName;
        break;
    case kSmbFileShare:
    case kSmbPrinterShare:
        if (cutName.endsWith(QLatin1Char('$'))) {
            return std::nullopt; // hidden and administrative shares are not browsed
        }
        // A printer share keeps share as its display type; resourceType reports Printer through
        // the printer flag.
        entry.printer = smbType == kSmbPrinterShare;
        r.type = entry.printer ? kTypePrint : kTypeDisk;
        r.displayType = share;
        r.usage = kUsageConnectable;
        // A share docs below \\FILES becomes \\FILES\docs. The joined text is cut again, so a long
        // parent name can shorten the share's part.
        r.remoteName = (parent.remoteName + QLatin1Char('\\') + cutName).left(kNetTextLimit);
        break;
    // Any other type number gives no entry.
    default:
        return std::nullopt;
    }
    return entry;
}

// Everything is left at its defaults: an empty record, with root_ true.
NetResource::NetResource(std::shared_ptr<NetBrowser> browser) : browser_(std::move(browser)) {}

// Each node built from an entry has root_ false; only the one-argument constructor leaves it true.
NetResource::NetResource(std::shared_ptr<NetBrowser> browser, NetEntry entry)
    : browser_(std::move(browser)), record_(std::move(entry.record)), root_(false),
      printer_(entry.printer) {}

NetResource::~NetResource() = default;

std::unique_ptr<NetResource> NetResource::forServer(const QString& host,
                                                    std::shared_ptr<NetBrowser> browser) {
    NetEntry entry;
    entry.record.scope = kScopeGlobalNet;
    entry.record.displayType = Server;
    entry.record.usage = kUsageContainer;
    // Only scope, display type, usage and remote name are set. The host is not checked, so the
    // text, with any port, goes after the backslashes unchanged.
    entry.record.remoteName = QStringLiteral("\\\\") + host;
    return std::make_unique<NetResource>(std::move(browser), std::move(entry));
}

NetResources& NetResource::children() {
    // The list is created even without a browser, so the returned reference is always valid.
    if (!children_) {
        children_ = std::make_unique<NetResources>();
    }
    // A node without a browser never reads; its children stay empty unless they are added by hand.
    if (childrenRead_ || !browser_) {
        return *children_;
    }
    const std::optional<std::vector<NetEntry>> entries = browser_->enumerate(record_);
    // childrenRead_ stays false on failure, so the next call asks the network again.
    if (!entries) {
        qCDebug(lcToolbox) << "cannot enumerate below" << record_.remoteName
                           << "- read again next time";
        return *children_;
    }
    for (const NetEntry& entry : *entries) {
        // Counts the children already kept, so at most 10000 are kept however many the browser
        // returns.
        if (children_->count() >= kNetChildLimit) {
            qCWarning(lcToolbox) << "more than" << kNetChildLimit << "resources below"
                                 << record_.remoteName << "- the rest is left out";
            break;
        }
        // Each child shares this node's browser; a refused duplicate is destroyed here.
        if (!children_->add(std::make_unique<NetResource>(browser_, entry))) {
            qCWarning(lcToolbox) << "two resources named" << entry.record.remoteName
                                 << "- the second is left out";
        }
    }
    // Set even when entries were refused or cut off, so those entries are never read again.
    childrenRead_ = true;
    return *children_;
}

int NetResource::resourceType() const {
    // A printer reports 255 rather than its share display type.
    return printer_ ? Printer : record_.displayType;
}

QString NetResource::TypeName(int resourceType) {
    // Indexed by the type values 0 to 11: share (3) gives "Share".
    static const std::array<const char*, 12> kNames{
        "Generic", "Domain", "Server",     "Share",     "File", "Group",
        "Network", "Root",   "AdminShare", "Directory", "Tree", "NDSContainer"};
    if (resourceType == Printer) {
        return QStringLiteral("Printer");
    }
    if (resourceType < 0 || resourceType >= static_cast<int>(kNames.size())) {
        return {};
    }
    return QString::fromLatin1(kNames[static_cast<std::size_t>(resourceType)]);
}

QString NetResource::resourceTypeName() const {
    return TypeName(resourceType());
}

QString NetResource::shortName() const {
    // The text after the last backslash: \\FILES\docs gives docs and \\FILES gives FILES. A
    // workgroup name, with no backslash, is returned whole.
    const qsizetype at = record_.remoteName.lastIndexOf(QLatin1Char('\\'));
    return at < 0 ? record_.remoteName : record_.remoteName.mid(at + 1);
}

NetResource* NetResources::item(const QString& key) const {
    for (const auto& item : items_) {
        // Linear search with letter case ignored: \\files finds \\FILES.
        if (item->remoteName().compare(key, Qt::CaseInsensitive) == 0) {
            return item.get();
        }
    }
    return nullptr;
}

NetResource* NetResources::item(int position) const {
    // Positions count from 1, so position 1 is the first child read.
    if (position < 1 || position > count()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(position - 1)].get();
}

bool NetResources::remove(const QString& key) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if ((*it)->remoteName().compare(key, Qt::CaseInsensitive) == 0) {
            // Erasing the unique_ptr destroys the child together with its own children.
            items_.erase(it);
            return true;
        }
    }
    return false;
}

bool NetResources::remove(int position) {
    if (position < 1 || position > count()) {
        return false;
    }
    items_.erase(items_.begin() + (position - 1));
    return true;
}

bool NetResources::add(std::unique_ptr<NetResource> child) {
    // A null child, or one whose remote name matches an existing child, is refused and destroyed
    // when the argument goes out of scope.
    if (!child || item(child->remoteName()) != nullptr) {
        return false;
    }
    items_.push_back(std::move(child));
    return true;
}

} // namespace toolbox
