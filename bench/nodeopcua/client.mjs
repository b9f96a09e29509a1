// The client of bench/opcua_vs_nodeopcua.sh, the same against both servers: one session, one
// subscription, all N items monitored in one CreateMonitoredItems call, data changes counted.
//
//   node client.mjs URL PREFIX COUNT [PKI_DIR]
//
// With PKI_DIR the channel is Basic256Sha256 SignAndEncrypt, with the client certificate
// PKI_DIR/client_cert.pem and its key PKI_DIR/client_key.pem (application URI
// urn:opckvrn:bench-client); the server's certificate is accepted into PKI_DIR/client-pki.
//
// Prints "ready" once every item has delivered its first value. On SIGUSR2 (SIGUSR1 belongs to
// node's inspector) prints "mark K changes C updated U missed M": C data changes after the first
// value of each item so far, U items with at least one such change, M values never delivered (the
// servers count each item up by one a second, so a step of more than one is a lost change).
// With FIRST_GOOD=1 in the environment an item's values count only from its first Good one on
// (items that start Uncertain until their device is first read).
import {join} from "node:path";
import {OPCUACertificateManager} from "node-opcua-certificate-manager";
import {
    AttributeIds,
    ClientMonitoredItemGroup,
    ClientSubscription,
    MessageSecurityMode,
    OPCUAClient,
    SecurityPolicy,
    TimestampsToReturn,
} from "node-opcua-client";

const [url, prefix, countText, pkiDir] = process.argv.slice(2);
const count = Number(countText);
const publishingMs = Number(process.env.PUBLISHING_MS ?? 1000);
const samplingMs = Number(process.env.SAMPLING_MS ?? publishingMs);
const firstGood = process.env.FIRST_GOOD === "1";

let security = {securityMode : MessageSecurityMode.None, securityPolicy : SecurityPolicy.None};
if (pkiDir) {
    const clientCertificateManager = new OPCUACertificateManager({
        rootFolder : join(pkiDir, "client-pki"),
        automaticallyAcceptUnknownCertificate : true,
    });
    await clientCertificateManager.initialize();
    security = {
        securityMode : MessageSecurityMode.SignAndEncrypt,
        securityPolicy : SecurityPolicy.Basic256Sha256,
        applicationUri : "urn:opckvrn:bench-client",
        certificateFile : join(pkiDir, "client_cert.pem"),
        privateKeyFile : join(pkiDir, "client_key.pem"),
        clientCertificateManager,
    };
}
const client = OPCUAClient.create({
    applicationName : "opckvrn bench client",
    endpointMustExist : false,
    connectionStrategy : {maxRetry : 0},
    ...security,
});
await client.connect(url);
const session = await client.createSession();
const subscription = ClientSubscription.create(session, {
    requestedPublishingInterval : publishingMs,
    requestedLifetimeCount : 100,
    requestedMaxKeepAliveCount : 10,
    maxNotificationsPerPublish : 0,
    publishingEnabled : true,
});
await new Promise((resolve, reject) => {
    subscription.once("started", resolve);
    subscription.once("internal_error", reject);
});

const perItem = new Uint32Array(count);
const last = new Float64Array(count);
let missed = 0;
let first = 0;
let changes = 0;
let updated = 0;
const items = [];
for (let i = 0; i < count; ++i) {
    items.push({nodeId : `${prefix}${i}`, attributeId : AttributeIds.Value});
}
const group = ClientMonitoredItemGroup.create(
    subscription, items, {samplingInterval : samplingMs, queueSize : 1, discardOldest : true},
    TimestampsToReturn.Both);
group.on("changed", (monitoredItem, dataValue, index) => {
    if (dataValue.statusCode.isNotGood()) {
        if (firstGood && perItem[index] === 0) {
            return;
        }
        console.error(`bad status on ${items[index].nodeId}: ${dataValue.statusCode.toString()}`);
        process.exit(1);
    }
    const value = Number(dataValue.value.value);
    if (perItem[index] > 0 && value > last[index] + 1) {
        missed += value - last[index] - 1;
    }
    last[index] = value;
    if (perItem[index]++ === 0) {
        if (++first === count) {
            console.log("ready");
        }
        return;
    }
    ++changes;
    if (perItem[index] === 2) {
        ++updated;
    }
});
group.on("initialized", () => {
    const refused = group.monitoredItems.filter((m) => m.statusCode.isNotGood());
    if (refused.length > 0) {
        console.error(`${refused.length} items refused: ${refused[0].statusCode.toString()}`);
        process.exit(1);
    }
    console.log(`monitoring ${group.monitoredItems.length} items`);
});
group.on("err", (message) => {
    console.error(`monitoring failed: ${message}`);
    process.exit(1);
});

let marks = 0;
process.on("SIGUSR2",
           () => { console.log(`mark ${++marks} changes ${changes} updated ${updated} missed ${missed}`); });
process.on("SIGTERM", () => { process.exit(0); });
