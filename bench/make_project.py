#!/usr/bin/env python3
"""Writes a project file of N variables (default 8000, less the two system tags), laid out as
the server saves it: every attribute in its own section, keys numbered from 0.

    make_project.py FILE [N] [PORT]

With PORT the devices are loopback addresses 127.0.X.Y:PORT instead of 10.0.X.Y."""
import sys


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 7998
    port = sys.argv[3] if len(sys.argv) > 3 else None
    network, suffix = ("127.0", ":" + port) if port else ("10.0", "")
    types = [2, 3, 4, 11, 13, 8, 30, 31, 32]
    sections = {name: [] for name in (
        "Sezione1 Tag Create", "Sezione1 Tag Tipo", "Sezione1 DirittiAccesso", "Dispositivo",
        "NomeVar", "Gruppo", "NomeDispositivo", "PPP")}
    for i in range(count):
        device = i // 200
        kind = types[i % len(types)]
        sections["Sezione1 Tag Create"].append(f"Nome{i}=Dev{device}.Var{i}")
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
    with open(path, "w", encoding="cp1252", newline="\r\n") as out:
        out.write(f"[Sezione1 NumeroTag]\nNumeroTag={count}\n")
        for name, lines in sections.items():
            out.write(f"[{name}]\n")
            out.write("\n".join(lines))
            out.write("\n")


if __name__ == "__main__":
    main()
