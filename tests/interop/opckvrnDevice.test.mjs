// The real opckvrn --headless polling kvrnsim, seen from node-opcua: device values reach
// subscribed clients, client writes reach the device, and a project reload keeps subscriptions.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {
    OPCUAClient,
    AttributeIds,
    DataType,
    StatusCodes,
} from "node-opcua-client";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";
import {subscribe, watch} from "./uaHelpers.mjs";

const tags = [
    {name : "Demo.CNT1", type : 2}, {name : "Demo.SETP1", type : 4},
    {name : "Demo.COUNTS", type : 30, elements : 3},
    {name : "Demo.PRESS1", type : 13}, // the device answers it with an error status
];

let device;
let server;
let client;
let session;
before(async () => {
    device = await startKvrnsim([ "--tick-ms", "200", "--fail-vars", "PRESS1" ]);
    server = await startOpckvrn(tags, device.address);
    client = OPCUAClient.create({endpointMustExist : true, connectionStrategy : {maxRetry : 0}});
    await client.connect(server.url);
    session = await client.createSession();
});
after(async () => {
    await session.close();
    await client.disconnect();
    await server.stop();
    await device.stop();
});

const good = (dv) => dv.statusCode.value === StatusCodes.Good.value;

test("a subscribed device item follows the device", async () => {
    const subscription = await subscribe(session);
    const w = watch(subscription, "ns=2;s=Demo.CNT1");
    const first = await w.next(good);
    assert.equal(first.value.dataType, DataType.Int16);
    await w.next((dv) => good(dv) && dv.value.value !== first.value.value);
    await subscription.terminate();
});

test("client writes reach the device", async () => {
    const results = await session.write([
        {
            nodeId : "ns=2;s=Demo.SETP1",
            attributeId : AttributeIds.Value,
            value : {value : {dataType : DataType.Float, value : 42.5}},
        },
        {
            nodeId : "ns=2;s=Demo.COUNTS",
            attributeId : AttributeIds.Value,
            value : {value : {dataType : DataType.Int16, arrayType : 1, value : [ 7, -8, 9 ]}},
        },
    ]);
    assert.deepEqual(results.map((s) => s.name), [ "Good", "Good" ]);
    // The write queue goes out with the next write pass; ask the device until it has both.
    for (;;) {
        const setpoint = await device.readVariable("SETP1");
        const counts = await device.readArray("COUNTS", 6);
        if (setpoint.value === "42.5" && counts.length === 6 && counts.readInt16LE(0) === 7 &&
            counts.readInt16LE(2) === -8 && counts.readInt16LE(4) === 9) {
            break;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    // And the server reads them back from the device.
    for (;;) {
        const dv =
            await session.read({nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.Value});
        if (good(dv) && dv.value.value === 42.5) {
            break;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
});

test("a variable the device fails turns bad while the others stay good", async () => {
    for (;;) {
        const [failed, fine] = await session.read([
            {nodeId : "ns=2;s=Demo.PRESS1", attributeId : AttributeIds.Value},
            {nodeId : "ns=2;s=Demo.CNT1", attributeId : AttributeIds.Value},
        ]);
        if (failed.statusCode.value === StatusCodes.Bad.value) {
            assert.equal(failed.value.dataType, DataType.Float); // the value travels with it
            assert.equal(fine.statusCode.value, StatusCodes.Good.value);
            break;
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
});

test("a subscribed client keeps receiving values across a project reload", async () => {
    const subscription = await subscribe(session);
    const w = watch(subscription, "ns=2;s=Demo.CNT1");
    await w.next(good);
    // The new project adds an item and drops another.
    const reloaded = [ tags[0], {name : "Demo.TEMP1", type : 4} ];
    const line = await server.reload(reloaded);
    assert.match(line, /loaded, 4 tags$/); // and the two system items
    const from = w.seen.length;
    const after = await w.next(good, from);
    await w.next((dv) => good(dv) && dv.value.value !== after.value.value, from);
    const [temp, gone] = await session.read([
        {nodeId : "ns=2;s=Demo.TEMP1", attributeId : AttributeIds.Value},
        {nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.Value},
    ]);
    assert.equal(temp.value.dataType, DataType.Float);
    assert.equal(gone.statusCode.value, StatusCodes.BadNodeIdUnknown.value);
    await subscription.terminate();
});
