/*
 * Tests how ServiceSignals orders the signals it receives: SIGHUP asks for a reload, and SIGTERM
 * or SIGINT asks to close. Recorder plugs callbacks into the service that log each step. During a
 * reload or a close question, those callbacks feed queued signals back into handle, as an event
 * loop would. The tests check that such signals wait rather than nest, that a close beats a
 * reload, and that started() and projectBusy hold requests back.
 */
#include "server/app/ServiceSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

using namespace opckvrn;

namespace {

// Records what the service does. duringReload and duringQuestion are the signals the event loop
// delivers while the reload or the close question pumps it.
struct Recorder {
    // The service under test; Recorder's constructor fills in its callbacks.
    ServiceSignals service;
    std::vector<std::string> done;
    // The current nesting of reload and question callbacks; deepest stays 1 as long as no callback
    // re-enters another.
    int depth = 0;
    int deepest = 0;
    std::vector<int> duringReload;
    std::vector<int> duringQuestion;
    // The answer askToClose gives; false stands for clients still connected.
    bool mayClose = true;
    // What the closing callback reports: whether clients are being asked to leave.
    bool clientsLeaving = false;

    Recorder() {
        service.reload = [this] {
            enter("reload");
            // std::exchange empties the list first, so a signal handled here cannot replay the
            // list again.
            for (int s : std::exchange(duringReload, {})) {
                service.handle(s);
            }
            --depth;
        };
        service.askToClose = [this] {
            enter("ask");
            for (int s : std::exchange(duringQuestion, {})) {
                service.handle(s);
            }
            --depth;
            return mayClose;
        };
        service.closing = [this] { return clientsLeaving; };
        // quit is recorded only when the close question allowed the close.
        service.quit = [this] { done.push_back("quit"); };
    }

    void enter(const char* what) {
        done.push_back(what);
        deepest = std::max(deepest, ++depth);
    }
};

using Steps = std::vector<std::string>;

} // namespace

TEST(ServiceSignals, SignalsDuringAReloadWaitForItAndACloseWins) {
    Recorder r;
    r.service.started();
    // The reloads queued behind the SIGTERM are dropped: after the running reload, only the close
    // runs.
    r.duringReload = {SIGHUP, SIGTERM, SIGHUP};
    r.service.handle(SIGHUP);
    EXPECT_EQ(r.done, (Steps{"reload", "ask", "quit"}));
    EXPECT_EQ(r.deepest, 1);
}

TEST(ServiceSignals, AReloadAskedDuringAReloadFollowsIt) {
    Recorder r;
    r.service.started();
    r.duringReload = {SIGHUP};
    r.service.handle(SIGHUP);
    // A SIGHUP during a reload runs one more reload after it, at depth 1, not inside the first.
    EXPECT_EQ(r.done, (Steps{"reload", "reload"}));
    EXPECT_EQ(r.deepest, 1);
}

TEST(ServiceSignals, StartUpKeepsTheLastRequestUntilItIsOver) {
    Recorder r;
    r.service.handle(SIGTERM);
    // Before started() nothing runs, and a SIGHUP after SIGTERM does not replace the close waiting
    // there.
    r.service.handle(SIGHUP);
    EXPECT_TRUE(r.done.empty());
    r.service.started();
    EXPECT_EQ(r.done, (Steps{"ask", "quit"}));

    Recorder reloadOnly;
    reloadOnly.service.handle(SIGHUP);
    reloadOnly.service.started();
    EXPECT_EQ(reloadOnly.done, (Steps{"reload"}));
}

TEST(ServiceSignals, NothingChangesWhileClientsAreAskedToLeave) {
    Recorder r;
    r.service.started();
    r.mayClose = false; // clients connected: the close goes on through the attempts
    r.duringQuestion = {SIGHUP};
    // The question returns false, so there is no quit, and the SIGHUP delivered during it is
    // dropped.
    r.service.handle(SIGINT);
    EXPECT_EQ(r.done, (Steps{"ask"}));
    r.clientsLeaving = true;
    // While closing reports true, every further signal is ignored.
    r.service.handle(SIGHUP);
    r.service.handle(SIGTERM);
    EXPECT_EQ(r.done, (Steps{"ask"}));
}

TEST(ServiceSignals, SignalsWaitForTheOperatorsProjectSaveOrLoad) {
    for (const int signal : {SIGHUP, SIGTERM}) {
        Recorder r;
        bool projectBusy = true;
        int retries = 0;
        r.service.projectBusy = [&projectBusy] { return projectBusy; };
        r.service.retryLater = [&retries] { ++retries; };
        r.service.started();
        // While a project is being saved or loaded, the signal only asks for a retry.
        r.service.handle(signal);
        EXPECT_TRUE(r.done.empty()) << signal;
        EXPECT_EQ(retries, 1) << signal;
        r.service.retry(); // still saving: asked again
        EXPECT_TRUE(r.done.empty()) << signal;
        EXPECT_EQ(retries, 2) << signal;
        projectBusy = false;
        r.service.retry();
        const Steps expected = signal == SIGHUP ? Steps{"reload"} : Steps{"ask", "quit"};
        EXPECT_EQ(r.done, expected) << signal;
        // A retry with nothing pending does nothing.
        r.service.retry(); // nothing left
        EXPECT_EQ(r.done.size(), signal == SIGHUP ? 1u : 2u) << signal;
    }
}
