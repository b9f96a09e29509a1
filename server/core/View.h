#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace opckvrn {

class OPCTag;

// The columns of a variable-list row as text.
struct ListRow {
    QString id;
    QString icon; // "verde" or "rosso"
    QString device;
    QString type;
    QString value;
    QString description;
    QString rights;
    QString group;
    bool marked = false; // quality not good
};

// One entry of the recent-projects menu.
struct RecentEntry {
    QString caption;
    bool visible = false;
};

// What the server shows: status line, variable list, diagnostics, menus. The logic decides what
// to show; an implementation only displays it (or records it, or drops it when headless).
class View {
public:
    virtual ~View() = default;
    virtual void setStatusText(const QString& text) = 0;
    virtual bool isMinimised() const = 0;
    virtual void addListRow(const ListRow& row) = 0;
    // False when no row has that key.
    virtual bool removeListRow(const QString& id) = 0;
    virtual void clearListRows() = 0;
    virtual void setListVisible(bool visible) = 0;
    // A value update ("v") refreshes the value column and, when it changed, the icon; any
    // other kind refreshes the whole row.
    virtual void updateListRow(const ListRow& row, bool valueOnly) = 0;
    // A value update of the tag's row ("v"). By default the value text is made here; a view
    // may make it only for the rows it shows.
    virtual void updateListValue(const OPCTag& tag);
    virtual void addDiagnostic(const QString& text, const QString& kind, int retry) = 0;
    // False when diagnostics rows go nowhere: callers may then skip composing their texts.
    virtual bool showsDiagnostics() const { return true; }
    // False when no variable list is shown: rows need not be built.
    virtual bool showsList() const { return true; }
    virtual void setMenusEnabled(bool enabled) = 0;
    virtual void showRecentProjects(const std::array<RecentEntry, 4>& entries) = 0;
    virtual void setMinimisedSetting(int value) = 0;
    virtual void showTrayIcon() = 0;
    virtual void setRootNodeState(bool good) = 0;
    virtual void setClientsNodeState(bool connected) = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void bringListToFront() = 0;
    // Lets pending events run during long loads and saves.
    virtual void processEvents() = 0;
    // While blocked (calls nest), no operator input reaches the windows. A view without
    // windows has nothing to block.
    virtual void blockUserInput(bool /*block*/) {}
};

// Keeps operator input away for as long as it lives: project saves and loads let events run,
// and a key or click in the middle must not start another change of the project.
class UserInputBlock {
public:
    explicit UserInputBlock(View& view) : view_(view) { view_.blockUserInput(true); }
    ~UserInputBlock() { view_.blockUserInput(false); }
    UserInputBlock(const UserInputBlock&) = delete;
    UserInputBlock& operator=(const UserInputBlock&) = delete;

private:
    View& view_;
};

// No windows: only pending events are run, so sockets and timers keep turning.
class HeadlessView : public View {
public:
    void setStatusText(const QString&) override {}
    bool isMinimised() const override { return false; }
    void addListRow(const ListRow&) override {}
    bool removeListRow(const QString&) override { return true; }
    void clearListRows() override {}
    void setListVisible(bool) override {}
    void updateListRow(const ListRow&, bool) override {}
    void addDiagnostic(const QString&, const QString&, int) override {}
    bool showsDiagnostics() const override { return false; }
    bool showsList() const override { return false; }
    void setMenusEnabled(bool) override {}
    void showRecentProjects(const std::array<RecentEntry, 4>&) override {}
    void setMinimisedSetting(int) override {}
    void showTrayIcon() override {}
    void setRootNodeState(bool) override {}
    void setClientsNodeState(bool) override {}
    void setCaption(const QString&) override {}
    void bringListToFront() override {}
    void processEvents() override;
};

} // namespace opckvrn
