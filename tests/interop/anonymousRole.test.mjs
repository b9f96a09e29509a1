// The real opckvrn with AnonymousRole=readonly (what the Debian package's first settings set),
// seen from a node-opcua client without certificate or password: it reads and subscribes, but
// its writes are refused and never reach the device.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {appendFileSync} from "node:fs";
import {join} from "node:path";
import {OPCUAClient, AttributeIds, DataType} from "node-opcua-client";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";

const tags = [ {name : "Demo.CNT1", type : 2}, {name : "Demo.SETP1", type : 4} ];

let device;
let server;
let client;
let session;
before(async () => {
    device = await startKvrnsim([ "--log-requests" ]);
    server = await startOpckvrn(tags, device.address, {
        prepare(app) {
            appendFileSync(join(app, "OPCTKVRN.ini"),
                           "[OPC UA Security]\r\nAnonymousRole=readonly\r\n");
        },
    });
    client = OPCUAClient.create({endpointMustExist : false, connectionStrategy : {maxRetry : 0}});
    await client.connect(server.url);
    session = await client.createSession();
});
after(async () => {
    await session?.close();
    await client?.disconnect();
    await server?.stop();
    await device?.stop();
});

test("an anonymous session reads but its write is refused", async () => {
    const level = await session.read(
        {nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.UserAccessLevel});
    assert.equal(level.statusCode.name, "Good");
    assert.equal(level.value.value & 2, 0);
    const status = await session.write({
        nodeId : "ns=2;s=Demo.SETP1",
        attributeId : AttributeIds.Value,
        value : {value : {dataType : DataType.Float, value : 913.25}},
    });
    assert.equal(status.name, "BadUserAccessDenied");
    const setpoint = await device.readVariable("SETP1");
    assert.notEqual(setpoint.value, "913.25");
});
