#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace opckvrn {

// The rows of the diagnostics list: time stamp, message, retry count. Appending is the hot
// path, so the model is a plain vector without sorting.
class DiagnosticsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QString time;
        QString text;
        QString retry;
    };

    explicit DiagnosticsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void append(Row row);
    void clear();
    void setHeaders(const QString& time, const QString& message, const QString& retry);
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Row> rows_;
    QString headers_[3];
};

// The diagnostics window: device traffic while debug mode is on, kind filters, the counters of
// clients, writes and reads; its timer also refreshes every row of the variable list.
class DiagnosticsPanel : public QWidget {
    Q_OBJECT
public:
    // Rows kept before the list starts again from empty.
    static constexpr int kMaxRows = 2000;
    // Period of the counters' and the rows' refresh.
    static constexpr int kRefreshIntervalMs = 5000;

    explicit DiagnosticsPanel(QWidget* parent = nullptr);

    // One row of device traffic; kinds "L", "LR", "S", "C".
    void addDiagnostic(const QString& text, const QString& kind, int retry);
    void debugOn();
    void debugOff();
    // Counters, and the full refresh of every row of the variable list.
    void refreshTick();
    // Texts in the current language and the status line.
    void refresh();

    // Local time of day as "HH.MM.SS.mmm".
    static QString timeStamp();

    // The timer of refreshTick; the close protocol stops it.
    QTimer& refreshTimer() { return refreshTimer_; }
    const QTimer& refreshTimer() const { return refreshTimer_; }

    // The controls by their role, for tests.
    QGroupBox* clientsBox() const { return clientsBox_; }
    QLabel* connectedCount() const { return connectedCount_; }
    QLabel* writesCount() const { return writesCount_; }
    QLabel* readsCount() const { return readsCount_; }
    QCheckBox* readsFilter() const { return readsFilter_; }
    QCheckBox* writesFilter() const { return writesFilter_; }
    QCheckBox* configurationFilter() const { return configurationFilter_; }
    QPushButton* clearButton() const { return clearButton_; }
    QToolButton* debugButton() const { return debugButton_; }
    QTreeView* rowsView() const { return rowsView_; }
    QPlainTextEdit* messageView() const { return messageView_; }
    DiagnosticsModel* rowsModel() const { return rowsModel_; }

signals:
    // The main window follows: Debug menu items, the image of the tree node "Diagn".
    void debugModeChanged(bool on);
    // Debug mode went on: this window becomes the right-hand window.
    void showRequested();
    // Tab pressed anywhere in the window: the focus goes back to the variable tree.
    void treeFocusRequested();
    // The timer's refresh of every row, taken by a list that refreshes its rows itself;
    // without a receiver each tag's row is refreshed through the view.
    void listRefreshRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTexts();
    void refreshAllRows();
    void showMessage(const QModelIndex& index);
    void placeMessageBox();
    // Picture, list colour and counters of the mode.
    void showMode(bool debugOn);

    QTimer refreshTimer_;
    // "Informazioni OPC Client": caption and count of connected clients, writes and reads.
    QGroupBox* clientsBox_ = nullptr;
    QLabel* connectedCaption_ = nullptr;
    QLabel* connectedCount_ = nullptr;
    QLabel* writesCaption_ = nullptr;
    QLabel* writesCount_ = nullptr;
    QLabel* readsCaption_ = nullptr;
    QLabel* readsCount_ = nullptr;
    // "Opzioni Debug": which kinds of row are listed.
    QGroupBox* filtersBox_ = nullptr;
    QCheckBox* readsFilter_ = nullptr;
    QCheckBox* writesFilter_ = nullptr;
    QCheckBox* configurationFilter_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QToolButton* debugButton_ = nullptr;
    QTreeView* rowsView_ = nullptr;
    // The clicked row's whole message, over the list.
    QPlainTextEdit* messageView_ = nullptr;
    DiagnosticsModel* rowsModel_ = nullptr;
    bool scrollPending_ = false;
};

} // namespace opckvrn
