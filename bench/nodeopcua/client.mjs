// The client of bench/opcua_vs_nodeopcua.sh, the same against both servers: one session, one
// subscription, all N items monitored in one CreateMonitoredItems call, data changes counted.
//
//   node client.mjs URL PREFIX COUNT
//
// Prints "ready" once every item has delivered its first value. On SIGUSR2 (SIGUSR1 belongs to
// node's inspector) prints "mark K changes C updated U": C data changes after the first value of
// each item so far, U items with at least one such change.
import {
    AttributeIds,
    ClientMonitoredItemGroup,
    ClientSubscription,
    MessageSecurityMode,
    OPCUAClient,
    SecurityPolicy,
    TimestampsToReturn,
} from "node-opcua-client";

const [url, prefix, countText] = process.argv.slice(2);
const count = Number(countText);
const publishingMs = Number(process.env.PUBLISHING_MS ?? 1000);
const samplingMs = Number(process.env.SAMPLING_MS ?? publishingMs);

const client = OPCUAClient.create({
    endpointMustExist : false,
    securityMode : MessageSecurityMode.None,
    securityPolicy : SecurityPolicy.None,
    connectionStrategy : {maxRetry : 0},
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
        console.error(`bad status on ${items[index].nodeId}: ${dataValue.statusCode.toString()}`);
        process.exit(1);
    }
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
           () => { console.log(`mark ${++marks} changes ${changes} updated ${updated}`); });
process.on("SIGTERM", () => { process.exit(0); });
