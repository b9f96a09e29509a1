// A device that keeps failing is demoted, as the [Polling] settings of OPCTKVRN.ini ask: the
// real opckvrn --headless, its status items seen from node-opcua, its metrics over HTTP and its
// event log, while the other device goes on being read.
import {StatusCodes} from "node-opcua-client";
import assert from "node:assert/strict";
import {appendFileSync, readFileSync} from "node:fs";
import {join} from "node:path";
import {test} from "node:test";

import {startKvrnsim, startOpckvrn} from "./opckvrnProcess.mjs";
import {sessionOn, subscribe, watch} from "./uaHelpers.mjs";

const good = (dv) => dv.statusCode.value === StatusCodes.Good.value;
const status = (device, field) => `ns=2;s=${device}.\u2699.${field}`;

// The value of one sample of the scrape, by name and device label.
async function sample(url, name, device) {
    const text = await (await fetch(url)).text();
    const line = text.split("\n").find((l) => l.startsWith(`${name}{device="${device}",`));
    assert.ok(line, `${name} ${device} in\n${text}`);
    return Number(line.split(" ").pop());
}

test("a silent device is demoted and shown so; the other goes on", {timeout : 90000}, async () => {
    const live = await startKvrnsim([ "--static" ]);
    const silent = await startKvrnsim([ "--static", "--no-answer" ]);
    const tags = `[Sezione1 NumeroTag]\r\nNumeroTag=2\r\n` +
                 `[Sezione1 Tag Create]\r\nNome0=Live.CNT1\r\nNome1=Silent.CNT1\r\n` +
                 `[Sezione1 Tag Tipo]\r\nTipo0=3\r\nTipo1=3\r\n` +
                 `[Sezione1 DirittiAccesso]\r\nDA0=0\r\nDA1=0\r\n` +
                 `[Dispositivo]\r\nDis0=${live.address}\r\nDis1=${silent.address}\r\n` +
                 `[NomeVar]\r\nNV0=CNT1\r\nNV1=CNT1\r\n[Gruppo]\r\nGR0=1\r\nGR1=1\r\n` +
                 `[NomeDispositivo]\r\nND0=Live\r\nND1=Silent\r\n[PPP]\r\nPPP0=0\r\nPPP1=0\r\n`;
    const server = await startOpckvrn(tags, live.address, {
        args : [ "--metrics", "127.0.0.1:0" ],
        prepare : (app) => appendFileSync(
            join(app, "OPCTKVRN.ini"),
            "[timerOPC]\r\ntimeoutlettura=300\r\n" +
                "[Polling]\r\nParallelDevices=2\r\nDemoteAfter=2\r\nDemoteForMs=600000\r\n"),
    });
    try {
        await sessionOn(server.url, async (session) => {
            const subscription = await subscribe(session);
            const demoted = watch(subscription, status("Silent", "Demoted"));
            const until = watch(subscription, status("Silent", "DemotedUntil"));
            const liveValue = watch(subscription, "ns=2;s=Live.CNT1");
            await demoted.next((dv) => good(dv) && dv.value.value === true);
            const shown = await until.next((dv) => good(dv) && dv.value.value.getTime() > 0);
            // Ten minutes from the demotion, give or take the test's own time.
            assert.ok(shown.value.value.getTime() > Date.now() + 500000, `${shown.value.value}`);

            assert.equal(await sample(server.metricsUrl, "opckvrn_device_demoted", "Silent"), 1);
            assert.equal(await sample(server.metricsUrl, "opckvrn_device_demoted", "Live"), 0);
            const untilSeconds =
                await sample(server.metricsUrl, "opckvrn_device_demoted_until_seconds", "Silent");
            assert.equal(Math.round(untilSeconds * 1000), shown.value.value.getTime());

            // The live device is read on; the silent one got its two reads and no more.
            const readsSilent =
                await sample(server.metricsUrl, "opckvrn_device_reads_total", "Silent");
            assert.equal(readsSilent, 2);
            const from = liveValue.seen.length;
            const readsLive = await sample(server.metricsUrl, "opckvrn_device_reads_total", "Live");
            await live.writeVariable("CNT1", 4242);
            await liveValue.next((dv) => good(dv) && dv.value.value === 4242, from);
            assert.ok(await sample(server.metricsUrl, "opckvrn_device_reads_total", "Live") >
                      readsLive);
            assert.equal(await sample(server.metricsUrl, "opckvrn_device_reads_total", "Silent"),
                         2);
            await subscription.terminate();
        });
        const log = readFileSync(join(server.app, "KVRNLog.log"), "latin1");
        assert.match(log,
                     /Dispositivo Silent sospeso fino alle \d\d:\d\d:\d\d dopo 2 letture fallite/);
    } finally {
        await server.stop();
        await live.stop();
        await silent.stop();
    }
});
