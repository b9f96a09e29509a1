#pragma once

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace opckvrn {

// The tree on the left: the server (parameters), its diagnostics and its variables.
class ServerTree : public QWidget {
    Q_OBJECT
public:
    enum Node { kRoot = 1, kDiagn = 2, kVarAg = 3 };

    explicit ServerTree(QWidget* parent = nullptr);

    // Node texts in the current language (Text::OpcServer, ServerDiagnostics, Variables).
    void applyTreeTexts();
    // Green: toolkit initialised and not in edit mode; red otherwise.
    void setRootState(bool good);
    void setDiagnState(bool on);
    void setClientsState(bool connected);

    QTreeWidget& tree() { return *tree_; }
    QTreeWidgetItem* node(Node node) const;
    // "verde" or "rosso": the image a node shows.
    QString imageOf(Node node) const;

signals:
    void nodeClicked(int node);
    void tabPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setImage(Node node, const QString& key);

    QTreeWidget* tree_;
};

} // namespace opckvrn
