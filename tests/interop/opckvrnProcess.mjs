// Starts the real opckvrn (path in OPCKVRN_BINARY) headless on a free port, in a temporary
// application folder holding the project the caller gives.
import {spawn} from "node:child_process";
import {mkdtempSync, mkdirSync, writeFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {createInterface} from "node:readline";
import assert from "node:assert/strict";

// tags: [{name, type, access, elements}] as the project file lists them, all on one device.
export function projectText(tags, device = "127.0.0.1") {
    const section = (title, lines) => `[${title}]\r\n${lines.join("\r\n")}\r\n`;
    const types = [];
    tags.forEach((t, i) => {
        types.push(`Tipo${i}=${t.type}`);
        if (t.elements) {
            types.push(`NumEl${i}=${t.elements}`, `Offset${i}=0`);
        }
    });
    return section("Sezione1 NumeroTag", [ `NumeroTag=${tags.length}` ]) +
           section("Sezione1 Tag Create", tags.map((t, i) => `Nome${i}=${t.name}`)) +
           section("Sezione1 Tag Tipo", types) +
           section("Sezione1 DirittiAccesso", tags.map((t, i) => `DA${i}=${t.access ?? 1}`)) +
           section("Dispositivo", tags.map((t, i) => `Dis${i}=${device}`)) +
           section("NomeVar", tags.map((t, i) => `NV${i}=${t.name.split(".").pop()}`)) +
           section("Gruppo", tags.map((t, i) => `GR${i}=1`)) +
           section("NomeDispositivo", tags.map((t, i) => `ND${i}=${t.name.split(".")[0]}`)) +
           section("PPP", tags.map((t, i) => `PPP${i}=0`));
}

// project: the file's text, or tags for projectText on device ("ADDRESS:PORT"); options.args
// go on the command line (an array alone is taken as the args), options.prepare(folder) runs on
// the application folder first.
export async function startOpckvrn(project, device, options = {}) {
    if (Array.isArray(options)) {
        options = {args : options};
    }
    const exe = process.env.OPCKVRN_BINARY;
    if (!exe) {
        throw new Error("OPCKVRN_BINARY is not set");
    }
    const app = mkdtempSync(join(tmpdir(), "opckvrn-"));
    mkdirSync(join(app, "Progetti"));
    const projectFile = join(app, "Progetti", "p.cnf");
    const text = (p) => (typeof p === "string" ? p : projectText(p, device));
    writeFileSync(projectFile, text(project), "latin1");
    writeFileSync(join(app, "OPCTKVRN.ini"), `[Gestione Progetti]\r\nprogatt=${projectFile}\r\n`);
    if (options.prepare) {
        options.prepare(app);
    }
    const child = spawn(exe,
                        [
                            "--headless", "--app-dir", app, "--opcua-port", "0", "--opcua-bind",
                            "127.0.0.1", ...(options.args ?? [])
                        ],
                        {stdio : [ "ignore", "pipe", "inherit" ]});
    const exited =
        new Promise((resolve) => child.once("exit", (code, signal) => resolve({code, signal})));
    const lines = createInterface({input : child.stdout});
    const output = [];
    let ready;
    const started = new Promise((resolve, reject) => {
        ready = resolve;
        exited.then((e) => reject(new Error(`opckvrn exited: ${JSON.stringify(e)} ${output}`)));
    });
    let port = 0;
    let metricsUrl = "";
    lines.on("line", (line) => {
        output.push(line);
        const metrics = /^opckvrn: metrics on (http:\S+)$/.exec(line);
        if (metrics) {
            metricsUrl = metrics[1];
        }
        const m = /^opckvrn: OPC UA endpoint opc\.tcp:\/\/[^:]+:(\d+)$/.exec(line);
        if (m) {
            port = Number(m[1]);
        }
        if (/^opckvrn: project .* loaded/.test(line)) {
            ready();
        }
    });
    await started;
    if (!port) {
        throw new Error(`no endpoint line in ${output}`);
    }
    return {
        port,
        app,
        url : `opc.tcp://localhost:${port}`,
        metricsUrl,
        output,
        exited,
        pid : child.pid,
        // Replaces the project file and asks for a reload; resolves once it is loaded.
        async reload(newProject) {
            writeFileSync(projectFile, text(newProject), "latin1");
            const loaded = new Promise((resolve) => {
                const onLine = (line) => {
                    if (/^opckvrn: project .* loaded/.test(line)) {
                        lines.off("line", onLine);
                        resolve(line);
                    }
                };
                lines.on("line", onLine);
            });
            child.kill("SIGHUP");
            return loaded;
        },
        // SIGTERM, then the exit status; the folder goes with it.
        async stop() {
            if (child.exitCode === null && child.signalCode === null) {
                child.kill("SIGTERM");
            }
            const e = await exited;
            rmSync(app, {recursive : true, force : true});
            return e;
        },
    };
}

// Starts kvrnsim (path in KVRNSIM_BINARY) on a free loopback port.
export async function startKvrnsim(args = []) {
    const exe = process.env.KVRNSIM_BINARY;
    if (!exe) {
        throw new Error("KVRNSIM_BINARY is not set");
    }
    const child = spawn(exe, [ "--port", "0", ...args ], {stdio : [ "ignore", "pipe", "inherit" ]});
    const exited =
        new Promise((resolve) => child.once("exit", (code, signal) => resolve({code, signal})));
    const lines = createInterface({input : child.stdout});
    // Lines of --log-requests, and who waits for them.
    const logged = [];
    const waiters = [];
    const address = await new Promise((resolve, reject) => {
        lines.on("line", (line) => {
            const m = /^kvrnsim listening on (\S+)$/.exec(line);
            if (m) {
                resolve(m[1]);
                return;
            }
            logged.push(line);
            for (const w of [...waiters]) {
                if (w.done()) {
                    waiters.splice(waiters.indexOf(w), 1);
                    w.resolve();
                }
            }
        });
        exited.then((e) => reject(new Error(`kvrnsim exited: ${JSON.stringify(e)}`)));
    });
    const countLogged = (pattern) => logged.filter((line) => pattern.test(line)).length;
    return {
        address,
        // With --log-requests: resolves once count more requests matching pattern were logged.
        waitRequests(pattern, count) {
            const target = countLogged(pattern) + count;
            const done = () => countLogged(pattern) >= target;
            return new Promise((resolve) => waiters.push({done, resolve}));
        },
        // With --log-requests: resolves once total requests matching pattern were logged since
        // the start.
        waitLogged(pattern, total) {
            const done = () => countLogged(pattern) >= total;
            return done() ? Promise.resolve() : new Promise((resolve) => waiters.push({done, resolve}));
        },
        // SIGUSR1: the faults held back by --faults-on-usr1 apply from now on.
        armFaults() {
            child.kill("SIGUSR1");
        },
        // Stores a value on the device as a client of its own would.
        async writeVariable(name, value) {
            const body = await (await fetch(`http://${address}/goform/writeVariable?novars=1` +
                                            `&var1=${name}&value1=${value}`))
                             .text();
            assert.equal(body, "OK\n");
        },
        // One simple variable as the device answers it: "OK\nNAME#Type\tSTATUS\nVALUE\n".
        async readVariable(name) {
            const body =
                await (await fetch(`http://${address}/goform/readVariable?novars=1&var1=${name}`))
                    .text();
            const lines = body.split("\n");
            return {status : lines[1].split("\t")[1], value : lines[2]};
        },
        // The bytes of an array variable.
        async readArray(name, size) {
            const body =
                await (await fetch(
                           `http://${address}/goform/readArray?&var=${name}&offs=0&size=${size}`))
                    .text();
            const [head, ...rest] = body.split("\n");
            assert.ok(head.endsWith("\t0"), body);
            return Buffer.from(rest.join("").replace(/\s/g, ""), "base64");
        },
        async stop() {
            child.kill("SIGTERM");
            return exited;
        },
    };
}
