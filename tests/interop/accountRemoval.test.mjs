// The real opckvrn and a node-opcua session logged in as a user: removing the account from the
// command line ends the session at its next request. A server of its own: the client keeps
// trying to log in again, and those failures pause logins from the address.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import {readFileSync} from "node:fs";
import {join} from "node:path";
import {
    OPCUAClient,
    AttributeIds,
    MessageSecurityMode,
    SecurityPolicy,
    UserTokenType,
} from "node-opcua-client";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";

const tags = [ {name : "Demo.CNT1", type : 2} ];
const gone = {
    type : UserTokenType.UserName,
    userName : "gone",
    password : "gone-secret"
};

let device;
let server;
before(async () => {
    device = await startKvrnsim();
    server = await startOpckvrn(tags, device.address, {
        prepare(app) {
            const r = spawnSync(process.env.OPCKVRN_BINARY,
                                [ "--app-dir", app, "--add-user", "gone", "--role", "operator" ],
                                {input : `${gone.password}\n`, encoding : "utf8"});
            assert.equal(r.status, 0, r.stderr);
        },
    });
});
after(async () => {
    await server?.stop();
    await device?.stop();
});

test("a removed account's session ends at its next request", async () => {
    const client = OPCUAClient.create({
        endpointMustExist : false,
        connectionStrategy : {maxRetry : 0},
        securityMode : MessageSecurityMode.None,
        securityPolicy : SecurityPolicy.None,
    });
    await client.connect(server.url);
    try {
        const session = await client.createSession(gone);
        const level = await session.read(
            {nodeId : "ns=2;s=Demo.CNT1", attributeId : AttributeIds.UserAccessLevel});
        assert.equal(level.statusCode.name, "Good");
        const removed =
            spawnSync(process.env.OPCKVRN_BINARY,
                      [ "--app-dir", server.app, "--remove-user", "gone" ], {encoding : "utf8"});
        assert.equal(removed.status, 0, removed.stderr);
        // Refused: the client retries a while on its own, the log tells at once.
        const refused =
            session.read({nodeId : "ns=2;s=Demo.CNT1", attributeId : AttributeIds.Value})
                .then(() => false, () => true);
        const line = /session of user "gone" from 127\.0\.0\.1 ended: the account was removed/;
        let log = "";
        for (let i = 0; i < 100 && !line.test(log); ++i) {
            await new Promise((resolve) => setTimeout(resolve, 100));
            log = readFileSync(join(server.app, "KVRNLog.log"), "latin1");
        }
        assert.match(log, line);
        await client.disconnect();
        assert.equal(await refused, true);
    } finally {
        await client.disconnect();
    }
});
