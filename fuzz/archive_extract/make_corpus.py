#!/usr/bin/env python3
"""Writes the seed archives of fuzz_archive_extract into corpus/.

Most are hostile: each tries to write outside the directory it is unpacked
into, or declares more than it holds. The extraction tests replay them with
the outcome each must have. Run again after changing a case.
"""
import gzip
import io
import os
import struct
import tarfile
import zipfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
STAMP = (2024, 1, 2, 3, 4, 6)
MTIME = 1704164646


def zip_of(name, entries):
    """entries: (name, data, unix mode or None)"""
    with zipfile.ZipFile(os.path.join(OUT, name), "w", zipfile.ZIP_STORED) as z:
        for entry, data, mode in entries:
            info = zipfile.ZipInfo(entry, STAMP)
            if mode is not None:
                info.external_attr = mode << 16
                info.create_system = 3
            z.writestr(info, data)


def tar_members(entries):
    members = []
    for entry, data, kind, extra in entries:
        info = tarfile.TarInfo(entry)
        info.mtime = MTIME
        info.type = kind
        info.mode = extra.get("mode", 0o644)
        if kind == tarfile.REGTYPE:
            info.size = len(data)
        if "link" in extra:
            info.linkname = extra["link"]
        members.append((info, io.BytesIO(data) if kind == tarfile.REGTYPE else None))
    return members


def tar_bytes(entries):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as t:
        for info, data in tar_members(entries):
            t.addfile(info, data)
    return buffer.getvalue()


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def gz(data):
    return gzip.compress(data, mtime=0)


def main():
    os.makedirs(OUT, exist_ok=True)
    reg, dirtype = tarfile.REGTYPE, tarfile.DIRTYPE

    # Well-formed, for the fuzzer to start from.
    zip_of("plain.zip", [("dir/", b"", 0o40755), ("dir/a.txt", b"alpha\n", 0o100644), ("b.txt", b"beta\n", None)])
    write("plain.tar", tar_bytes([("dir", b"", dirtype, {"mode": 0o755}), ("dir/a.txt", b"alpha\n", reg, {})]))
    write("plain.tgz", gz(tar_bytes([("dir/a.txt", b"alpha\n", reg, {}), ("b.txt", b"beta\n", reg, {})])))

    # Names that leave the destination.
    zip_of("zip-slip-parent.zip", [("ok.txt", b"ok", None), ("../evil.txt", b"evil", None)])
    zip_of("zip-slip-nested.zip", [("a/../../evil.txt", b"evil", None)])
    zip_of("zip-slip-backslash.zip", [("..\\evil.txt", b"evil", None)])
    zip_of("zip-absolute.zip", [("/tmp/evil.txt", b"evil", None)])
    zip_of("zip-drive-letter.zip", [("C:/evil.txt", b"evil", None)])
    zip_of("zip-drive-backslash.zip", [("C:\\evil.txt", b"evil", None)])
    write("tar-slip-parent.tar", tar_bytes([("../evil.txt", b"evil", reg, {})]))
    write("tar-absolute.tgz", gz(tar_bytes([("/tmp/evil.txt", b"evil", reg, {})])))

    # Links: a tar link entry is refused; one that would be followed by the
    # next entry never gets that far.
    write("tar-symlink.tar", tar_bytes([
        ("first.txt", b"first", reg, {}),
        ("escape", b"", tarfile.SYMTYPE, {"link": "/tmp", "mode": 0o777}),
        ("escape/evil.txt", b"evil", reg, {}),
    ]))
    write("tar-hardlink.tar", tar_bytes([("hard", b"", tarfile.LNKTYPE, {"link": "/etc/passwd"})]))
    zip_of("zip-symlink.zip", [("escape", b"/tmp", 0o120777), ("escape/evil.txt", b"evil", None)])

    # Entries that go through a link already in the destination ("link",
    # made by the tests and the fuzz target, points outside).
    zip_of("through-link.zip", [("link/evil.txt", b"evil", None)])
    write("through-link.tar", tar_bytes([("link/sub", b"", dirtype, {"mode": 0o755})]))
    write("onto-link.tar", tar_bytes([("link", b"replaced", reg, {})]))

    # Special permission bits.
    write("setuid.tar", tar_bytes([("run", b"#!/bin/sh\n", reg, {"mode": 0o6755}),
                                   ("shared", b"", dirtype, {"mode": 0o1777})]))
    zip_of("setuid.zip", [("run", b"#!/bin/sh\n", 0o104755)])

    # Declared sizes larger than the data.
    info = tarfile.TarInfo("big.bin")
    info.size = 1 << 33
    info.mtime = MTIME
    write("huge-declared-size.tar", info.tobuf(format=tarfile.GNU_FORMAT) + b"0123456789".ljust(512, b"\0"))
    zip_of("huge-declared-size.zip", [("big.bin", b"0123456789" * 100, None)])
    data = bytearray(open(os.path.join(OUT, "huge-declared-size.zip"), "rb").read())
    central = data.rfind(b"PK\x01\x02")
    struct.pack_into("<II", data, 18, 0x7FFFFFFF, 0x7FFFFFFF)  # local header sizes
    struct.pack_into("<II", data, central + 20, 0x7FFFFFFF, 0x7FFFFFFF)
    write("huge-declared-size.zip", bytes(data))

    # Damaged streams.
    whole = gz(tar_bytes([("a.txt", b"a" * 4096, reg, {})]))
    write("truncated.tgz", whole[: len(whole) // 2])
    write("not-gzip.tgz", tar_bytes([("a.txt", b"a", reg, {})]))
    write("empty.zip", b"")


if __name__ == "__main__":
    main()
