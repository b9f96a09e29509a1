import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {
    AttributeIds,
    DataType,
    StatusCodes,
    BrowseDirection,
    makeBrowsePath,
} from "node-opcua-client";
import {startServer} from "./testServer.mjs";
import {makeClient, sessionOn, subscribe, watch} from "./uaHelpers.mjs";

let server;
before(async () => { server = await startServer(); });
after(async () => { await server.stop(); });

const withSession = (fn, url = server.url, options = {}) => sessionOn(url, fn, options);

test("connects through localhost and 127.0.0.1 with the endpoint URL echoed", async () => {
    for (const host of ["localhost", "127.0.0.1"]) {
        await withSession(async (session) => {
            const dv =
                await session.read({nodeId : "ns=0;i=2255", attributeId : AttributeIds.Value});
            assert.equal(dv.statusCode.value, StatusCodes.Good.value);
            assert.deepEqual(dv.value.value, [
                "http://opcfoundation.org/UA/",
                dv.value.value[1],
                "urn:opckvrn:testserver:items",
            ]);
        }, `opc.tcp://${host}:${server.port}`);
    }
});

test("reads the server status and items of every type", async () => {
    await withSession(async (session) => {
        const status =
            await session.read({nodeId : "ns=0;i=2256", attributeId : AttributeIds.Value});
        assert.equal(status.value.value.state, 0);
        assert.equal(status.value.value.buildInfo.productUri, "urn:opckvrn:testserver");
        const cases = [
            [ "Dev1.Temp", DataType.Double, 21.5 ],
            [ "Dev1.Count", DataType.Int32, 0 ],
            [ "Dev1.Small", DataType.Int16, -3 ],
            [ "Dev1.Single", DataType.Float, 1.5 ],
            [ "Dev1.Flag", DataType.Boolean, false ],
            [ "Dev1.Name", DataType.String, "pump" ],
            [ "Dev1.Byte", DataType.Byte, 7 ],
            [ "PC_Server.CPU%", DataType.Double, 12.5 ],
        ];
        const values = await session.read(cases.map(
            ([ name ]) => ({nodeId : `ns=2;s=${name}`, attributeId : AttributeIds.Value})));
        cases.forEach(([ name, type, expected ], i) => {
            assert.equal(values[i].statusCode.value, StatusCodes.Good.value, name);
            assert.equal(values[i].value.dataType, type, name);
            assert.equal(values[i].value.value, expected, name);
        });
        const when =
            await session.read({nodeId : "ns=2;s=Dev1.When", attributeId : AttributeIds.Value});
        assert.equal(when.value.value.toISOString(), "2024-01-01T00:00:00.000Z");
        const arr =
            await session.read({nodeId : "ns=2;s=Dev1.Arr", attributeId : AttributeIds.Value});
        assert.deepEqual(Array.from(arr.value.value), [ 1, 2, 3 ]);
        const dataType =
            await session.read({nodeId : "ns=2;s=Dev1.Temp", attributeId : AttributeIds.DataType});
        assert.equal(dataType.value.value.toString(), "ns=0;i=11");
        const unknown =
            await session.read({nodeId : "ns=2;s=NoSuch.Item", attributeId : AttributeIds.Value});
        assert.equal(unknown.statusCode.value, StatusCodes.BadNodeIdUnknown.value);
        await server.waitFor((e) => e.ev === "asked" && e.path === "NoSuch" && e.name === "Item");
    });
});

test("browses the item tree with continuation points and translates paths", async () => {
    await withSession(async (session) => {
        const objects = await session.browse("ns=0;i=85");
        const names = objects.references.map((r) => r.browseName.toString());
        for (const n of ["Server", "2:Dev1", "2:Dev2", "2:Solo", "2:PC_Server"]) {
            assert.ok(names.includes(n), `${n} in ${names}`);
        }
        session.requestedMaxReferencesPerNode = 3;
        const first = await session.browse({
            nodeId : "ns=2;s=Dev1",
            browseDirection : BrowseDirection.Forward,
            referenceTypeId : "HierarchicalReferences",
            includeSubtypes : true,
            resultMask : 63,
        });
        assert.equal(first.references.length, 3);
        assert.ok(first.continuationPoint && first.continuationPoint.length > 0);
        const rest = [];
        let cp = first.continuationPoint;
        while (cp && cp.length) {
            const next = await session.browseNext(cp, false);
            rest.push(...next.references);
            cp = next.continuationPoint;
        }
        assert.equal(first.references.length + rest.length, 9);
        session.requestedMaxReferencesPerNode = 0;

        const paths = await session.translateBrowsePath([
            makeBrowsePath("ObjectsFolder", "/2:Dev2/2:Sub/2:Deep"),
            makeBrowsePath("ObjectsFolder", "/2:Dev1/2:Nope"),
        ]);
        assert.equal(paths[0].statusCode.value, StatusCodes.Good.value);
        assert.equal(paths[0].targets[0].targetId.toString(), "ns=2;s=Dev2.Sub.Deep");
        assert.equal(paths[1].statusCode.value, StatusCodes.BadNoMatch.value);
    });
});

test("writes go to the program, which echoes them", async () => {
    await withSession(async (session) => {
        const good = await session.write({
            nodeId : "ns=2;s=Dev1.Count",
            attributeId : AttributeIds.Value,
            value : {value : {dataType : DataType.Int32, value : 1234}},
        });
        assert.equal(good.value, StatusCodes.Good.value);
        const ev = await server.waitFor((e) => e.ev === "write" && e.name === "Dev1.Count");
        assert.equal(ev.value, 1234);
        const after =
            await session.read({nodeId : "ns=2;s=Dev1.Count", attributeId : AttributeIds.Value});
        assert.equal(after.value.value, 1234);

        const cases = [
            [ "Solo", DataType.Int32, 1, StatusCodes.BadNotWritable ],
            [ "Dev1.Small", DataType.Int32, 100000, StatusCodes.BadOutOfRange ],
            [ "Dev1.Small", DataType.String, "x", StatusCodes.BadTypeMismatch ],
        ];
        for (const [name, dataType, value, expected] of cases) {
            const result = await session.write({
                nodeId : `ns=2;s=${name}`,
                attributeId : AttributeIds.Value,
                value : {value : {dataType, value}},
            });
            assert.equal(result.value, expected.value, name);
        }
    });
});

test("subscriptions deliver the initial value and changes; release is notified", async () => {
    await withSession(async (session) => {
        const subscription = await subscribe(session);
        const w = watch(subscription, "ns=2;s=Dev1.Temp");
        await w.next((dv) => dv.value.value === 21.5);
        await server.waitFor((e) => e.ev === "asked" && e.path === "Dev1" && e.name === "Temp");
        await server.command("update Dev1.Temp r8 30.25 192");
        await w.next((dv) => dv.value.value === 30.25);
        await w.item.terminate();
        await server.waitFor((e) => e.ev === "released" && e.name === "Dev1.Temp");
        await subscription.terminate();
    });
});

test("registering nodes counts as interest in the item", async () => {
    await withSession(async (session) => {
        const [registered] = await session.registerNodes([ "ns=2;s=Dev1.Byte" ]);
        assert.equal(registered.toString(), "ns=2;s=Dev1.Byte");
        await server.waitFor((e) => e.ev === "asked" && e.path === "Dev1" && e.name === "Byte");
        await session.unregisterNodes([ registered ]);
        await server.waitFor((e) => e.ev === "released" && e.name === "Dev1.Byte");
    });
});

test("token renewal every 2 s keeps a 10 s read loop working", async () => {
    await withSession(async (session, client) => {
        let renewed = 0;
        client.on("security_token_renewed", () => { renewed += 1; });
        const end = Date.now() + 10000;
        while (Date.now() < end) {
            const dv =
                await session.read({nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
            assert.equal(dv.statusCode.value, StatusCodes.Good.value);
            assert.equal(dv.value.value, 42);
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        // The client renews at three quarters of the lifetime: about every 1.5 s.
        assert.ok(renewed >= 4, `${renewed} renewals`);
    }, server.url, {defaultSecureTokenLifetime : 2000});
});

test("disconnect closes every session; clients may connect again", async () => {
    const client = makeClient();
    await client.connect(server.url);
    const session = await client.createSession();
    const counted = await server.command("clients");
    assert.equal(counted.find((e) => e.ev === "clients").count, 1);
    // A client watching the server state sees Shutdown before its session is closed.
    const w = watch(await subscribe(session), "ns=0;i=2259");
    await w.next(() => true);
    const closed = new Promise((resolve) => client.once("close", resolve));
    await server.command("disconnect");
    await closed;
    assert.deepEqual(w.seen.map((dv) => dv.value.value), [ 0, 4 ]); // Running, then Shutdown
    await client.disconnect();
    await withSession(async (s) => {
        const dv = await s.read({nodeId : "ns=2;s=Solo", attributeId : AttributeIds.Value});
        assert.equal(dv.value.value, 42);
    });
});
