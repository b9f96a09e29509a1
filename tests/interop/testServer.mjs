// Starts ua_test_server (path in UA_TEST_SERVER) and talks to it over stdin/stdout.
import {spawn} from "node:child_process";
import {createInterface} from "node:readline";

// args: extra command-line flags of the server; wrapper: a command that runs it (for example
// prlimit with its options); env: variables added to its environment.
export async function startServer({args = [], wrapper = [], env = {}} = {}) {
    const exe = process.env.UA_TEST_SERVER;
    if (!exe) {
        throw new Error("UA_TEST_SERVER is not set");
    }
    const argv = [...wrapper, exe, "--port", "0", ...args ];
    const child = spawn(argv[0], argv.slice(1),
                        {stdio : [ "pipe", "pipe", "inherit" ], env : {...process.env, ...env}});
    const events = [];
    const waiters = [];
    const lines = createInterface({input : child.stdout});
    let resolvePort;
    const portPromise = new Promise((resolve, reject) => {
        resolvePort = resolve;
        child.once("exit", (code) => reject(new Error(`server exited with ${code}`)));
    });
    lines.on("line", (line) => {
        const m = /^LISTENING (\d+)$/.exec(line);
        if (m) {
            resolvePort(Number(m[1]));
            return;
        }
        const ev = JSON.parse(line);
        events.push(ev);
        for (const w of [...waiters]) {
            if (w.match(ev)) {
                waiters.splice(waiters.indexOf(w), 1);
                w.resolve(ev);
            }
        }
    });
    const port = await portPromise;
    const server = {
        port,
        pid : child.pid,
        url : `opc.tcp://localhost:${port}`,
        events,
        // Resolves with the first event (already seen from index `from` on, or future) that
        // matches.
        waitFor(match, from = 0) {
            const seen = events.slice(from).find(match);
            if (seen) {
                return Promise.resolve(seen);
            }
            return new Promise((resolve) => waiters.push({match, resolve}));
        },
        // Sends a command and waits for its acknowledgement.
        async command(text) {
            const before = events.length;
            child.stdin.write(text + "\n");
            const ev = await new Promise((resolve) => waiters.push({
                match : (e) => (e.ev === "ok" || e.ev === "error") && e.command === text,
                resolve
            }));
            if (ev.ev !== "ok") {
                throw new Error(`command failed: ${text}`);
            }
            return events.slice(before);
        },
        // Ends the server through its input; a non-zero exit (a sanitizer report) is an error.
        async stop() {
            const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
            child.stdin.end();
            const code = await exited;
            if (code !== 0) {
                throw new Error(`server exited with ${code}`);
            }
        },
    };
    return server;
}
