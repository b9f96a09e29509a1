// opckvrn with 8000 items: one Read and one CreateMonitoredItems for all of them, answered
// in messages of many chunks.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {execFileSync} from "node:child_process";
import {mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {
    OPCUAClient,
    AttributeIds,
    StatusCodes,
    TimestampsToReturn,
    ClientSubscription,
    ClientMonitoredItemGroup,
} from "node-opcua-client";
import {startOpckvrn} from "./opckvrnProcess.mjs";

const kTags = 7998; // plus the two system items
let server;
let names;

before(async () => {
    const dir = mkdtempSync(join(tmpdir(), "opckvrn-project-"));
    const file = join(dir, "p.cnf");
    execFileSync(
        "python3",
        [ new URL("../../bench/make_project.py", import.meta.url).pathname, file, String(kTags) ]);
    const text = readFileSync(file, "latin1");
    rmSync(dir, {recursive : true, force : true});
    names = [...text.matchAll(/^Nome\d+=(.*)\r$/gm) ].map((m) => m[1]);
    names.push("PC_Server.Computer, Utente", "PC_Server.CPU%");
    assert.equal(names.length, 8000);
    server = await startOpckvrn(text);
});
after(async () => { await server.stop(); });

test("8000 items in one Read and one CreateMonitoredItems", async () => {
    const client =
        OPCUAClient.create({endpointMustExist : true, connectionStrategy : {maxRetry : 0}});
    await client.connect(server.url);
    const session = await client.createSession();
    try {
        const values = await session.read(
            names.map((n) => ({nodeId : `ns=2;s=${n}`, attributeId : AttributeIds.Value})));
        assert.equal(values.length, 8000);
        for (const [i, dv] of values.entries()) {
            assert.notEqual(dv.statusCode.value, StatusCodes.BadNodeIdUnknown.value, names[i]);
        }

        const subscription = ClientSubscription.create(session, {
            requestedPublishingInterval : 100,
            requestedLifetimeCount : 1000,
            requestedMaxKeepAliveCount : 10,
            maxNotificationsPerPublish : 0,
            publishingEnabled : true,
        });
        const seen = new Set();
        let resolveAll;
        const all = new Promise((resolve) => { resolveAll = resolve; });
        const group = ClientMonitoredItemGroup.create(
            subscription,
            names.map((n) => ({nodeId : `ns=2;s=${n}`, attributeId : AttributeIds.Value})),
            {samplingInterval : 100, queueSize : 1, discardOldest : true}, TimestampsToReturn.Both);
        group.on("changed", (item) => {
            seen.add(item.itemToMonitor.nodeId.toString());
            if (seen.size === 8000) {
                resolveAll();
            }
        });
        await all;
        await subscription.terminate();
    } finally {
        await session.close();
        await client.disconnect();
    }
});
