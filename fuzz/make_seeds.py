#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The seeds are real frames of the transmitter's protocol and typical number texts, laid out
as each target reads its input (see the comment at the top of each fuzz_*.cpp). Run it
again after changing an input layout; the files are committed.
"""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent / "corpus"

ADDRESS = bytes.fromhex("3A BD EF B1 34")


def hexb(text):
    return bytes.fromhex(text)


def answer(command, data, preamble=5, address1=0x3A):
    body = bytes([0x86, address1]) + ADDRESS[1:] + bytes([command, len(data)]) + bytes(data)
    check = 0
    for b in body:
        check ^= b
    return b"\xff" * preamble + body + bytes([check])


GOOD = hexb("FF FF FF FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D")
LONG = hexb("FF FF 86 3A BD EF B1 34 6F 16 12 34 01 02 03 04 05 06 07 08 09 0A 0B "
            "0C 0D 0E 0F 10 11 12 13 14 20")

# Receive path: header (bits 0..3 number of chunk sizes, bit 4 answer mode), sizes, stream.
receive = {
    "good-one-chunk": b"\x00" + GOOD,
    "good-byte-by-byte": b"\x01\x00" + GOOD,
    "good-chunks-7-3": b"\x02\x06\x02" + GOOD,
    "longest-answer": b"\x00" + LONG,
    "probe-constant-ram9": b"\x01\x04" + answer(0x6F, [0, 0] + [0x81, 0, 0, 0] * 5),
    "first-byte-not-ff": b"\x00" + hexb("00 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9D"),
    "bad-delimiter": b"\x00" + hexb("FF FF 87 3A BD EF B1 34 71 06 00 00 81 00 00 00 9C"),
    "short-delimiter": b"\x00" + hexb("FF FF 06 3A BD EF B1 34 71 06 00 00 81 00 00 00 1D"),
    "address-byte-3-wrong": b"\x00" + hexb("FF FF 86 3A BD 00 B1 34 71 06 00 00 81 00 00 00 72"),
    "address-byte-5-wrong": b"\x00" + hexb("FF FF 86 3A BD EF B1 35 71 06 00 00 81 00 00 00 9C"),
    "wrong-check": b"\x00" + hexb("FF FF 86 3A BD EF B1 34 71 06 00 00 81 00 00 00 9E"),
    "byte-count-0": b"\x00" + hexb("FF FF 86 3A BD EF B1 34 71 00 1A 1A 1A"),
    "byte-count-26": b"\x00" + hexb("FF FF 86 3A BD EF B1 34 71 1A 00 00 81 00 00 00 00 00"),
    "trailing-byte": b"\x00" + GOOD + b"\x00",
    "long-preamble": b"\x01\x1f" + b"\xff" * 60 + GOOD,
    "chunk-of-300": b"\x00" + (b"\xff" * 24 + GOOD).ljust(300, b"\x55"),
    "second-attempt-good": b"\x02\x10\x93"
    + hexb("FF FF 86 3A BD EF B1 35 71 06 00 00 81 00 00 00 9C") + GOOD,
    "answer-mode": b"\x11\x02" + bytes([0xFF, 4, 0x3A, 0x71, 5, 0, 0, 0x81, 0, 0, 0]),
}

# BuildFrame: name source, table row, edit kind, position, character, address, count,
# earlier row and count, 25 staged bytes, then (name source odd) the name itself.
ROWS = ["ReadUniqIdent", "ReadPV", "WriteCasKonst", "Write_range", "ReadRAM", "WriteRAM",
        "ReadEEPROM", "WriteEEPROM", "ReadEEPROM2", "WriteEEPROM2", "ReadRTCC", "WriteRTCC",
        "Stop", "Continue", "WriteDA", "Reset", "NastOfs", "NastFS", "STOPFAZ", "WriteCalRC",
        "Kalibr_RC"]


def frame(name, address, count, staged=b"", edit=(0, 0, 0), earlier=("WriteEEPROM", 20)):
    head = bytes([0, ROWS.index(name), *edit]) + struct.pack(">HB", address, count)
    head += bytes([ROWS.index(earlier[0]), earlier[1]])
    return head + staged.ljust(25, b"\x00")


def raw_name(text, address=0, count=0, utf16=False):
    head = bytes([3 if utf16 else 1, 0, 0, 0, 0]) + struct.pack(">HB", address, count)
    data = text.encode("utf-16-le") if utf16 else text.encode("utf-8")
    return head + bytes([ROWS.index("WriteEEPROM"), 20]) + bytes(25) + data


FLOATS = bytes.fromhex("81 00 00 00 82 A0 00 00 87 48 00 00 8A 7A 00 00 7A 23 D7 0A")
buildframe = {
    "read-eeprom-60-8": frame("ReadEEPROM", 60, 8),
    "reset": frame("Reset", 0, 0),
    "stop": frame("Stop", 0, 0),
    "continue": frame("Continue", 0, 0),
    "read-ram-9-20": frame("ReadRAM", 9, 20),
    "read-ram-0102": frame("ReadRAM", 0x0102, 20),
    "write-eeprom-1132-4": frame("WriteEEPROM", 1132, 4, FLOATS[:4]),
    "write-eeprom-20-floats": frame("WriteEEPROM", 1040, 20, FLOATS),
    "write-eeprom-count-0": frame("WriteEEPROM", 512, 0),
    "write-eeprom-count-26": frame("WriteEEPROM", 512, 26, FLOATS),
    "write-ram-25": frame("WriteRAM", 3, 25, bytes(range(1, 26))),
    "write-cas-konst": frame("WriteCasKonst", 0, 9, FLOATS[:4]),
    "write-range": frame("Write_range", 0, 3, b"\x02"),
    "stopfaz": frame("STOPFAZ", 0x0105, 0),
    "kalibr-rc": frame("Kalibr_RC", 0, 0, b"\x12\x34"),
    "case-changed": frame("ReadEEPROM", 60, 8, edit=(1, 0, 0)),
    "trailing-blank": frame("Reset", 0, 0, edit=(5, 0, 0)),
    "raw-name": raw_name("ReadEEPROM ", 60, 8),
    "raw-name-utf16": raw_name("Čtení", 60, 8, utf16=True),
}


def f32(x):
    return struct.pack(">f", x)


def f64(x):
    return struct.pack(">d", x)


# Number routines: selector (bits 0..2 routine, bit 3 comma, bit 4 third separator,
# bit 5 UTF-16 text), then the argument.
numbertext = {
    "parse-point": b"\x00" + b"1.5",
    "parse-comma": b"\x08" + b"1,5",
    "parse-exponent": b"\x00" + b" -12.5e3\t",
    "parse-two-commas": b"\x00" + b"1,2,3",
    "parse-single-max": b"\x00" + b"3.40282347E38",
    "parse-beyond-single": b"\x00" + b"3.5E38",
    "parse-subnormal": b"\x00" + b"1.40129846E-45",
    "parse-utf16": b"\x28" + "0,02".encode("utf-16-le"),
    "general-1234567": b"\x01" + f32(1234567.0) + b"\x05",
    "general-1e-5": b"\x01" + f32(0.00001) + b"\x08",
    "general-double": b"\x02" + f64(999.96) + b"\x05\x03\x01",
    "fixed-99.996": b"\x02" + f64(99.996) + b"\x05\x07\x02",
    "conductivity-1000": b"\x03" + f32(0.001),
    "conductivity-999.96": b"\x03" + f32(999.96e-6),
    "conductivity-123.4": b"\x03" + f32(123.4e-6),
    "conductivity-99.996": b"\x0b" + f32(99.996e-6),
    "conductivity-minus-12": b"\x03" + f32(-12e-6),
    "conductivity-2e6": b"\x03" + f32(2.0),
    "uprava-point": b"\x04\x00\x00" + b"1,2,3",
    "uprava-comma": b"\x0c\x00\x00" + b"0.02",
    "uprava-other": b"\x14\x00\x3b" + b"1.5,2",
    "device-float-one": b"\x05" + f32(1.0) + hexb("81 00 00 00") + FLOATS + bytes(5)
    + bytes([17, 128 + 3, 0x81, 0x23, 128 + 25, 7]),
    "device-float-big": b"\x05" + f32(3.0e38) + hexb("FE 7F FF FF") + bytes(25)
    + bytes([22, 128 + 12, 0, 0, 128 + 26, 0]),
    "windows1250-note": b"\x06" + "Měření vodivosti – č. 5".encode("cp1250"),
    "integer-300": b"\x07" + struct.pack(">i", 300) + b"\x41" + b"300",
    "integer-minus-1": b"\x07" + struct.pack(">i", -1) + b"\x00" + b" -1",
    "integer-min": b"\x07" + struct.pack(">i", -2**31) + b"\xc3" + b"+0256",
}

IAC, SB, SE, WILL, DO = 0xFF, 0xFA, 0xF0, 0xFB, 0xFD


def sub(payload, option=44):
    return bytes([IAC, SB, option]) + payload.replace(b"\xff", b"\xff\xff") + bytes([IAC, SE])


# Telnet: header (bits 0..3 number of chunk sizes, bit 4 script mode), sizes, stream or steps.
SER2NET_OPENING = bytes([IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, 0xFE, 1, IAC, DO, 0,
                         IAC, WILL, 0, IAC, DO, 44])
telnet = {
    "ser2net-opening": b"\x00" + SER2NET_OPENING,
    "ser2net-in-use": b"\x02\x04\x00" + SER2NET_OPENING + b"Port already in use\r\n",
    "acknowledgements": b"\x01\x02" + sub(b"\x65\x00\x00\x09\x60") + sub(b"\x66\x08")
    + sub(b"\x67\x02") + sub(b"\x68\x01") + sub(b"\x70\x03"),
    "answer-with-commands": b"\x00" + bytes([IAC, IAC, IAC, IAC, 0x86, IAC, 0xF1]) + b"\x3a"
    + sub(b"\x6b\xff") + b"\xbd\xef" + bytes([IAC, DO, 44]),
    "sb-without-option": b"\x00" + bytes([IAC, SB, IAC, SE]) + b"\xff\xff\x86",
    "sb-without-se": b"\x00" + bytes([IAC, SB, 44, 112, 3, IAC, 0xF1]) + b"A",
    "shifted-answers": b"\x00" + sub(b"\x85\x00") + sub(b"\x90\x00") + sub(b"\xff\x00"),
    # Steps: data, a negotiation, a subnegotiation with a 255, a NOP.
    "script": b"\x10" + b"\x00\x03\xff\x01\x02" + b"\x01\x02\x2c" + b"\x02\x2c\x02\x6b\xff"
    + b"\x03\x01",
}

# Network port names: header (bit 0 UTF-16, bit 1 "tcp://" before, bit 2 "rfc2217://"
# before, bit 3 ":PORT" from two bytes after), then the name.
netaddress = {
    "tcp-ipv4": b"\x00" + b"tcp://127.0.0.1:2001",
    "rfc2217-name": b"\x00" + b"rfc2217://plant-box.local:2217",
    "upper-case": b"\x00" + b"RFC2217://LOCALHOST:21001",
    "ipv6-loopback": b"\x00" + b"tcp://[0::1]:21001",
    "ipv6-upper": b"\x00" + b"rfc2217://[FE80::1]:2217",
    "ipv6-scope": b"\x00" + b"rfc2217://[fe80::1%eth0]:2217",
    "ipv4-mapped": b"\x00" + b"tcp://[::ffff:127.0.0.1]:2001",
    "one-slash": b"\x00" + b"rfc2217:/box:2217",
    "no-slash": b"\x00" + b"tcp:box:2001",
    "path": b"\x00" + b"tcp://box:2000/ttyS0",
    "user": b"\x00" + b"tcp://user@box:2000",
    "unbracketed-ipv6": b"\x00" + b"tcp://::1:2000",
    "port-from-bytes": b"\x0a" + b"\x08\xae" + b"box",
    "utf16": b"\x05" + "[::1]:2217".encode("utf-16-le"),
}

for target, seeds in (("receive", receive), ("buildframe", buildframe),
                      ("numbertext", numbertext), ("telnet", telnet),
                      ("netaddress", netaddress)):
    folder = root / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
