// The real opckvrn with anonymous access off, seen from node-opcua over secured channels: the
// trust list, every policy and mode with a user name and password, roles, refusals, renewal.
import {test, before, after} from "node:test";
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import {mkdtempSync, readdirSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {
    OPCUAClient,
    AttributeIds,
    DataType,
    MessageSecurityMode,
    SecurityPolicy,
    StatusCodes,
    UserTokenType,
} from "node-opcua-client";
import {OPCUACertificateManager} from "node-opcua-certificate-manager";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";
import {subscribe, watch} from "./uaHelpers.mjs";

const tags = [ {name : "Demo.CNT1", type : 2}, {name : "Demo.SETP1", type : 4} ];
const clientUri = "urn:opckvrn:interop-client";
const operator = {type : UserTokenType.UserName, userName : "op", password : "op-secret 1"};
const reader = {type : UserTokenType.UserName, userName : "ro", password : "ro-secret"};

let device;
let server;
let work;
let certificateFile;
let privateKeyFile;
let certificateManager;

function opckvrn(args, input = "") {
    return spawnSync(process.env.OPCKVRN_BINARY, [ "--app-dir", server?.app ?? work, ...args ],
                     {input, encoding : "utf8"});
}

function makeClient(securityMode, securityPolicy, options = {}) {
    return OPCUAClient.create({
        applicationName : "opckvrn interop client",
        applicationUri : clientUri,
        endpointMustExist : false,
        connectionStrategy : {maxRetry : 0, initialDelay : 100},
        securityMode,
        securityPolicy,
        certificateFile,
        privateKeyFile,
        clientCertificateManager : certificateManager,
        ...options,
    });
}

// Runs fn(session) in a session with the identity, over a channel of that policy and mode.
async function withSession(mode, policy, identity, fn, options = {}) {
    const client = makeClient(mode, policy, options);
    await client.connect(server.url);
    try {
        const session = await client.createSession(identity);
        try {
            return await fn(session, client);
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
}

before(async () => {
    work = mkdtempSync(join(tmpdir(), "opckvrn-security-"));
    certificateFile = join(work, "client_cert.pem");
    privateKeyFile = join(work, "client_key.pem");
    execFileSync("openssl", [
        "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30", "-keyout",
        privateKeyFile, "-out", certificateFile, "-subj", "/CN=opckvrn interop client",
        "-addext", `subjectAltName=URI:${clientUri},DNS:localhost`, "-addext",
        "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment",
        "-addext", "extendedKeyUsage=clientAuth,serverAuth"
    ], {stdio : "ignore"});
    certificateManager = new OPCUACertificateManager(
        {rootFolder : join(work, "client-pki"), automaticallyAcceptUnknownCertificate : true});
    await certificateManager.initialize();
    device = await startKvrnsim([ "--log-requests" ]);
    server = await startOpckvrn(tags, device.address, {
        args : [ "--no-anonymous" ],
        prepare(app) {
            for (const [user, role, password] of
                     [ [ "op", "operator", operator.password ], [ "ro", "readonly", reader.password ] ]) {
                const r = spawnSync(process.env.OPCKVRN_BINARY,
                                    [ "--app-dir", app, "--add-user", user, "--role", role ],
                                    {input : `${password}\n`, encoding : "utf8"});
                assert.equal(r.status, 0, r.stderr);
            }
        },
    });
});

after(async () => {
    await server?.stop();
    await device?.stop();
    await certificateManager?.dispose();
    rmSync(work, {recursive : true, force : true});
});

test("account commands refuse a bad name, role or empty password", () => {
    const cases = [
        [ [ "--add-user", "bad name", "--role", "operator" ], "x\n", /invalid user name/ ],
        [ [ "--add-user", "u1", "--role", "admin" ], "x\n", /invalid role/ ],
        [ [ "--add-user", "u1", "--role", "operator" ], "\n", /empty password/ ],
        [ [ "--add-user", "u1" ], "x\n", /needs --role/ ],
        [ [ "--set-password", "nobody" ], "x\n", /no user/ ],
        [ [ "--remove-user", "nobody" ], "", /no user/ ],
    ];
    for (const [args, input, message] of cases) {
        const r = opckvrn(args, input);
        assert.notEqual(r.status, 0, args.join(" "));
        assert.match(r.stderr, message);
    }
    assert.equal(opckvrn([ "--list-users" ]).stdout, "op operator\nro readonly\n");
    const accounts = readFileSync(join(server.app, "OPCUAUsers.txt"), "utf8");
    assert.ok(!accounts.includes(operator.password));
});

test("an untrusted client certificate is refused, stored in rejected, and accepted once trusted",
     async () => {
         const mode = MessageSecurityMode.SignAndEncrypt;
         const policy = SecurityPolicy.Basic256Sha256;
         await assert.rejects(withSession(mode, policy, operator, async () => {}));
         const rejected = readdirSync(join(server.app, "pki", "rejected", "certs"));
         assert.equal(rejected.length, 1);
         const thumbprint = rejected[0].replace(/\.der$/, "");
         assert.match(opckvrn([ "--list-certificates" ]).stdout,
                      new RegExp(`^rejected ${thumbprint} `, "m"));
         const trusted = opckvrn([ "--trust-certificate", thumbprint ]);
         assert.equal(trusted.status, 0, trusted.stderr);
         assert.deepEqual(readdirSync(join(server.app, "pki", "rejected", "certs")), []);
         await withSession(mode, policy, operator, async (session) => {
             const dv = await session.read({nodeId : "i=2259", attributeId : AttributeIds.Value});
             assert.equal(dv.statusCode.name, "Good");
         });
         const log = readFileSync(join(server.app, "KVRNLog.log"), "latin1");
         assert.match(log, /client certificate refused .* from 127\.0\.0\.1:\d+/);
     });

const policies = [
    SecurityPolicy.Basic256Sha256, SecurityPolicy.Aes128_Sha256_RsaOaep,
    SecurityPolicy.Aes256_Sha256_RsaPss
];
const modes = [ MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt ];

test("every policy and mode: browse, read, write and a subscription as operator", async () => {
    let value = 10;
    for (const policy of policies) {
        for (const mode of modes) {
            const name = `${policy.split("#")[1]} ${MessageSecurityMode[mode]}`;
            await withSession(mode, policy, operator, async (session) => {
                const browsed = await session.browse("ns=2;s=Demo");
                assert.deepEqual(browsed.references.map((r) => r.browseName.name).sort(),
                                 [ "CNT1", "SETP1", "⚙" ], name); // ⚙: the device's status
                const subscription = await subscribe(session);
                const w = watch(subscription, "ns=2;s=Demo.SETP1");
                value += 1.5;
                const status = await session.write({
                    nodeId : "ns=2;s=Demo.SETP1",
                    attributeId : AttributeIds.Value,
                    value : {value : {dataType : DataType.Float, value}},
                });
                assert.equal(status.name, "Good", name);
                // The write goes to the device, which the server reads back.
                const seen = await w.next((dv) => dv.value.value === value);
                assert.equal(seen.statusCode.name, "Good", name);
                const level = await session.read(
                    {nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.UserAccessLevel});
                assert.equal(level.value.value & 2, 2, name);
                await subscription.terminate();
            });
        }
    }
});

test("a password on a None channel travels encrypted for the server certificate", async () => {
    await withSession(MessageSecurityMode.None, SecurityPolicy.None, operator, async (session) => {
        const dv = await session.read({nodeId : "ns=2;s=Demo.CNT1", attributeId : AttributeIds.Value});
        assert.equal(dv.statusCode.name, "Good");
    });
});

test("anonymous access switched off is refused", async () => {
    await assert.rejects(withSession(MessageSecurityMode.SignAndEncrypt,
                                     SecurityPolicy.Basic256Sha256, undefined, async () => {}),
                         /BadIdentityTokenRejected|BadIdentityTokenInvalid|anonymous/i);
});

test("a read-only user's write is refused and never reaches the device", async () => {
    await withSession(
        MessageSecurityMode.SignAndEncrypt, SecurityPolicy.Aes256_Sha256_RsaPss, reader,
        async (session) => {
            const level = await session.read(
                {nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.UserAccessLevel});
            assert.equal(level.value.value & 2, 0);
            const access = await session.read(
                {nodeId : "ns=2;s=Demo.SETP1", attributeId : AttributeIds.AccessLevel});
            assert.equal(access.value.value & 2, 2);
            const status = await session.write({
                nodeId : "ns=2;s=Demo.SETP1",
                attributeId : AttributeIds.Value,
                value : {value : {dataType : DataType.Float, value : 913.25}},
            });
            assert.equal(status.name, "BadUserAccessDenied");
        });
    // An operator's later write reaches the device; the refused value never did.
    const written = device.waitRequests(/writeVariable.*value1=77/, 1);
    await withSession(MessageSecurityMode.Sign, SecurityPolicy.Basic256Sha256, operator,
                      async (session) => {
                          const status = await session.write({
                              nodeId : "ns=2;s=Demo.SETP1",
                              attributeId : AttributeIds.Value,
                              value : {value : {dataType : DataType.Float, value : 77}},
                          });
                          assert.equal(status.name, "Good");
                      });
    await written;
    const setpoint = await device.readVariable("SETP1");
    assert.equal(setpoint.value, "77");
});

test("the channel renews its token during a read loop", async () => {
    await withSession(
        MessageSecurityMode.SignAndEncrypt, SecurityPolicy.Basic256Sha256, operator,
        async (session, client) => {
            let renewals = 0;
            client.on("security_token_renewed", () => ++renewals);
            for (let i = 0; i < 500 && renewals < 3; ++i) {
                const dv =
                    await session.read({nodeId : "ns=2;s=Demo.CNT1", attributeId : AttributeIds.Value});
                assert.equal(dv.statusCode.name, "Good");
                await new Promise((resolve) => setTimeout(resolve, 20));
            }
            assert.ok(renewals >= 3, `renewals: ${renewals}`);
        },
        {tokenRenewalInterval : 400});
});

// Last: it pauses logins from this address.
test("a wrong password is refused and logged without the password; repeated failures pause",
     async () => {
         const wrong = {...operator, password : "not-the-password"};
         for (let i = 0; i < 5; ++i) {
             await assert.rejects(withSession(MessageSecurityMode.SignAndEncrypt,
                                              SecurityPolicy.Basic256Sha256, wrong, async () => {}),
                                  /BadUserAccessDenied|BadIdentityTokenRejected/);
         }
         // Paused: even the right password is refused now.
         await assert.rejects(withSession(MessageSecurityMode.SignAndEncrypt,
                                          SecurityPolicy.Basic256Sha256, operator, async () => {}),
                              /BadUserAccessDenied/);
         const log = readFileSync(join(server.app, "KVRNLog.log"), "latin1");
         assert.match(log, /login of user "op" refused: wrong user name or password from 127\.0\.0\.1/);
         assert.match(log, /logins from 127\.0\.0\.1 paused/);
         assert.ok(!log.includes("not-the-password"));
     });
