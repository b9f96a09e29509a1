// The status items of each device ("DEVICE.⚙.FIELD") and the metrics endpoint of the real
// opckvrn --headless, seen from node-opcua and over HTTP while kvrnsim stops answering.
import {test} from "node:test";
import assert from "node:assert/strict";
import {AttributeIds, StatusCodes} from "node-opcua-client";
import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";
import {sessionOn, subscribe, watch} from "./uaHelpers.mjs";

const good = (dv) => dv.statusCode.value === StatusCodes.Good.value;
const status = (device, field) => `ns=2;s=${device}.\u2699.${field}`;
const is = (value) => (dv) => good(dv) && dv.value.value === value;
// UInt64 values come as [high, low].
const number = (dv) => {
    const v = dv.value.value;
    return Array.isArray(v) ? v[0] * 2 ** 32 + v[1] : Number(v);
};

async function readCount(session, nodeId) {
    const [dv] = await session.read([ {nodeId, attributeId : AttributeIds.Value} ]);
    assert.ok(good(dv), `${nodeId}: ${dv.statusCode.toString()}`);
    return number(dv);
}

test("a device that stops answering turns its status item and comes back; counts survive a reload",
     {timeout : 90000}, async () => {
         const tags = [ {name : "Demo.CNT1", type : 3}, {name : "Demo.CNT2", type : 2} ];
         let device = await startKvrnsim([ "--static" ]);
         const port = device.address.split(":").pop();
         const server = await startOpckvrn(tags, device.address);
         try {
             await sessionOn(server.url, async (session) => {
                 const subscription = await subscribe(session);
                 const answering = watch(subscription, status("Demo", "Answering"));
                 const lastError = watch(subscription, status("Demo", "LastError"));
                 await answering.next(is(true));
                 const readsBefore = await readCount(session, status("Demo", "Reads"));
                 assert.ok(readsBefore > 0);

                 // Stopped: connections are refused, each read fails at once.
                 let from = answering.seen.length;
                 await device.stop();
                 await answering.next(is(false), from);
                 const why = await lastError.next((dv) => good(dv) && dv.value.value !== "");
                 assert.ok(why.value.value.length > 0);
                 assert.ok(await readCount(session, status("Demo", "FailedAnswers")) > 0);

                 // Back on the same port.
                 from = answering.seen.length;
                 device = await startKvrnsim([ "--static", "--port", port ]);
                 await answering.next(is(true), from);
                 const readsNow = await readCount(session, status("Demo", "Reads"));
                 assert.ok(readsNow > readsBefore, `${readsNow} > ${readsBefore}`);

                 // A reload keeps the items and their counts.
                 await server.reload(tags);
                 const afterReload = await readCount(session, status("Demo", "Reads"));
                 assert.ok(afterReload >= readsNow, `${afterReload} >= ${readsNow}`);
                 const [still] = await session.read(
                     [ {nodeId : status("Demo", "Answering"), attributeId : AttributeIds.Value} ]);
                 assert.ok(good(still));
                 await subscription.terminate();
             });
         } finally {
             await server.stop();
             await device.stop();
         }
     });

test("a silent device counts time-outs; a device that leaves the project loses its items",
     {timeout : 90000}, async () => {
         // Every answer comes after the read time-out (timeoutlettura, 1000 ms).
         const device = await startKvrnsim([ "--static", "--delay-ms", "3000" ]);
         const tags = [ {name : "Silent.CNT1", type : 3} ];
         const server = await startOpckvrn(tags, device.address);
         try {
             await sessionOn(server.url, async (session) => {
                 const subscription = await subscribe(session);
                 const answering = watch(subscription, status("Silent", "Answering"));
                 const timeouts = watch(subscription, status("Silent", "Timeouts"));
                 // Unknown until the first read ends, then not answering after RetryLettura (3).
                 await answering.next(is(false));
                 const counted = await timeouts.next((dv) => good(dv) && number(dv) >= 3);
                 assert.ok(number(counted) >= 3);
                 assert.equal(await readCount(session, status("Silent", "Reads")) >= 3, true);
                 const [why] = await session.read(
                     [ {nodeId : status("Silent", "LastError"), attributeId : AttributeIds.Value} ]);
                 assert.equal(why.value.value, "no answer in time");

                 // A project without the device: its status items go.
                 await server.reload([]);
                 await answering.next(
                     (dv) => dv.statusCode.value === StatusCodes.BadNodeIdUnknown.value);
                 await subscription.terminate();
             });
         } finally {
             await server.stop();
             await device.stop();
         }
     });

// Prometheus text: families with their HELP and TYPE, samples as {name, labels, value}.
function parseMetrics(text) {
    const families = new Map();
    const samples = [];
    for (const line of text.split("\n")) {
        if (line === "") {
            continue;
        }
        let m = /^# (HELP|TYPE) (\w+) (.*)$/.exec(line);
        if (m) {
            const family = families.get(m[2]) ?? {};
            family[m[1]] = m[3];
            families.set(m[2], family);
            continue;
        }
        m = /^(\w+)(?:\{(.*)\})? (\S+)$/.exec(line);
        assert.ok(m, `not a sample line: ${line}`);
        const labels = {};
        for (const [, key, value] of (m[2] ?? "").matchAll(/(\w+)="((?:[^"\\]|\\.)*)"/g)) {
            labels[key] = value;
        }
        const family = m[1].replace(/_(sum|count)$/, "");
        assert.ok(families.has(m[1]) || families.has(family), `no HELP/TYPE before ${m[1]}`);
        samples.push({name : m[1], labels, value : Number(m[3])});
    }
    for (const [name, family] of families) {
        assert.ok(family.HELP && family.TYPE, `${name}: ${JSON.stringify(family)}`);
    }
    return samples;
}

function metric(samples, name, labels = {}) {
    const found = samples.filter(
        (s) => s.name === name && Object.entries(labels).every(([k, v]) => s.labels[k] === v));
    assert.equal(found.length, 1, `${name} ${JSON.stringify(labels)}`);
    return found[0].value;
}

async function scrape(url) {
    const response = await fetch(url);
    assert.equal(response.status, 200);
    assert.match(response.headers.get("content-type"), /^text\/plain; version=0\.0\.4/);
    return parseMetrics(await response.text());
}

test("metrics tell what the engine did with one good and one silent device", {timeout : 90000},
     async () => {
         // A port nobody listens on: a simulator's, once it is gone.
         const gone = await startKvrnsim();
         const closed = gone.address;
         await gone.stop();
         const device = await startKvrnsim([ "--static", "--log-requests" ]);
         const project = [
             {name : "Good.CNT1", type : 3, device : device.address},
             {name : "Silent.CNT1", type : 3, device : closed},
         ];
         const server = await startOpckvrn(projectOf(project), device.address,
                                           [ "--metrics", "127.0.0.1:0" ]);
         try {
             assert.match(server.metricsUrl, /^http:\/\/127\.0\.0\.1:\d+\/metrics$/);
             await sessionOn(server.url, async (session) => {
                 const subscription = await subscribe(session);
                 const silent = watch(subscription, status("Silent", "Answering"));
                 const good = watch(subscription, "ns=2;s=Good.CNT1");
                 await silent.next(is(false));
                 await good.next((dv) => dv.statusCode.value === StatusCodes.Good.value);

                 const m = await scrape(server.metricsUrl);
                 const goodDevice = {device : "Good", address : device.address};
                 const silentDevice = {device : "Silent", address : closed};
                 // Every read the engine counted reached the device.
                 const reads = metric(m, "opckvrn_device_reads_total", goodDevice);
                 const answers = metric(m, "opckvrn_device_answers_total", goodDevice);
                 assert.ok(reads >= 1 && answers >= 1);
                 assert.ok(reads - answers <= 1, `${reads} reads, ${answers} answers`);
                 await device.waitLogged(/readVariable/, reads - 1);
                 assert.equal(metric(m, "opckvrn_device_timeouts_total", goodDevice), 0);
                 assert.equal(metric(m, "opckvrn_device_errors_total", goodDevice), 0);
                 assert.equal(metric(m, "opckvrn_device_answering", goodDevice), 1);
                 assert.equal(metric(m, "opckvrn_device_response_seconds_count", goodDevice),
                              answers);
                 assert.ok(metric(m, "opckvrn_device_response_seconds_sum", goodDevice) > 0);
                 // Every read of the silent one failed: refused connections.
                 const silentReads = metric(m, "opckvrn_device_reads_total", silentDevice);
                 const failed = metric(m, "opckvrn_device_errors_total", silentDevice) +
                                metric(m, "opckvrn_device_timeouts_total", silentDevice);
                 assert.ok(silentReads >= 3, `${silentReads}`);
                 assert.ok(silentReads - failed <= 1, `${silentReads} reads, ${failed} failed`);
                 assert.equal(metric(m, "opckvrn_device_answers_total", silentDevice), 0);
                 assert.equal(metric(m, "opckvrn_device_answering", silentDevice), 0);
                 assert.ok(Number.isNaN(
                     metric(m, "opckvrn_device_last_response_seconds", silentDevice)));
                 // Our one session, subscription and two monitored items.
                 assert.equal(metric(m, "opckvrn_opcua_sessions"), 1);
                 assert.equal(metric(m, "opckvrn_opcua_subscriptions"), 1);
                 assert.equal(metric(m, "opckvrn_opcua_monitored_items"), 2);
                 // Two project tags and the two system tags; the silent one is not good.
                 assert.equal(metric(m, "opckvrn_tags"), 4);
                 const byQuality = m.filter((s) => s.name === "opckvrn_tags_by_quality");
                 assert.equal(byQuality.reduce((sum, s) => sum + s.value, 0), 4);
                 assert.ok(metric(m, "opckvrn_tags_by_quality", {quality : "good"}) >= 1);
                 assert.ok(metric(m, "opckvrn_tags_by_quality", {quality : "good"}) <= 3);

                 // Later figures only grow, by what the device saw.
                 const seenBefore = reads;
                 const later = await scrape(server.metricsUrl);
                 assert.ok(metric(later, "opckvrn_device_reads_total", goodDevice) >= seenBefore);
                 await subscription.terminate();
             });
         } finally {
             await server.stop();
             await device.stop();
         }
     });

// Project text with a device per tag: {name, type, device}.
function projectOf(tags) {
    const section = (title, lines) => `[${title}]\r\n${lines.join("\r\n")}\r\n`;
    return section("Sezione1 NumeroTag", [ `NumeroTag=${tags.length}` ]) +
           section("Sezione1 Tag Create", tags.map((t, i) => `Nome${i}=${t.name}`)) +
           section("Sezione1 Tag Tipo", tags.map((t, i) => `Tipo${i}=${t.type}`)) +
           section("Sezione1 DirittiAccesso", tags.map((t, i) => `DA${i}=0`)) +
           section("Dispositivo", tags.map((t, i) => `Dis${i}=${t.device}`)) +
           section("NomeVar", tags.map((t, i) => `NV${i}=${t.name.split(".").pop()}`)) +
           section("Gruppo", tags.map((t, i) => `GR${i}=1`)) +
           section("NomeDispositivo", tags.map((t, i) => `ND${i}=${t.name.split(".")[0]}`)) +
           section("PPP", tags.map((t, i) => `PPP${i}=0`));
}
