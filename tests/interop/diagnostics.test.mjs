import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {AttributeIds, ReadRequest, StatusCodes} from "node-opcua-client";
import {startServer} from "./testServer.mjs";
import {makeClient, sessionOn, subscribe} from "./uaHelpers.mjs";

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.stop(); });

// Server.ServerDiagnostics.ServerDiagnosticsSummary and its variables.
const kSummary = "ns=0;i=2275";
const kFields = {
    serverViewCount : 2276,
    currentSessionCount : 2277,
    cumulatedSessionCount : 2278,
    securityRejectedSessionCount : 2279,
    rejectedSessionCount : 3705,
    sessionTimeoutCount : 2281,
    sessionAbortCount : 2282,
    currentSubscriptionCount : 2285,
    cumulatedSubscriptionCount : 2286,
    publishingIntervalCount : 2284,
    securityRejectedRequestsCount : 2287,
    rejectedRequestsCount : 2288,
};

// The summary as its variables give it; the structure value must say the same.
async function readSummary(session) {
    const names = Object.keys(kFields);
    const values = await session.read([
        {nodeId : kSummary, attributeId : AttributeIds.Value},
        ...names.map((n) => ({nodeId : `ns=0;i=${kFields[n]}`, attributeId : AttributeIds.Value})),
    ]);
    const summary = {};
    names.forEach((n, i) => {
        assert.equal(values[i + 1].statusCode.value, StatusCodes.Good.value, n);
        summary[n] = values[i + 1].value.value;
    });
    const whole = values[0].value.value;
    for (const n of names) {
        assert.equal(whole[n], summary[n], `${n} in the structure`);
    }
    return summary;
}

// Reads the summary until check(summary) holds; a bounded number of reads.
async function summaryWhen(session, check) {
    let last;
    for (let i = 0; i < 100; ++i) {
        last = await readSummary(session);
        if (check(last)) {
            return last;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`summary never reached the expected state: ${JSON.stringify(last)}`);
}

test("the diagnostics summary counts sessions, subscriptions and refusals", async () => {
    await sessionOn(server.url, async (observer) => {
        const flag =
            await observer.read({nodeId : "ns=0;i=2294", attributeId : AttributeIds.Value});
        assert.equal(flag.value.value, true);
        const start = await readSummary(observer);
        assert.ok(start.currentSessionCount >= 1);
        assert.equal(start.serverViewCount, 0);

        // A second session with a subscription.
        await sessionOn(server.url, async (session) => {
            await subscribe(session, {requestedPublishingInterval : 250});
            const during = await readSummary(observer);
            assert.equal(during.currentSessionCount, start.currentSessionCount + 1);
            assert.equal(during.cumulatedSessionCount, start.cumulatedSessionCount + 1);
            assert.equal(during.currentSubscriptionCount, start.currentSubscriptionCount + 1);
            assert.equal(during.cumulatedSubscriptionCount, start.cumulatedSubscriptionCount + 1);
            assert.ok(during.publishingIntervalCount >= 1);
        });
        const closed = await readSummary(observer);
        assert.equal(closed.currentSessionCount, start.currentSessionCount);
        assert.equal(closed.currentSubscriptionCount, start.currentSubscriptionCount);
        assert.equal(closed.cumulatedSubscriptionCount, start.cumulatedSubscriptionCount + 1);
        assert.equal(closed.sessionTimeoutCount, start.sessionTimeoutCount);

        // A refused request (nothing to read) is counted.
        await assert.rejects(
            new Promise((resolve, reject) => observer.performMessageTransaction(
                            new ReadRequest({nodesToRead : []}),
                            (err, response) => err ? reject(err) : resolve(response))));
        const refused = await readSummary(observer);
        assert.ok(refused.rejectedRequestsCount > closed.rejectedRequestsCount);

        // A session whose client goes quiet times out on the server.
        const quiet = makeClient({requestedSessionTimeout : 1000, keepSessionAlive : false});
        await quiet.connect(server.url);
        try {
            await quiet.createSession();
            const timedOut = await summaryWhen(observer, (s) => s.sessionTimeoutCount ===
                                                                refused.sessionTimeoutCount + 1);
            assert.equal(timedOut.currentSessionCount, start.currentSessionCount);
            assert.equal(timedOut.cumulatedSessionCount, start.cumulatedSessionCount + 2);
            assert.equal(timedOut.rejectedSessionCount, start.rejectedSessionCount);
        } finally {
            await quiet.disconnect().catch(() => {});
        }
    });
});
