/*
 * A view that does nothing on screen and keeps the effect of every call in public fields for tests
 * to inspect. Some fields keep a history (status texts, diagnostics, menu states), while others
 * keep only the latest value. processEvents counts each pump and can run a test hook at that
 * point.
 */
#pragma once

#include "server/core/View.h"

#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace opckvrn {

// Keeps what would be shown, for tests.
class RecordingView : public View {
public:
    struct Diagnostic {
        QString text;
        QString kind;
        int retry = 0;
    };

    // Appended rather than replaced, so a test sees every status text in order.
    void setStatusText(const QString& text) override { statusTexts.append(text); }
    bool isMinimised() const override { return minimised; }
    void addListRow(const ListRow& row) override { rows.push_back(row); }
    bool removeListRow(const QString& id) override;
    void clearListRows() override { rows.clear(); }
    void setListVisible(bool visible) override { listVisible = visible; }
    void updateListRow(const ListRow& row, bool valueOnly) override;
    void addDiagnostic(const QString& text, const QString& kind, int retry) override {
        diagnostics.push_back({text, kind, retry});
    }
    // Each call is kept, so a test can check the sequence of enabling and disabling.
    void setMenusEnabled(bool enabled) override { menuStates.push_back(enabled); }
    void showRecentProjects(const std::array<RecentEntry, 4>& entries) override {
        recent = entries;
    }
    void setMinimisedSetting(int value) override { minimisedSetting = value; }
    // Counts calls rather than storing a flag, so showing the icon twice is visible.
    void showTrayIcon() override { ++trayIconShown; }
    void setRootNodeState(bool good) override { rootGood = good; }
    void setClientsNodeState(bool connected) override { clientsConnected = connected; }
    void setCaption(const QString& text) override { caption = text; }
    void bringListToFront() override {}
    // The count goes up before the hook runs. A hook set by the test can change state at the point
    // where a real view would let pending events run.
    void processEvents() override {
        ++eventPumps;
        if (onProcessEvents) {
            onProcessEvents();
        }
    }

    const ListRow* row(const QString& id) const;

    QStringList statusTexts;
    std::vector<ListRow> rows;
    std::vector<Diagnostic> diagnostics;
    std::vector<bool> menuStates;
    std::array<RecentEntry, 4> recent;
    bool minimised = false;
    bool listVisible = true;
    // Stays -1 until setMinimisedSetting is called.
    int minimisedSetting = -1;
    int trayIconShown = 0;
    bool rootGood = false;
    bool clientsConnected = false;
    QString caption;
    long eventPumps = 0;
    // Runs where a real view would let pending events run.
    std::function<void()> onProcessEvents;
};

} // namespace opckvrn
