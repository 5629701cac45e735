# Builds hostile archives for the unpacking tests: make_hostile_archives.py OUT_FOLDER OUTSIDE_FOLDER
import gzip
import io
import os
import struct
import sys
import tarfile
import zipfile

out, outside = sys.argv[1], sys.argv[2]


def tar(name, members, mode="w", fmt=tarfile.GNU_FORMAT, encoding="utf-8"):
    with tarfile.open(os.path.join(out, name), mode, format=fmt, encoding=encoding) as t:
        for info, data in members:
            t.addfile(info, io.BytesIO(data) if data is not None else None)


def entry(name, kind=tarfile.REGTYPE, data=b"", mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.mtime = 1700000000
    return info, data if kind == tarfile.REGTYPE else None


def zip_(name, members):
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        for info_name, data, attr in members:
            info = zipfile.ZipInfo(info_name, (2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            if attr is not None:
                info.create_system = 3
                info.external_attr = attr << 16
            z.writestr(info, data)


victim = os.path.join(outside, "victim")
zip_("dotdot.zip", [("ok.txt", b"ok", None), ("../escaped.txt", b"bad", None)])
zip_("dotdot-deep.zip", [("a/b/../../../escaped.txt", b"bad", None)])
zip_("absolute.zip", [(os.path.join(outside, "abs.txt"), b"bad", None)])
tar("dotdot.tar", [entry("ok.txt", data=b"ok"), entry("../escaped.txt", data=b"bad"), entry("more.txt", data=b"m")])
tar("absolute.tar", [entry(os.path.join(outside, "abs.txt"), data=b"bad"), entry("ok.txt", data=b"ok")])
tar("symlink-then-file.tar", [entry("a", tarfile.SYMTYPE, link=victim), entry("a/authorized_keys", data=b"key")])
tar("symlink-dotdot.tar", [entry("up", tarfile.SYMTYPE, link=".."), entry("up/escaped.txt", data=b"bad"),
                           entry("keep.txt", data=b"k")])
zip_("symlink.zip", [("link", victim.encode(), 0o120777), ("link/authorized_keys", b"key", None)])
tar("hardlink-passwd.tar", [entry("pw", tarfile.LNKTYPE, link="/etc/passwd"), entry("ok.txt", data=b"ok")])
tar("hardlink-outside.tar", [entry("h", tarfile.LNKTYPE, link="../victim-file"), entry("ok.txt", data=b"ok")])
tar("device.tar", [entry("null", tarfile.CHRTYPE), entry("disk", tarfile.BLKTYPE), entry("ok.txt", data=b"ok")])
tar("fifo.tar", [entry("pipe", tarfile.FIFOTYPE), entry("ok.txt", data=b"ok")])
tar("setuid.tar", [entry("run", data=b"#!/bin/sh\n", mode=0o6755), entry("sticky", tarfile.DIRTYPE, mode=0o1777)])
zip_("setuid.zip", [("run", b"#!/bin/sh\n", 0o106755), ("other", b"x", 0o100644)])
zip_("duplicate.zip", [("dup.txt", b"first", None), ("dup.txt", b"second", None)])
tar("duplicate.tar", [entry("dup.txt", data=b"first"), entry("dup.txt", data=b"second")])
tar("latin1.tar", [entry("caf\u00e9.txt", data=b"c"), entry("b.txt", data=b"b")], encoding="latin-1")
tar("locked-folder.tar", [entry("locked", tarfile.DIRTYPE, mode=0o000), entry("locked/inside.txt", data=b"i")])
with zipfile.ZipFile(os.path.join(out, "empty.zip"), "w"):
    pass
tar("empty.tar", [])
tar("only-links.tar.gz", [entry("l", tarfile.SYMTYPE, link="/etc"), entry("d", tarfile.CHRTYPE)], mode="w:gz")
tar("dot-only.tar", [entry(".", tarfile.DIRTYPE, mode=0o755), entry("./", tarfile.DIRTYPE, mode=0o755)])
# A damaged central directory: a good archive whose directory signatures are overwritten.
good = io.BytesIO()
with zipfile.ZipFile(good, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"a" * 1000)
    z.writestr("b.txt", b"b" * 1000)
damaged = bytearray(good.getvalue())
at = damaged.find(b"PK\x01\x02")
damaged[at:at + 46] = b"\xff" * 46
open(os.path.join(out, "damaged.zip"), "wb").write(bytes(damaged))
open(os.path.join(out, "truncated.tar.gz"), "wb").write(b"\x1f\x8b\x08\x00" + b"\x00" * 20)
open(os.path.join(out, "not-a-tar.tar"), "wb").write(good.getvalue())
open(os.path.join(out, "...gz"), "wb").write(b"\x1f\x8b")
# A bomb: 256 MiB of zeros in a few hundred kilobytes.
with zipfile.ZipFile(os.path.join(out, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("zeros.bin", "w", force_zip64=False) as member:
        block = bytes(1 << 20)
        for _ in range(256):
            member.write(block)
with gzip.open(os.path.join(out, "bomb.gz"), "wb") as member:
    block = bytes(1 << 20)
    for _ in range(256):
        member.write(block)
# A central directory listing two entries that share one body (the reader meets only one of them).
one = io.BytesIO()
with zipfile.ZipFile(one, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"a" * 1000)
data = one.getvalue()
end = data.rfind(b"PK\x05\x06")
size, offset = struct.unpack_from("<II", data, end + 12)
record = data[offset:offset + size]
directory = record + record.replace(b"a.txt", b"b.txt")
overlap = bytearray(data[:offset] + directory + data[end:])
struct.pack_into("<HHII", overlap, offset + len(directory) + 8, 2, 2, len(directory), offset)
open(os.path.join(out, "overlap.zip"), "wb").write(bytes(overlap))
# An end record that counts one entry more than the directory holds.
two = io.BytesIO()
with zipfile.ZipFile(two, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", b"a")
    z.writestr("b.txt", b"b")
miscounted = bytearray(two.getvalue())
struct.pack_into("<HH", miscounted, miscounted.rfind(b"PK\x05\x06") + 8, 3, 3)
open(os.path.join(out, "miscounted.zip"), "wb").write(bytes(miscounted))
# A name marked as UTF-8 that is not UTF-8.
named = io.BytesIO()
with zipfile.ZipFile(named, "w") as z:
    z.writestr("\u00e9X.txt", b"x")
    z.writestr("ok.txt", b"ok")
open(os.path.join(out, "bad-utf8.zip"), "wb").write(named.getvalue().replace("\u00e9X".encode(), b"\xff\xfeX"))
# Two entries whose names differ only in how the accent is written, and a file and a folder of one name.
zip_("accents.zip", [("caf\u00e9.txt", b"one", None), ("cafe\u0301.txt", b"two", None)])
zip_("file-and-folder.zip", [("docs", b"f", None), ("docs/a.txt", b"a", None)])
# Names not marked as UTF-8: code page 437 bytes (0x9A is U+00DC), and UTF-8 bytes left unmarked.
for archive, placeholder, name in (("cp437.zip", "Qber.txt", b"\x9aber.txt"),
                                   ("utf8-unmarked.zip", "QQber.txt", "\u00dcber.txt".encode())):
    unmarked = io.BytesIO()
    with zipfile.ZipFile(unmarked, "w") as z:
        z.writestr(placeholder, b"u")
    open(os.path.join(out, archive), "wb").write(unmarked.getvalue().replace(placeholder.encode(), name))
