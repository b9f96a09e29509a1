// Starts the real opckvrn (path in OPCKVRN_BINARY) headless on a free port, in a temporary
// application folder holding the project the caller gives.
import {spawn} from "node:child_process";
import {mkdtempSync, mkdirSync, writeFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {createInterface} from "node:readline";

// tags: [{name, type, access, elements}] as the project file lists them.
export function projectText(tags) {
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
           section("Dispositivo", tags.map((t, i) => `Dis${i}=127.0.0.1`)) +
           section("NomeVar", tags.map((t, i) => `NV${i}=${t.name.split(".").pop()}`)) +
           section("Gruppo", tags.map((t, i) => `GR${i}=1`)) +
           section("NomeDispositivo", tags.map((t, i) => `ND${i}=${t.name.split(".")[0]}`)) +
           section("PPP", tags.map((t, i) => `PPP${i}=0`));
}

export async function startOpckvrn(project) {
    const exe = process.env.OPCKVRN_BINARY;
    if (!exe) {
        throw new Error("OPCKVRN_BINARY is not set");
    }
    const app = mkdtempSync(join(tmpdir(), "opckvrn-"));
    mkdirSync(join(app, "Progetti"));
    const projectFile = join(app, "Progetti", "p.cnf");
    writeFileSync(projectFile, typeof project === "string" ? project : projectText(project),
                  "latin1");
    writeFileSync(join(app, "OPCTKVRN.ini"), `[Gestione Progetti]\r\nprogatt=${projectFile}\r\n`);
    const child = spawn(
        exe, [ "--headless", "--app-dir", app, "--opcua-port", "0", "--opcua-bind", "127.0.0.1" ],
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
    lines.on("line", (line) => {
        output.push(line);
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
        url : `opc.tcp://localhost:${port}`,
        output,
        exited,
        pid : child.pid,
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
