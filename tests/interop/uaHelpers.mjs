// Subscription helpers the interop tests share.
import {
    OPCUAClient,
    AttributeIds,
    ClientMonitoredItem,
    ClientSubscription,
    TimestampsToReturn,
    resolveNodeId,
} from "node-opcua-client";

// A client that does not retry a failed connection.
export function makeClient(options = {}) {
    return OPCUAClient.create({
        endpointMustExist : true,
        connectionStrategy : {maxRetry : 0, initialDelay : 100},
        ...options,
    });
}

// Runs fn(session, client) in a session of its own on url, closed afterwards.
export async function sessionOn(url, fn, options = {}) {
    const client = makeClient(options);
    await client.connect(url);
    try {
        const session = await client.createSession();
        try {
            return await fn(session, client);
        } finally {
            await session.close();
        }
    } finally {
        await client.disconnect();
    }
}

// A started subscription publishing every 100 ms.
export async function subscribe(session, options = {}) {
    const subscription = ClientSubscription.create(session, {
        requestedPublishingInterval : 100,
        requestedLifetimeCount : 100,
        requestedMaxKeepAliveCount : 10,
        maxNotificationsPerPublish : 0,
        publishingEnabled : true,
        priority : 1,
        ...options,
    });
    await new Promise((resolve) => subscription.once("started", resolve));
    return subscription;
}

// Monitors the Value of nodeId and collects its DataValues; next(match, from) resolves with the
// first one (seen from index `from` on, or future) that matches.
export function watch(subscription, nodeId, parameters = {}) {
    const item = ClientMonitoredItem.create(
        subscription, {nodeId : resolveNodeId(nodeId), attributeId : AttributeIds.Value},
        {samplingInterval : 100, discardOldest : true, queueSize : 10, ...parameters},
        TimestampsToReturn.Both);
    const seen = [];
    const waiters = [];
    item.on("changed", (dv) => {
        seen.push(dv);
        for (const w of [...waiters]) {
            if (w.match(dv)) {
                waiters.splice(waiters.indexOf(w), 1);
                w.resolve(dv);
            }
        }
    });
    return {
        item,
        seen,
        next(match, from = 0) {
            const found = seen.slice(from).find(match);
            return found ? Promise.resolve(found)
                         : new Promise((resolve) => waiters.push({match, resolve}));
        },
    };
}
