// The node-opcua side of bench/opcua_vs_nodeopcua.sh: N Int32 variables s=Bench.V0 ..
// Bench.V<N-1> in the server's own namespace, on a free loopback port, every variable given a
// new value once a second.
//
//   node server.mjs [COUNT] [PKI_DIR]      (default 8000; PKI_DIR keeps the server certificate)
//
// Prints "create_ms: T" (time to create the variables), "prefix: ns=I;s=Bench.V" and "port: P",
// then runs until it is killed.
import {DataType, OPCUACertificateManager, OPCUAServer} from "node-opcua";

const count = Number(process.argv[2] ?? 8000);
const pkiDir = process.argv[3];

const server = new OPCUAServer({
    port : 0,
    host : "127.0.0.1",
    hostname : "localhost",
    serverCertificateManager : pkiDir ? new OPCUACertificateManager({
        rootFolder : pkiDir,
        automaticallyAcceptUnknownCertificate : true,
    })
                                      : undefined,
    serverInfo : {applicationName : {text : "Bench Server"}},
});
await server.initialize();

const addressSpace = server.engine.addressSpace;
const namespace = addressSpace.getOwnNamespace();
const folder = namespace.addFolder(addressSpace.rootFolder.objects, {browseName : "Bench"});
const variables = [];
const start = performance.now();
for (let i = 0; i < count; ++i) {
    variables.push(namespace.addVariable({
        organizedBy : folder,
        browseName : `V${i}`,
        nodeId : `s=Bench.V${i}`,
        dataType : "Int32",
        value : {dataType : DataType.Int32, value : i},
    }));
}
const createMs = performance.now() - start;

await server.start();
console.log(`create_ms: ${createMs.toFixed(1)}`);
console.log(`prefix: ns=${namespace.index};s=Bench.V`);
console.log(`port: ${server.endpoints[0].port}`);

// Every tick changes every value, so each monitored item has one data change per second.
let tick = 0;
setInterval(() => {
    ++tick;
    for (let i = 0; i < variables.length; ++i) {
        variables[i].setValueFromSource({dataType : DataType.Int32, value : tick + i});
    }
}, 1000);
