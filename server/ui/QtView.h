#pragma once

#include "server/core/View.h"

#include <QPointer>

#include <memory>

class QObject;

namespace opckvrn {

class MainWindow;

// The view of the operator window: what the server shows goes to the main window and its
// children. Before the window exists (or after it is gone) nothing is shown.
class QtView : public View {
public:
    QtView();
    ~QtView() override;

    void setWindow(MainWindow* window);

    void setStatusText(const QString& text) override;
    bool isMinimised() const override;
    void addListRow(const ListRow& row) override;
    bool removeListRow(const QString& id) override;
    void clearListRows() override;
    void setListVisible(bool visible) override;
    void updateListRow(const ListRow& row, bool valueOnly) override;
    // The value text is made only when the row is on screen.
    void updateListValue(const OPCTag& tag) override;
    void addDiagnostic(const QString& text, const QString& kind, int retry) override;
    // Rows of device traffic are kept only in debug mode.
    bool showsDiagnostics() const override;
    bool showsList() const override;
    void setMenusEnabled(bool enabled) override;
    void showRecentProjects(const std::array<RecentEntry, 4>& entries) override;
    void setMinimisedSetting(int value) override;
    void showTrayIcon() override;
    void setRootNodeState(bool good) override;
    void setClientsNodeState(bool connected) override;
    void setCaption(const QString& caption) override;
    void bringListToFront() override;
    void processEvents() override;
    // Drops keys, clicks, wheel turns, context menus and close boxes meant for the windows
    // open when the block began; a message box opened during it still takes its answer.
    void blockUserInput(bool block) override;
    bool userInputBlocked() const { return inputBlocks_ > 0; }

private:
    QPointer<MainWindow> window_;
    int inputBlocks_ = 0;
    std::unique_ptr<QObject> inputFilter_;
};

} // namespace opckvrn
