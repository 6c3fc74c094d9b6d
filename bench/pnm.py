"""Reads the binary netpbm pages the grey benches pass between tools: P4
(bilevel, as a boolean array, True black) and P5 (8-bit grey). Shared by
bench/grey-metrics.py and bench/grey-scans.py."""
import numpy as np


def read_pnm(path):
    data = open(path, "rb").read()
    fields, pos = [], 2
    magic = data[:2]
    need = 3 if magic == b"P5" else 2
    while len(fields) < need:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    pos += 1
    w, h = fields[0], fields[1]
    if magic == b"P4":
        stride = (w + 7) // 8
        bits = np.unpackbits(np.frombuffer(data, np.uint8, stride * h, pos).reshape(h, stride), axis=1)
        return bits[:, :w].astype(bool)  # True = black
    if magic == b"P5":
        return np.frombuffer(data, np.uint8, w * h, pos).reshape(h, w)
    raise SystemExit(f"{path}: not P4 or P5")
