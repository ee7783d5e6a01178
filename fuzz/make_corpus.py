#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Texts come from the test tables (tests/devicepath/**, tests/base/text_parse_test.cpp);
the PE seeds are the built image and truncations and corruptions of it; the
firmware storage seeds are the built FFS file and volume, their DEPEX and small
volumes and files of every kind written here; the
structured targets get fixed pseudo-random byte strings. Run again after the
tables change: usage  fuzz/make_corpus.py [path/to/BoardPolicyDxe.efi]
"""
import hashlib
import random
import re
import shutil
import struct
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

# The first string of a table row: {"text", ...  or  {u"text", ...
ROW = re.compile(r'\{\s*u?"((?:[^"\\]|\\.)*)"\s*,')
# Any u"" literal (the number parser tables use them).
U_LITERAL = re.compile(r'u"((?:[^"\\]|\\.)*)"')


def unescape(text):
    return bytes(text, "utf-8").decode("unicode_escape")


def texts_from(paths, pattern):
    found = []
    for path in paths:
        for match in pattern.finditer(path.read_text()):
            text = unescape(match.group(1))
            if text and text not in found and len(text) < 400:
                found.append(text)
    return found


def write(target, data_list):
    folder = CORPUS / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for data in data_list:
        name = hashlib.sha1(data).hexdigest()[:16]
        (folder / name).write_bytes(data)
    print(f"{target}: {len(data_list)} seeds")


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def path_texts():
    tests = sorted((ROOT / "tests" / "devicepath").rglob("*.cpp"))
    texts = texts_from(tests, ROW)
    texts += ["PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x3)", "PciRoot(0x0)/Pci(0x8,0x1)/Pci(0x0,0x4)",
              "Pci(0x1,0x0),Pci(0x2,0x0)", "a)b/Pci(0x1,0x0)", "//", "Pci(0x1,0x0"]
    return [t for t in dict.fromkeys(texts) if "(" in t or "/" in t or "," in t]


def number_seeds():
    texts = texts_from([ROOT / "tests" / "base" / "text_parse_test.cpp"], U_LITERAL)
    texts += ["18446744073709551615", "18446744073709551616", "0x1f", "00x10", "ffffffffffffffff1",
              "192.168.0.1", "01.02.003.4", "1.2.3.4/24/8", "fe80::1/64", "1:2:3:4:5:6:7:8",
              "::ffff:1.2.3.4", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "0aFF"]
    seeds = []
    for text in dict.fromkeys(texts):
        raw = bytes(c if c < 0xF0 else 0x3F for c in (ord(ch) & 0xFF for ch in text))
        if "." in text:
            kinds = [3]
        elif ":" in text:
            kinds = [4]
        elif len(text) >= 36 and text[8:9] == "-":
            kinds = [5]
        else:
            kinds = [0, 1, 2, 6]
        for kind in kinds:
            seeds.append(bytes([kind, len(text) & 0xFF, len(text) // 2]) + raw)
    return seeds


def random_seeds(seed, count, low, high):
    rng = random.Random(seed)
    return [bytes(rng.getrandbits(8) for _ in range(rng.randint(low, high))) for _ in range(count)]


def image_seeds(image_path):
    image = Path(image_path).read_bytes()
    seeds = [image]
    for size in (64, 0x100, 0x200, 0x400, len(image) // 2, len(image) - 1):
        seeds.append(image[:size])
    lfanew = struct.unpack_from("<I", image, 0x3C)[0]
    optional = lfanew + 24

    def patched(offset, fmt, value):
        data = bytearray(image)
        struct.pack_into(fmt, data, offset, value)
        return bytes(data)

    seeds.append(patched(0x3C, "<I", len(image) + 8))           # e_lfanew past the end
    seeds.append(patched(lfanew + 4, "<H", 0x14C))              # i386 machine
    seeds.append(patched(lfanew + 6, "<H", 0))                  # no sections
    seeds.append(patched(optional + 56, "<I", 0x1000))          # SizeOfImage too small
    seeds.append(patched(optional + 16, "<I", 0))               # entry point in the headers
    seeds.append(patched(optional + 112 + 5 * 8 + 4, "<I", 0))  # relocations dropped
    return seeds


def binary_path_seeds():
    """The binary paths of the path texts, as the converter gives them."""
    import subprocess
    devpath = ROOT / "build" / "bin" / "devpath"
    seeds = []
    for text in path_texts():
        run = subprocess.run([str(devpath), "--raw", "--", text], capture_output=True)
        if run.returncode == 0 and run.stdout not in seeds:
            seeds.append(run.stdout)
    return seeds


def ffs_file(name, kind, sections, polarity=1):
    """An FFS file of the given sections, 4-byte aligned, fixed file checksum."""
    data = bytearray(24)
    for section_type, body in sections:
        while len(data) % 4:
            data.append(0)
        size = 4 + len(body)
        data += struct.pack("<I", size)[:3] + bytes([section_type]) + body
    header = bytearray(name + bytes([0, 0, kind, 0]) + struct.pack("<I", len(data))[:3] + b"\0")
    header[16] = (0x100 - sum(header) % 0x100) % 0x100
    header[17] = 0xAA
    header[23] = 0xF8 if polarity else 0x07
    return bytes(header) + bytes(data[24:])


def ffs_volume(files, block=0x200):
    """An FFS2 volume of erase polarity 1 holding the files 8-byte aligned."""
    body = bytearray()
    for data in files:
        while (72 + len(body)) % 8:
            body.append(0xFF)
        body += data
    length = 72 + len(body)
    length += -length % block
    body += b"\xFF" * (length - 72 - len(body))
    fs2 = bytes.fromhex("78E58C8C3D8A1C4F9935896185C32DD3")
    header = bytearray(bytes(16) + fs2 + struct.pack("<QIIHHHBB", length, 0x4856465F, 0x0003FEFF,
                                                     72, 0, 0, 0, 2))
    header += struct.pack("<IIII", length // block, block, 0, 0)
    header[50:52] = struct.pack("<H", -sum(struct.unpack("<36H", header)) % 0x10000)
    return bytes(header) + bytes(body)


def ffs_seeds(efi_dir):
    ffs = (Path(efi_dir) / "BoardPolicyDxe.ffs").read_bytes()
    fv = (Path(efi_dir) / "BoardPolicy.fv").read_bytes()
    depex = ffs[28:28 + 54]
    guid = bytes(range(16))
    tiny_driver = ffs_file(guid, 0x07, [(0x13, bytes([6, 8])), (0x10, b"MZ" + bytes(62)),
                                        (0x15, "Tiny".encode("utf-16-le") + b"\0\0"),
                                        (0x14, b"\x01\x00" + "1".encode("utf-16-le") + b"\0\0")])
    seeds = [ffs, fv, depex, tiny_driver, ffs_file(guid, 0x02, [(0x19, b"raw")], polarity=0),
             ffs_volume([tiny_driver]),
             ffs_volume([ffs_file(bytes(16), 0xF0, []), tiny_driver,
                         ffs_file(bytes(reversed(range(16))), 0x01, [])]),
             bytes([9, 2]) + guid + bytes([8]), bytes([0]) + guid + bytes([8]),
             bytes([6, 7, 4, 5, 8])]
    return seeds


def main():
    image = sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "efi" / "BoardPolicyDxe.efi"
    write("text_to_device_path", [utf16(t) for t in path_texts()])
    write("number_parsers", number_seeds())
    write("keyword_structured", random_seeds(1, 40, 16, 160))
    write("device_path_ops", random_seeds(2, 40, 8, 200))
    write("driver_entry", random_seeds(3, 40, 16, 96))
    write("pe_loader", image_seeds(image))
    write("device_path_to_text", binary_path_seeds())
    write("ffs_reader", ffs_seeds(Path(image).parent))


if __name__ == "__main__":
    main()
