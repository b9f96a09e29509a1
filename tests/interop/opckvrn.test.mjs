// The real opckvrn --headless against node-opcua: the program's items as OPC UA Variables.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {
    AttributeIds,
    DataType,
    StatusCodes,
    BrowseDirection,
    makeBrowsePath,
} from "node-opcua-client";
import {startOpckvrn} from "./opckvrnProcess.mjs";
import {makeClient, sessionOn, subscribe, watch} from "./uaHelpers.mjs";

// Type code, OPC UA DataType and whether the value is an array.
const kinds = [
    {name : "Dev.I2", type : 2, dataType : DataType.Int16},
    {name : "Dev.I4", type : 3, dataType : DataType.Int32},
    {name : "Dev.R4", type : 4, dataType : DataType.Float},
    {name : "Dev.R8", type : 5, dataType : DataType.Double},
    {name : "Dev.Moneta", type : 6, dataType : DataType.Double},
    {name : "Dev.Data", type : 7, dataType : DataType.DateTime},
    {name : "Dev.Testo", type : 8, dataType : DataType.String},
    {name : "Dev.Errore", type : 10, dataType : DataType.Int32},
    {name : "Dev.Bool", type : 11, dataType : DataType.Boolean},
    {name : "Dev.Isa", type : 13, dataType : DataType.Float},
    {name : "Dev.Byte", type : 15, dataType : DataType.Byte},
    {name : "Dev.AI", type : 30, elements : 4, dataType : DataType.Int16, array : true},
    {name : "Dev.AL", type : 31, elements : 3, dataType : DataType.Int32, array : true},
    {name : "Dev.AF", type : 32, elements : 2, dataType : DataType.Float, array : true},
    {name : "Dev.Sola", type : 3, access : 0, dataType : DataType.Int32},
];

let server;
before(async () => { server = await startOpckvrn(kinds); });
after(async () => { await server.stop(); });

const withSession = (fn) => sessionOn(server.url, fn);

test("identifies itself as the product", async () => {
    await withSession(async (session) => {
        const ns = await session.read({nodeId : "ns=0;i=2255", attributeId : AttributeIds.Value});
        assert.equal(ns.value.value[2], "urn:Tarvik.OPCServerKVRN:items");
        assert.match(ns.value.value[1], /^urn:.*:Tarvik\.OPCServerKVRN$/);
        const status =
            await session.read({nodeId : "ns=0;i=2256", attributeId : AttributeIds.Value});
        assert.equal(status.value.value.buildInfo.manufacturerName, "Tarvik s.r.l.");
        assert.equal(status.value.value.buildInfo.productUri, "urn:Tarvik.OPCServerKVRN");
    });
});

test("browses Objects, the device folder page by page, and translates a path", async () => {
    await withSession(async (session) => {
        const objects = await session.browse("ns=0;i=85");
        const names = objects.references.map((r) => r.browseName.toString());
        for (const n of ["Server", "2:Dev", "2:PC_Server"]) {
            assert.ok(names.includes(n), `${n} in ${names}`);
        }
        session.requestedMaxReferencesPerNode = 4;
        const first = await session.browse({
            nodeId : "ns=2;s=Dev",
            browseDirection : BrowseDirection.Forward,
            referenceTypeId : "HierarchicalReferences",
            includeSubtypes : true,
            resultMask : 63,
        });
        assert.equal(first.references.length, 4);
        const all = [...first.references ];
        let cp = first.continuationPoint;
        while (cp && cp.length) {
            const next = await session.browseNext(cp, false);
            all.push(...next.references);
            cp = next.continuationPoint;
        }
        session.requestedMaxReferencesPerNode = 0;
        // The variables, and the folder of the device's status items.
        assert.deepEqual(all.map((r) => r.nodeId.toString()).sort(),
                         [...kinds.map((k) => `ns=2;s=${k.name}`), "ns=2;s=Dev.\u2699" ].sort());

        const paths = await session.translateBrowsePath([
            makeBrowsePath("RootFolder", "/Objects/2:Dev/2:I4"),
            makeBrowsePath("ObjectsFolder", "/2:Dev/2:Nessuna"),
        ]);
        assert.equal(paths[0].statusCode.value, StatusCodes.Good.value);
        assert.equal(paths[0].targets[0].targetId.toString(), "ns=2;s=Dev.I4");
        assert.equal(paths[1].statusCode.value, StatusCodes.BadNoMatch.value);
    });
});

test("reads every type with its DataType, and the system items", async () => {
    await withSession(async (session) => {
        const nodes = kinds.map((k) => `ns=2;s=${k.name}`);
        const values =
            await session.read(nodes.map((nodeId) => ({nodeId, attributeId : AttributeIds.Value})));
        const dataTypes = await session.read(
            nodes.map((nodeId) => ({nodeId, attributeId : AttributeIds.DataType})));
        kinds.forEach((k, i) => {
            const dv = values[i];
            // No device answers: the initial value with uncertain quality.
            assert.equal(dv.statusCode.value, StatusCodes.Uncertain.value, k.name);
            assert.equal(dv.value.dataType, k.dataType, k.name);
            assert.equal(dataTypes[i].value.value.value, k.dataType, k.name);
            if (k.array) {
                assert.ok(dv.value.value.length >= k.elements, k.name);
            }
        });
        const [user, cpu] = await session.read([
            {nodeId : "ns=2;s=PC_Server.Computer, Utente", attributeId : AttributeIds.Value},
            {nodeId : "ns=2;s=PC_Server.CPU%", attributeId : AttributeIds.Value},
        ]);
        assert.equal(user.statusCode.value, StatusCodes.Good.value);
        assert.equal(user.value.dataType, DataType.String);
        assert.match(user.value.value, /Nome Computer/);
        assert.equal(cpu.statusCode.value, StatusCodes.Good.value);
        assert.equal(cpu.value.dataType, DataType.Int32);
    });
});

test("writes: accepted, read-only, wrong type", async () => {
    await withSession(async (session) => {
        const results = await session.write([
            {
                nodeId : "ns=2;s=Dev.I4",
                attributeId : AttributeIds.Value,
                value : {value : {dataType : DataType.Int32, value : 1234}},
            },
            {
                nodeId : "ns=2;s=Dev.Sola",
                attributeId : AttributeIds.Value,
                value : {value : {dataType : DataType.Int32, value : 1}},
            },
            {
                nodeId : "ns=2;s=Dev.I4",
                attributeId : AttributeIds.Value,
                value : {value : {dataType : DataType.String, value : "abc"}},
            },
            {
                nodeId : "ns=2;s=Dev.AI",
                attributeId : AttributeIds.Value,
                value :
                    {value : {dataType : DataType.Int16, arrayType : 1, value : [ 1, 2, 3, 4 ]}},
            },
        ]);
        assert.deepEqual(results.map((s) => s.name),
                         [ "Good", "BadNotWritable", "BadTypeMismatch", "Good" ]);
    });
});

test("a subscription receives the item's value", async () => {
    await withSession(async (session) => {
        const subscription = await subscribe(session);
        const dv = await watch(subscription, "ns=2;s=Dev.R8").next(() => true);
        assert.equal(dv.value.dataType, DataType.Double);
        assert.ok(dv.sourceTimestamp instanceof Date);
        await subscription.terminate();
    });
});

// Last: the process ends.
test("SIGTERM asks a connected client to leave and the process ends", async () => {
    const client = makeClient();
    await client.connect(server.url);
    const session = await client.createSession();
    const closed = new Promise((resolve) => {
        client.once("close", resolve);
        client.once("connection_lost", resolve);
    });
    process.kill(server.pid, "SIGTERM");
    await closed;
    const e = await server.exited;
    assert.deepEqual(e, {code : 0, signal : null});
    await client.disconnect();
    void session;
});
