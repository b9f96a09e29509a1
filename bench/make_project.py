#!/usr/bin/env python3
"""Writes a project file of N variables (default 8000, less the two system tags), laid out as
the server saves it: every attribute in its own section, keys numbered from 0.

    make_project.py FILE [N] [PORT] [--types 2,3,...] [--names item|device] [--catalogue FILE]

With PORT the devices are loopback addresses 127.0.X.Y:PORT instead of 10.0.X.Y. --types gives
the data-type codes used in turn (default a mix of simple types, texts and arrays); --names item
names the items "Var0", "Var1" ... instead of "Dev0.Var0" (a client can then count them);
--catalogue also writes the device catalogue (VARS.INI) of every variable, for kvrnsim."""
import argparse

# The kvrnsim type of each simple data-type code; arrays are read as arrays of their element.
DEVICE_TYPES = {2: ("Signed", 2), 3: ("Long", 4), 4: ("Float", 4), 8: ("Long", 4),
                11: ("Bit", 1), 13: ("ISaFLOAT", 4), 30: ("ArrayInt", 200),
                31: ("ArrayLong", 400), 32: ("ArrayFloat", 400)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("count", nargs="?", type=int, default=7998)
    parser.add_argument("port", nargs="?")
    parser.add_argument("--types", default="2,3,4,11,13,8,30,31,32")
    parser.add_argument("--names", choices=("device", "item"), default="device")
    parser.add_argument("--catalogue")
    args = parser.parse_args()
    count, port = args.count, args.port
    network, suffix = ("127.0", ":" + port) if port else ("10.0", "")
    types = [int(t) for t in args.types.split(",")]
    sections = {name: [] for name in (
        "Sezione1 Tag Create", "Sezione1 Tag Tipo", "Sezione1 DirittiAccesso", "Dispositivo",
        "NomeVar", "Gruppo", "NomeDispositivo", "PPP")}
    for i in range(count):
        device = i // 200
        kind = types[i % len(types)]
        name = f"Var{i}" if args.names == "item" else f"Dev{device}.Var{i}"
        sections["Sezione1 Tag Create"].append(f"Nome{i}={name}")
        sections["Sezione1 Tag Tipo"].append(f"Tipo{i}={kind}")
        if kind > 29:
            sections["Sezione1 Tag Tipo"].append(f"NumEl{i}=7")
            sections["Sezione1 Tag Tipo"].append(f"Offset{i}={i % 50}")
        sections["Sezione1 DirittiAccesso"].append(f"DA{i}={i % 2}")
        sections["Dispositivo"].append(f"Dis{i}={network}.{device // 250}.{device % 250 + 1}{suffix}")
        sections["NomeVar"].append(f"NV{i}=Var{i}")
        sections["Gruppo"].append(f"GR{i}={1 + i % 3}")
        sections["NomeDispositivo"].append(f"ND{i}=Dev{device}")
        sections["PPP"].append(f"PPP{i}=0")
    with open(args.file, "w", encoding="cp1252", newline="\r\n") as out:
        out.write(f"[Sezione1 NumeroTag]\nNumeroTag={count}\n")
        for name, lines in sections.items():
            out.write(f"[{name}]\n")
            out.write("\n".join(lines))
            out.write("\n")
    if args.catalogue:
        with open(args.catalogue, "w", encoding="cp1252", newline="\r\n") as out:
            out.write(f"[Variables]\nVariables={count}\n")
            for i in range(count):
                kind, length = DEVICE_TYPES[types[i % len(types)]]
                out.write(f"Variable{i}=Var{i}\nDataLength{i}={length}\nDataType{i}={kind}\n")


if __name__ == "__main__":
    main()
