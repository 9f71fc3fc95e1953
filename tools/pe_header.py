#!/usr/bin/env python3
"""The time stamp and checksum in the header of a Windows executable.

    pe_header.py fix EXE      set the time stamp to 0 and the checksum to the file's
    pe_header.py check EXE    exit 1 unless the time stamp is 0 and the checksum right

strip (objcopy) writes the time of its run into the header, or SOURCE_DATE_EPOCH,
and a checksum over that: a release needs neither, but a checksum of the content
alone keeps tools that check the field content.
"""
import struct
import sys


def header_offsets(data):
    """Offsets of the time stamp and of the checksum, or an error text."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None, "no MZ header"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or len(data) < pe + 24 + 68:
        return None, "no PE header"
    timestamp = pe + 4 + 4  # Machine (2), NumberOfSections (2), TimeDateStamp
    checksum = pe + 4 + 20 + 64  # behind the COFF header; the same place in PE32 and PE32+
    return (timestamp, checksum), None


def pe_checksum(data, checksum_offset):
    """The sum of the 16-bit words with their carries folded back in, the
    checksum field counted as 0, plus the length of the file."""
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack(f"<{len(padded) // 2}H", padded)
    skip = checksum_offset // 2
    total = sum(words) - words[skip] - words[skip + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("fix", "check"):
        sys.exit(__doc__.strip())
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    offsets, error = header_offsets(data)
    if error:
        sys.exit(f"pe_header: {path}: {error}")
    timestamp, checksum = offsets
    if mode == "fix":
        struct.pack_into("<I", data, timestamp, 0)
        struct.pack_into("<I", data, checksum, pe_checksum(bytes(data), checksum))
        with open(path, "wb") as f:
            f.write(data)
        return
    stamp = struct.unpack_from("<I", data, timestamp)[0]
    stored = struct.unpack_from("<I", data, checksum)[0]
    right = pe_checksum(bytes(data), checksum)
    if stamp != 0 or stored != right:
        sys.exit(f"pe_header: {path}: time stamp {stamp:#x} (want 0), checksum {stored:#x} (want {right:#x})")


if __name__ == "__main__":
    main()
