import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {
    OPCUAClient,
    AttributeIds,
    StatusCodes,
    TimestampsToReturn,
    resolveNodeId,
    DataChangeFilter,
    DataChangeTrigger,
    DeadbandType,
} from "node-opcua-client";
import {startServer} from "./testServer.mjs";
import {subscribe as subscribeWith, watch} from "./uaHelpers.mjs";

let server;
let client;
let session;
before(async () => {
    server = await startServer();
    client = OPCUAClient.create({
        endpointMustExist : true,
        connectionStrategy : {maxRetry : 10, initialDelay : 100, maxDelay : 500},
    });
    await client.connect(server.url);
    session = await client.createSession();
});
after(async () => {
    await session.close();
    await client.disconnect();
    await server.stop();
});

const subscribe = (options = {}) => subscribeWith(
    session, {requestedLifetimeCount : 60, requestedMaxKeepAliveCount : 3, ...options});

test("keep-alives arrive while nothing changes", async () => {
    const subscription = await subscribe();
    let keepAlives = 0;
    await new Promise((resolve) => subscription.on("keepalive", () => {
        if (++keepAlives === 2)
            resolve();
    }));
    await subscription.terminate();
});

test("qualities map to status codes and the value travels with a bad status", async () => {
    const subscription = await subscribe();
    const w = watch(subscription, "ns=2;s=Dev1.Single");
    await w.next((dv) => dv.value.value === 1.5);
    const cases = [
        [ 20, StatusCodes.BadOutOfService ], [ 8, StatusCodes.BadNotConnected ],
        [ 64, StatusCodes.Uncertain ], [ 0, StatusCodes.Bad ], [ 192, StatusCodes.Good ]
    ];
    let v = 2;
    for (const [quality, expected] of cases) {
        await server.command(`update Dev1.Single r4 ${v} ${quality}`);
        const dv = await w.next((d) => d.value.value === v);
        assert.equal(dv.statusCode.value, expected.value, `quality ${quality}`);
        const read =
            await session.read({nodeId : "ns=2;s=Dev1.Single", attributeId : AttributeIds.Value});
        assert.equal(read.statusCode.value, expected.value);
        assert.equal(read.value.value, v);
        v += 1;
    }
    await subscription.terminate();
});

test("monitored items survive the removal and re-creation of their item", async () => {
    const subscription = await subscribe();
    const w = watch(subscription, "ns=2;s=Dev1.Count");
    await w.next(() => true);
    await server.command("remove Dev1.Count");
    await w.next((dv) => dv.statusCode.value === StatusCodes.BadNodeIdUnknown.value);
    const before = server.events.length;
    await server.command("create Dev1.Count i4 77 192 1");
    await w.next((dv) => dv.value.value === 77 && dv.statusCode.value === StatusCodes.Good.value);
    await server.waitFor((e) => e.ev === "asked" && e.path === "Dev1" && e.name === "Count",
                         before);
    await w.item.terminate();
    await server.waitFor((e) => e.ev === "released" && e.name === "Dev1.Count");
    await subscription.terminate();
});

test("absolute deadband filters small changes", async () => {
    const subscription = await subscribe();
    const w = watch(subscription, "ns=2;s=Dev1.Temp", {
        filter : new DataChangeFilter({
            deadbandType : DeadbandType.Absolute,
            deadbandValue : 5,
            trigger : DataChangeTrigger.StatusValue
        }),
    });
    await w.next(() => true);
    await server.command("update Dev1.Temp r8 100 192");
    await w.next((dv) => dv.value.value === 100);
    await server.command("update Dev1.Temp r8 101 192");
    await server.command("update Dev1.Temp r8 110 192");
    await w.next((dv) => dv.value.value === 110);
    assert.ok(!w.seen.some((dv) => dv.value.value === 101));
    await subscription.terminate();
});

test("the server status can be monitored", async () => {
    const subscription = await subscribe();
    const w = watch(subscription, "ns=0;i=2258");
    const first = await w.next(() => true);
    await w.next((dv) => dv.value.value.getTime() > first.value.value.getTime());
    await subscription.terminate();
});

test("a client that stops publishing loses its subscription and releases its items", async () => {
    // Raw services: no publish engine, so no Publish request ever reaches the server.
    const created = await session.createSubscription({
        requestedPublishingInterval : 100,
        requestedLifetimeCount : 6,
        requestedMaxKeepAliveCount : 2,
        maxNotificationsPerPublish : 0,
        publishingEnabled : true,
        priority : 1,
    });
    const subscriptionId = created.subscriptionId;
    const monitored = await session.createMonitoredItems({
        subscriptionId,
        timestampsToReturn : TimestampsToReturn.Both,
        itemsToCreate : [ {
            itemToMonitor :
                {nodeId : resolveNodeId("ns=2;s=Dev1.Byte"), attributeId : AttributeIds.Value},
            monitoringMode : 2, // Reporting
            requestedParameters :
                {clientHandle : 1, samplingInterval : 100, queueSize : 1, discardOldest : true},
        } ],
    });
    assert.equal(monitored.results[0].statusCode.value, StatusCodes.Good.value);
    await server.waitFor((e) => e.ev === "asked" && e.name === "Byte");
    // The lifetime runs out and the server drops the subscription by itself.
    await server.waitFor((e) => e.ev === "released" && e.name === "Dev1.Byte");
    const deleted = await session.deleteSubscriptions({subscriptionIds : [ subscriptionId ]});
    assert.equal(deleted.results[0].value, StatusCodes.BadSubscriptionIdInvalid.value);
});

test("a subscription goes on after the server drops every socket", async () => {
    const lost = new Promise((resolve) => client.once("connection_lost", resolve));
    const back = new Promise((resolve) => client.once("connection_reestablished", resolve));
    const subscription = await subscribe();
    const w = watch(subscription, "ns=2;s=Dev1.Small");
    await w.next(() => true);
    const sessionId = session.sessionId.toString();
    const subscriptionId = subscription.subscriptionId;
    await server.command("drop");
    await lost;
    await back;
    // The same session and subscription, not new ones made by the client's repair logic.
    assert.equal(session.sessionId.toString(), sessionId);
    assert.equal(subscription.subscriptionId, subscriptionId);
    await server.command("update Dev1.Small i2 1234 192");
    await w.next((dv) => dv.value.value === 1234);
    // Reads use the same session, activated again on the new channel.
    const dv = await session.read({nodeId : "ns=2;s=Dev1.Small", attributeId : AttributeIds.Value});
    assert.equal(dv.value.value, 1234);
    await subscription.terminate();
});
