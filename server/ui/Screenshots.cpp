/*
 * Drives the running main window through a fixed tour and saves a PNG of each screen, once per
 * language code. takeScreenshots queues steps on a Sequence parented to the window, whose 100 ms
 * timer runs at most one step per tick. A step that returns false is retried until its patience
 * runs out, and done is called after the last step. Several steps wait for the server's read
 * counter to advance, so the captured values are live. Each saved path is printed on standard
 * output, and a failed save on standard error.
 */
#include "server/ui/Screenshots.h"

#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/ui/AboutDialog.h"
#include "server/ui/GroupTimesDialog.h"
#include "server/ui/Help.h"
#include "server/ui/MainWindow.h"
#include "server/ui/QtOperator.h"
#include "server/ui/VariableListView.h"
#include "server/ui/VariablePropertiesDialog.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <vector>

namespace opckvrn {

namespace {

// Steps run one after the other from a timer; a step returning false is asked again on the
// next tick (a wait for a condition), up to its deadline.
class Sequence : public QObject {
public:
    using Step = std::function<bool()>;

    // patienceMs is how long a step may keep returning false; with the default 0 a false result
    // expires at once and the sequence moves on.
    void add(Step step, int patienceMs = 0) {
        steps_.push_back({std::move(step), patienceMs, false, QDeadlineTimer()});
    }
    void start(std::function<void()> done) {
        done_ = std::move(done);
        connect(&timer_, &QTimer::timeout, this, &Sequence::tick);
        timer_.start(100);
    }

private:
    void tick() {
        while (next_ < steps_.size()) {
            Entry& entry = steps_[next_];
            if (!entry.started) {
                entry.started = true;
                // The deadline starts on the first call, not at add, so the patience counts from
                // when the step is reached.
                entry.deadline = QDeadlineTimer(entry.patienceMs);
            }
            // A step past its deadline is dropped even if its condition never held; the tour
            // continues regardless.
            if (!entry.step() && !entry.deadline.hasExpired()) {
                return;
            }
            ++next_;
            // Let the window paint what the step changed before the next one grabs it.
            return;
        }
        // Reached only on the tick after the last step ran, so whatever that step changed has been
        // painted before done is called.
        timer_.stop();
        if (done_) {
            done_();
        }
    }

    struct Entry {
        Step step;
        int patienceMs = 0;
        bool started = false;
        QDeadlineTimer deadline;
    };
    std::vector<Entry> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
    std::function<void()> done_;
};

// Null widgets are skipped silently; the file is folder/name.png, and stdout is flushed so whoever
// reads the output sees each line at once.
void save(QWidget* widget, const QString& folder, const QString& name) {
    if (!widget) {
        return;
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (widget->grab().save(path)) {
        std::fprintf(stdout, "screenshot %s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "screenshot %s could not be saved\n", qPrintable(path));
    }
    std::fflush(stdout);
}

// A snapshot taken before help opens, compared with one taken after, picks out the help window.
QSet<QWidget*> visibleTopLevels() {
    QSet<QWidget*> out;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            out.insert(widget);
        }
    }
    return out;
}

} // namespace

void takeScreenshots(MainWindow& window, DeviceEngine& engine, const QString& folder,
                     std::function<void()> done) {
    // The result of mkpath is not checked; a folder that cannot be created shows up as failed
    // saves.
    QDir().mkpath(folder);
    auto* sequence = new Sequence;
    sequence->setParent(&window);
    // The steps capture state, window and engine by reference, so all three must outlive the
    // sequence.
    ServerState& state = currentState();
    // Values first: a few reads answered.
    sequence->add([&state] { return state.readCount >= 4; }, 15000);
    // Code 0 saves with suffix _it and 1105 with _en; each pass repeats the whole tour after
    // selectLanguage takes that code.
    for (const int code : {0, 1105}) {
        const QString suffix = code == 0 ? QStringLiteral("_it") : QStringLiteral("_en");
        // Shared so that the step recording the count and the step waiting on it see the same
        // value within one pass.
        auto readsBefore = std::make_shared<long long>(0);
        sequence->add([&window, code] {
            window.selectLanguage(code);
            window.selectPanel(MainWindow::Panel::List);
            // Selecting a row gives the properties step a variable to load.
            window.list().selectRow(4);
            return true;
        });
        sequence->add([&window, folder, suffix] {
            save(&window, folder, QStringLiteral("main_list") + suffix);
            return true;
        });
        // Records the read count before debug mode is switched on, so the next step waits for six
        // more reads and the diagnostics panel holds traffic.
        sequence->add([&window, &state, readsBefore] {
            *readsBefore = state.readCount;
            window.debugOnAction()->trigger();
            return true;
        });
        sequence->add([&state, readsBefore] { return state.readCount >= *readsBefore + 6; }, 10000);
        sequence->add([&window, folder, suffix] {
            save(&window, folder, QStringLiteral("diagnostics") + suffix);
            window.debugOffAction()->trigger();
            window.showNodePanel(1);
            return true;
        });
        sequence->add([&window, folder, suffix] {
            save(&window, folder, QStringLiteral("parameters") + suffix);
            window.selectPanel(MainWindow::Panel::List);
            return true;
        });
        sequence->add([&window, folder, suffix] {
            // Each dialog is local: shown, painted by processEvents, grabbed, then destroyed when
            // the step returns.
            GroupTimesDialog dialog(window.timings(), &window);
            dialog.show();
            QApplication::processEvents();
            save(&dialog, folder, QStringLiteral("group_times") + suffix);
            return true;
        });
        sequence->add([&window, &engine, folder, suffix] {
            VariablePropertiesDialog dialog(engine, window.list(), &window);
            const QString id = window.list().selectedId();
            // If no row is selected or the variable cannot be loaded, no properties picture is
            // saved for this language.
            if (!id.isEmpty() && dialog.load(id)) {
                dialog.show();
                QApplication::processEvents();
                save(&dialog, folder, QStringLiteral("properties") + suffix);
            }
            dialog.hide();
            return true;
        });
        sequence->add([&window, folder, suffix] {
            AboutDialog about(&window);
            about.show();
            QApplication::processEvents();
            save(&about, folder, QStringLiteral("about") + suffix);
            return true;
        });
        // Qt's own texts in the language chosen: standard buttons, the file and input dialogs.
        sequence->add([&window, folder, suffix] {
            QMessageBox box(QMessageBox::NoIcon, Testo(Text::ClientsConnectedTitle),
                            Testo(Text::ClientsWillBeDisconnected),
                            QMessageBox::Yes | QMessageBox::No, &window);
            box.show();
            QApplication::processEvents();
            save(&box, folder, QStringLiteral("question") + suffix);
            return true;
        });
        sequence->add([&window, &state, folder, suffix] {
            QFileDialog dialog(&window, Testo(Text::ChooseVariablesFileTitle),
                               state.memoryFolderPath,
                               QtOperator::qtFilter(Testo(Text::MemoryFileFilter)));
            // A native dialog is not drawn by Qt, so Qt's own dialog is used to give grab
            // something to capture.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.show();
            QApplication::processEvents();
            save(&dialog, folder, QStringLiteral("file_open") + suffix);
            return true;
        });
        sequence->add([&window, folder, suffix] {
            QInputDialog dialog(&window);
            dialog.setWindowTitle(Testo(Text::NewDeviceNameTitle));
            dialog.setLabelText(Testo(Text::NewDeviceNamePrompt));
            dialog.show();
            QApplication::processEvents();
            save(&dialog, folder, QStringLiteral("input") + suffix);
            return true;
        });
        sequence->add([&window, folder, suffix] {
            QMenu* menu = window.variablesMenu();
            // popup does not block, unlike exec, so the menu can be grabbed and hidden within the
            // same step.
            menu->popup(window.mapToGlobal(QPoint(200, 40)));
            QApplication::processEvents();
            save(menu, folder, QStringLiteral("menu_variables") + suffix);
            menu->hide();
            return true;
        });
        // The help window: whatever new top-level window opens for it.
        auto before = std::make_shared<QSet<QWidget*>>();
        sequence->add([&window, before] {
            *before = visibleTopLevels();
            // Queued: a help window shown modally still lets the next steps run.
            QTimer::singleShot(0, &window,
                               [&window] { openHelp(QStringLiteral("variables"), &window); });
            return true;
        });
        // Returns false, and so is retried on each tick for up to 3 s, until a visible top-level
        // window appears that was not there before; the first new one is saved and closed, and if
        // none appears the help picture is skipped.
        sequence->add(
            [folder, suffix, before] {
                const QSet<QWidget*> now = visibleTopLevels();
                for (QWidget* widget : now) {
                    if (!before->contains(widget)) {
                        save(widget, folder, QStringLiteral("help") + suffix);
                        widget->close();
                        return true;
                    }
                }
                return false;
            },
            3000);
    }
    // The steps begin on the first timer tick, so takeScreenshots returns before any of them runs.
    sequence->start(std::move(done));
}

} // namespace opckvrn
