// The real opckvrn --headless reading a kvrnsim that goes wrong, seen from node-opcua: a value
// the item cannot hold, answers the device protocol cannot use, an array answer of the wrong
// size, a device that stops. No item may stay Good on values the device did not deliver.
import {test} from "node:test";
import assert from "node:assert/strict";
import {AttributeIds, DataType, StatusCodes} from "node-opcua-client";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";
import {sessionOn, subscribe, watch} from "./uaHelpers.mjs";

const good = (dv) => dv.statusCode.value === StatusCodes.Good.value;
const bad = (dv) => dv.statusCode.value >>> 30 === 2; // severity Bad
const node = (name) => ({nodeId : `ns=2;s=${name}`, attributeId : AttributeIds.Value});

// Runs fn(device, session) against a fresh device and server; both end afterwards.
async function withServer(deviceArgs, tags, fn) {
    const device = await startKvrnsim(deviceArgs);
    const server = await startOpckvrn(tags, device.address);
    try {
        await sessionOn(server.url, (session) => fn(device, session));
    } finally {
        await server.stop();
        await device.stop();
    }
}

test("a value beyond the item's type turns it bad, and a stopped device keeps it bad",
     {timeout : 60000}, async () => {
         const tags = [ {name : "Demo.CNT1", type : 2}, {name : "Demo.CNT2", type : 2} ];
         await withServer([ "--static" ], tags, async (device, session) => {
             const subscription = await subscribe(session);
             const counter = watch(subscription, "ns=2;s=Demo.CNT1");
             const other = watch(subscription, "ns=2;s=Demo.CNT2");
             const last = await counter.next(good);
             await other.next(good);

             // An Unsigned counter past 32767 does not fit the Int16 item.
             const from = counter.seen.length;
             await device.writeVariable("CNT1", 40000);
             const refused = await counter.next(bad, from);
             assert.equal(refused.value.dataType, DataType.Int16);
             assert.equal(refused.value.value, last.value.value); // the last value it could hold
             // A configuration fault, told apart from a dead link.
             assert.equal(refused.statusCode.value, StatusCodes.BadConfigurationError.value,
                          refused.statusCode.toString());

             const stopped = other.seen.length;
             await device.stop();
             await other.next(bad, stopped);
             const [now] = await session.read([ node("Demo.CNT1") ]);
             assert.ok(bad(now), now.statusCode.toString());
             await subscription.terminate();
         });
     });

test("answers the device protocol cannot use turn simple and array items bad", {timeout : 60000},
     async () => {
         const tags =
             [ {name : "Demo.CNT1", type : 2}, {name : "Demo.COUNTS", type : 30, elements : 3} ];
         const html = "<html>\\n<head><title>Login</title></head>\\n<body>ABCDEFGH</body>\\n</html>\\n";
         const args = [ "--static", "--faults-on-usr1", "--answer-body", html ];
         await withServer(args, tags, async (device, session) => {
             const subscription = await subscribe(session);
             const simple = watch(subscription, "ns=2;s=Demo.CNT1");
             const array = watch(subscription, "ns=2;s=Demo.COUNTS");
             await simple.next(good);
             const values = (await array.next(good)).value.value;

             const [simpleFrom, arrayFrom] = [ simple.seen.length, array.seen.length ];
             device.armFaults();
             await simple.next(bad, simpleFrom);
             const failed = await array.next(bad, arrayFrom);
             assert.deepEqual([...failed.value.value ], [...values ]); // no decoded page
             for (const dv of array.seen.slice(arrayFrom).filter(good)) {
                 assert.deepEqual([...dv.value.value ], [...values ]);
             }
             await subscription.terminate();
         });
     });

test("an array answer shorter than the size asked for is a failed read", {timeout : 60000},
     async () => {
         // The device's COUNTS has 8 bytes: a read of more gets those 8 only.
         const tags = [ {name : "Demo.COUNTS", type : 30, elements : 6} ];
         await withServer([ "--static", "--log-requests" ], tags, async (device, session) => {
             await device.waitRequests(/readArray\?&var=COUNTS&offs=0&size=1\d 200$/, 3);
             const [dv] = await session.read([ node("Demo.COUNTS") ]);
             assert.ok(bad(dv), dv.statusCode.toString());
         });
     });
