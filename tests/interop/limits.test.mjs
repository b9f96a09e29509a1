// One client must not starve the others: caps on monitored items, held notifications, sessions
// and connections, checked against a test server started with small limits.
import {test} from "node:test";
import assert from "node:assert/strict";
import net from "node:net";
import {mkdtempSync, readFileSync, rmSync, writeFileSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {
    AttributeIds,
    StatusCodes,
    TimestampsToReturn,
    resolveNodeId,
    CreateSessionRequest,
    ReadRequest,
    PublishRequest,
} from "node-opcua-client";
import {startServer} from "./testServer.mjs";
import {makeClient, sessionOn} from "./uaHelpers.mjs";

// Runs fn(server) against a test server started with args, stopped afterwards.
async function withServer(options, fn) {
    const server = await startServer(options);
    try {
        return await fn(server);
    } finally {
        await server.stop();
    }
}

// A subscription made with the raw service: no publish engine, so no Publish is sent.
async function rawSubscription(session) {
    const created = await session.createSubscription({
        requestedPublishingInterval : 100,
        requestedLifetimeCount : 1000,
        requestedMaxKeepAliveCount : 10,
        maxNotificationsPerPublish : 0,
        publishingEnabled : true,
        priority : 1,
    });
    return created.subscriptionId;
}

// Creates count monitored items on nodeId; resolves with the per-item results.
async function monitor(session, subscriptionId, count, nodeId = "ns=2;s=Dev1.Temp", queueSize = 1) {
    const response = await session.createMonitoredItems({
        subscriptionId,
        timestampsToReturn : TimestampsToReturn.Both,
        itemsToCreate : Array.from(
            {length : count},
            (_, i) => ({
                itemToMonitor : {nodeId : resolveNodeId(nodeId), attributeId : AttributeIds.Value},
                monitoringMode : 2, // Reporting
                requestedParameters :
                    {clientHandle : i + 1, samplingInterval : 100, queueSize, discardOldest : true},
            })),
    });
    return response.results;
}

// Rejects when promise has not settled within ms: a fault shows as a failure, not a hang.
function within(promise, ms, what) {
    let timer;
    const deadline = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms);
    });
    return Promise.race([ promise, deadline ]).finally(() => clearTimeout(timer));
}

const codes = (results) => results.map((r) => r.statusCode.name);

// Sends a request on the client's secure channel, outside any session; resolves with the
// response or the service fault.
function transact(client, request) {
    return new Promise(
        (resolve) => client.performMessageTransaction(
            request,
            (err, response) => { resolve(err ? err.response ?? {error : err} : response); }));
}

const resultOf = (response) =>
    response.responseHeader?.serviceResult.name ?? String(response.error);

function createSessionRequest(url) {
    return new CreateSessionRequest({
        clientDescription : {applicationUri : "urn:limits:test", applicationName : {text : "t"}},
        endpointUrl : url,
        sessionName : "never activated",
        clientNonce : Buffer.alloc(32, 1),
        requestedSessionTimeout : 3600000,
        maxResponseMessageSize : 0,
    });
}

test("monitored items are capped per session and per server, and the caps are advertised",
     async () => {
         const args = [
             "--max-monitored-items", "8", "--max-monitored-items-per-session", "5",
             "--max-queue-size", "20"
         ];
         await withServer(
             {args},
             (server) => sessionOn(server.url, async (a) => {
                 const subA = await rawSubscription(a);
                 const first = await monitor(a, subA, 7, "ns=2;s=Dev1.Temp", 1000);
                 assert.deepEqual(
                     codes(first),
                     [...Array(5).fill("Good"), ...Array(2).fill("BadTooManyMonitoredItems") ]);
                 assert.equal(first[0].revisedQueueSize, 20);
                 await sessionOn(server.url, async (b) => {
                     const subB = await rawSubscription(b);
                     // Three left on the server; the second subscription counts for the session.
                     const second = await monitor(b, subB, 2);
                     const third = await monitor(b, await rawSubscription(b), 2);
                     assert.deepEqual(codes([...second, ...third ]),
                                      [ "Good", "Good", "Good", "BadTooManyMonitoredItems" ]);
                 });
                 // The closed session gave its items back; deleted items free their place too.
                 await a.deleteMonitoredItems({
                     subscriptionId : subA,
                     monitoredItemIds : [ first[0].monitoredItemId ],
                 });
                 assert.deepEqual(codes(await monitor(a, subA, 2)),
                                  [ "Good", "BadTooManyMonitoredItems" ]);

                 const capabilities = [
                     [ 24095, 100 ], // MaxSessions
                     [ 24097, 8 ],   // MaxMonitoredItems
                     [ 24104, 5 ],   // MaxMonitoredItemsPerSubscription
                     [ 31916, 20 ],  // MaxMonitoredItemsQueueSize
                     [ 24098, 100 ], // MaxSubscriptionsPerSession
                 ];
                 const read = await a.read(capabilities.map(
                     ([ id ]) => ({nodeId : resolveNodeId(`ns=0;i=${id}`), attributeId : 13})));
                 assert.deepEqual(read.map((dv) => dv.value.value),
                                  capabilities.map(([, value ]) => value));
                 // MaxSubscriptions is there too.
                 const maxSubscriptions =
                     await a.read({nodeId : resolveNodeId("ns=0;i=24096"), attributeId : 13});
                 assert.equal(maxSubscriptions.statusCode.name, "Good");
             }));
     });

test("a session that does not publish holds a bounded number of notifications", async () => {
    const args = [ "--max-held-notifications-per-session", "10" ];
    await withServer(
        {args},
        (server) => sessionOn(server.url, async (session) => {
            const subscriptionId = await rawSubscription(session);
            const [item] = await monitor(session, subscriptionId, 1, "ns=2;s=Dev1.Count", 50);
            assert.equal(item.statusCode.name, "Good");
            for (let v = 1; v <= 30; ++v) {
                await server.command(`update Dev1.Count i4 ${v} 192`);
            }
            const response =
                await new Promise((resolve, reject) => session.publish(
                                      new PublishRequest({subscriptionAcknowledgements : []}),
                                      (err, r) => err ? reject(err) : resolve(r)));
            const values =
                response.notificationMessage.notificationData[0].monitoredItems.map((n) => n.value);
            // The newest ten, the oldest of them flagged: older ones were dropped.
            assert.deepEqual(values.map((dv) => dv.value.value),
                             Array.from({length : 10}, (_, i) => 21 + i));
            assert.ok(values[0].statusCode.hasOverflowBit);
            assert.ok(!values[9].statusCode.hasOverflowBit);
        }));
});

test("sessions never activated neither last nor crowd out other clients", async () => {
    const args = [
        "--max-sessions", "4", "--max-sessions-per-channel", "3", "--activation-timeout-ms", "3000"
    ];
    await withServer({args}, async (server) => {
        const hog = makeClient();
        await hog.connect(server.url);
        try {
            const created = [];
            for (let i = 0; i < 5; ++i) {
                created.push(await transact(hog, createSessionRequest(server.url)));
            }
            assert.deepEqual(
                created.map(resultOf),
                [ "Good", "Good", "Good", "BadTooManySessions", "BadTooManySessions" ]);
            // Reads on a session nobody activated answer "not activated" for now.
            const token = created[2].authenticationToken;
            const readOn = () => transact(
                hog, new ReadRequest({
                    requestHeader : {authenticationToken : token},
                    nodesToRead : [
                        {nodeId : resolveNodeId("ns=2;s=Solo"), attributeId : AttributeIds.Value}
                    ],
                }));
            assert.equal(resultOf(await readOn()), "BadSessionNotActivated");
            // Another channel takes the last place; a real client still gets in, in place of
            // the oldest session nobody activated.
            const other = makeClient();
            await other.connect(server.url);
            try {
                assert.equal(resultOf(await transact(other, createSessionRequest(server.url))),
                             "Good");
            } finally {
                await other.disconnect();
            }
            await sessionOn(server.url, async (session) => {
                const dv =
                    await session.read({nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
                assert.equal(dv.value.value, 42);
            });
            // A session nobody activates is gone after the activation time-out although it
            // asked for an hour.
            let result;
            for (let i = 0; i < 100; ++i) {
                result = resultOf(await readOn());
                if (result !== "BadSessionNotActivated") {
                    break;
                }
                await new Promise((resolve) => setTimeout(resolve, 100));
            }
            assert.equal(result, "BadSessionIdInvalid");
        } finally {
            await hog.disconnect();
        }
    });
});

test("a channel that never activates a session is closed", async () => {
    await withServer({args : [ "--channel-idle-ms", "2000" ]}, async (server) => {
        await sessionOn(server.url, async (session) => {
            const idle = makeClient();
            const lost = new Promise((resolve) => {
                idle.once("connection_lost", resolve);
                idle.once("close", resolve);
            });
            await idle.connect(server.url);
            await within(lost, 15000, "idle channel closed");
            await idle.disconnect();
            // The client with a session keeps its channel.
            const dv =
                await session.read({nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
            assert.equal(dv.value.value, 42);
        });
    });
});

// Opens a raw TCP connection, from the loopback address `from`; resolves once connected.
function rawSocket(port, from = "127.0.0.1") {
    return new Promise((resolve, reject) => {
        const socket =
            net.connect({port, host : "127.0.0.1", localAddress : from}, () => resolve(socket));
        socket.on("error", reject);
    });
}

// A UA-TCP Hello; the server answers with an Acknowledge once it has accepted the connection.
function hello(url) {
    const urlBytes = Buffer.from(url);
    const b = Buffer.alloc(32 + urlBytes.length);
    b.write("HELF", 0, "latin1");
    b.writeUInt32LE(b.length, 4);
    b.writeUInt32LE(0, 8);
    b.writeUInt32LE(65536, 12);
    b.writeUInt32LE(65536, 16);
    b.writeUInt32LE(0, 20);
    b.writeUInt32LE(0, 24);
    b.writeInt32LE(urlBytes.length, 28);
    urlBytes.copy(b, 32);
    return b;
}

function acknowledged(socket) {
    return new Promise((resolve) =>
                           socket.once("data", (d) => resolve(d.toString("latin1", 0, 3))));
}

test("connections above the cap wait until one closes", async () => {
    await withServer({args : [ "--max-connections", "3" ]}, async (server) => {
        const sockets = [];
        for (let i = 0; i < 3; ++i) {
            const s = await rawSocket(server.port);
            s.write(hello(server.url));
            assert.equal(await acknowledged(s), "ACK");
            sockets.push(s);
        }
        const late = await rawSocket(server.port);
        let answered = false;
        const lateAck = acknowledged(late).then((t) => {
            answered = true;
            return t;
        });
        late.write(hello(server.url));
        // Two turns of the server's event loop: an accepted connection would have its answer.
        await server.command("ping");
        await server.command("ping");
        assert.equal(answered, false);
        sockets.shift().destroy();
        assert.equal(await within(lateAck, 15000, "waiting connection accepted"), "ACK");
        for (const s of [...sockets, late]) {
            s.destroy();
        }
    });
});

// What the server does with a Hello: "ACK" once it answers, "closed" when it closes instead.
function helloOutcome(socket, url) {
    const outcome = new Promise((resolve) => {
        socket.once("data", (d) => resolve(d.toString("latin1", 0, 3)));
        socket.once("close", () => resolve("closed"));
    });
    socket.write(hello(url));
    return outcome;
}

test("one address cannot take every connection: another address still gets a session",
     async () => {
         const cases = [
             {what : "the cap per address", args : [ "--max-connections-per-peer", "4" ], held : 4},
             {what : "the places kept for other addresses", args : [], held : 9},
         ];
         for (const c of cases) {
             await withServer({args : [ "--max-connections", "10", ...c.args ]}, async (server) => {
                 const sockets = [];
                 const outcomes = [];
                 for (let i = 0; i < 10; ++i) {
                     const s = await rawSocket(server.port, "127.0.0.2");
                     sockets.push(s);
                     outcomes.push(await helloOutcome(s, server.url));
                 }
                 assert.equal(outcomes.filter((o) => o === "ACK").length, c.held, c.what);
                 assert.equal(outcomes.filter((o) => o === "closed").length, 10 - c.held, c.what);
                 await sessionOn(server.url, async (session) => {
                     const dv = await session.read(
                         {nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
                     assert.equal(dv.value.value, 42);
                 });
                 for (const s of sockets) {
                     s.destroy();
                 }
             });
         }
     });

// CPU time (user + system, clock ticks) the process has used so far.
function cpuTicks(pid) {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]);
}

// Out of descriptors the sanitizer build cannot check dynamic types (the check needs a pipe);
// those checks are off for the server that runs out on purpose.
// The file lives in a folder of its own: a fixed name in the shared temporary folder may belong
// to another user who ran the tests before.
function withoutTypeChecks() {
    const dir = mkdtempSync(join(tmpdir(), "opckvrn-limits-"));
    process.on("exit", () => rmSync(dir, {recursive : true, force : true}));
    const file = join(dir, "ubsan.supp");
    writeFileSync(file, "vptr:*\n");
    const options = process.env.UBSAN_OPTIONS;
    return {UBSAN_OPTIONS : (options ? options + ":" : "") + `suppressions=${file}`};
}

const descriptorCases = [
    // The connection limit is lowered to fit the descriptors: the server stops accepting.
    {name : "the connection budget", args : []},
    // Nothing kept back: accepting fails for want of descriptors.
    {name : "accept failures", args : [ "--reserved-descriptors", "0" ], env : withoutTypeChecks},
];

for (const c of descriptorCases) {
    test(`at the descriptor limit (${c.name}) the server neither spins nor stays deaf`,
         async () => {
             const options = {
                 wrapper : [ "prlimit", "--nofile=64:64", "--" ],
                 args : [ "--max-connections", "1000", ...c.args ],
                 env : c.env ? c.env() : {},
             };
             await withServer(options, async (server) => {
                 // More connections than the server has descriptors for; those it does not
                 // accept wait in the listen backlog. Each from an address of its own, so no
                 // cap per address closes them first.
                 const sockets = [];
                 for (let i = 0; i < 70; ++i) {
                     sockets.push(await rawSocket(server.port, `127.0.1.${i + 1}`));
                 }
                 // Measurement window, not synchronisation: the server has nothing to do in it.
                 const windowMs = 2000;
                 const ticksPerSecond = 100;
                 const before = cpuTicks(server.pid);
                 await new Promise((resolve) => setTimeout(resolve, windowMs));
                 const used = (cpuTicks(server.pid) - before) / ticksPerSecond;
                 // An idle server uses next to nothing; one that spins gets a core's worth, or
                 // on a busy machine at least its fair share of one.
                 assert.ok(used < 0.2 * windowMs / 1000,
                           `server used ${used} s of CPU in ${windowMs} ms`);
                 // Peers leave: the server takes new clients again.
                 for (const s of sockets.splice(0, 60)) {
                     s.destroy();
                 }
                 await sessionOn(server.url, async (session) => {
                     const dv = await session.read(
                         {nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
                     assert.equal(dv.value.value, 42);
                 });
                 for (const s of sockets) {
                     s.destroy();
                 }
             });
         });
}
