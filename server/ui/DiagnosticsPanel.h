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
    static constexpr int kTimer1Ms = 5000;

    explicit DiagnosticsPanel(QWidget* parent = nullptr);

    // One row of device traffic; kinds "L", "LR", "S", "C".
    void AggiungiDiagnostica(const QString& testo, const QString& tipo, int retry);
    void DebugOn();
    void DebugOff();
    // Counters, and the full refresh of every row of the variable list.
    void Timer1Tick();
    // Texts in the current language and the status line.
    void Form_Activate();

    // Local time of day as "HH.MM.SS.mmm".
    static QString TimeStamp();

    QTimer Timer1;

    // The controls, named as the operator's manual names them; tests look at them.
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QPushButton* Command1 = nullptr;
    QToolButton* Command2 = nullptr;
    QTreeView* ListView1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    DiagnosticsModel* Rows = nullptr;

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

    bool scrollPending_ = false;
};

} // namespace opckvrn
