#!/usr/bin/env python3
"""Writes manifest.json for a folder laid out as the program directory expects, so that any static
web server can serve updates and models:

  <folder>/tarnquil                      the program               kind "app",     platform "linux"
  <folder>/bin/linux/*.so                the inference runtimes    kind "runtime", platform "linux"
  <folder>/models/<model folder>/...     model files               kind "model",   group from the folder
  anything else                          data                      kind "data",    platform "any"

Every entry gets its size and SHA-256. URLs are the relative paths (resolved by the program
against its update base URL) or, with --base, absolute URLs under that base.

With --sign KEYFILE (an Ed25519 private key in PEM, as `openssl genpkey -algorithm ed25519` writes
it) every program and runtime entry gets a "signature": 128 hex digits, the Ed25519 signature of
the lines the program checks it against (src/update/update_sign.h), made by the openssl command.
A program built without the matching public key stages no program or runtime file.

  tools/make_manifest.py FOLDER --version 1.0 [--base https://host/path] [--sign KEYFILE]
  tools/make_manifest.py --pubkey KEYFILE     the key's public half as the build takes it
                                              (cmake -DTQ_UPDATE_PUBKEY=...)
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile

# Model folders the program knows, with the group that ties their files together.
GROUPS = {
    "sherpa-onnx-streaming-zipformer-zh-14M-2023": "asr_zh",
    "sherpa-onnx-streaming-zipformer-en-20M-2023": "asr_en",
    "sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20": "asr_bilingual",
    "opus-mt-zh-en": "mt_zh_en",
    "opus-mt-en-zh": "mt_en_zh",
    "punct-ct-transformer-zh-en-int8": "punct",
}
SKIP_SUFFIXES = (".part", ".chunk", ".tqver")


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def entry_for(rel, path, base):
    parts = rel.split("/")
    entry = {"path": rel, "url": (base.rstrip("/") + "/" + rel) if base else rel}
    if rel == "tarnquil":
        entry.update(kind="app", platform="linux", label="Tarnquil")
    elif parts[:2] == ["bin", "linux"]:
        entry.update(kind="runtime", platform="linux")
    elif parts[0] == "models" and len(parts) > 2:
        entry.update(kind="model", group=GROUPS.get(parts[1], parts[1]))
    else:
        entry.update(kind="data")
    entry.update(size=os.path.getsize(path), sha256=sha256_of(path))
    return entry


# The capacities of the program's fields; a longer value would be cut there and never verify.
FIELD_CAPS = {"kind": 15, "platform": 15, "path": 255, "sha256": 71, "version": 63}


def signed_text(entry):
    """The lines a program or runtime entry's signature covers: its fields as the program holds
    them after reading the entry (defaults filled in, an "app" path cut to its file name)."""
    fields = {
        "kind": entry.get("kind") or "data",
        "platform": entry.get("platform") or "any",
        "path": entry["path"],
        "sha256": entry.get("sha256", ""),
        "version": entry.get("version") or "-",
    }
    if fields["kind"] == "app":
        cut = max(fields["path"].rfind("/"), fields["path"].rfind("\\"))
        if fields["path"][cut + 1:]:
            fields["path"] = fields["path"][cut + 1:]
    for name, value in fields.items():
        raw = value.encode("utf-8")
        if len(raw) > FIELD_CAPS[name] or any(b < 0x20 or b == 0x7F for b in raw):
            sys.exit("make_manifest: %s of %s cannot be signed (too long or a control character)" % (name, entry["path"]))
    return ("tarnquil-update-item 1\nkind=%s\nplatform=%s\npath=%s\nsize=%d\nsha256=%s\nversion=%s\n" % (
        fields["kind"], fields["platform"], fields["path"], entry.get("size", 0), fields["sha256"],
        fields["version"])).encode("utf-8")


def openssl(*args):
    try:
        return subprocess.run(["openssl", *args], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit("make_manifest: openssl %s failed: %s" % (args[0], getattr(e, "stderr", b"").decode() or e))


def sign_entry(entry, keyfile):
    with tempfile.TemporaryDirectory() as tmp:
        message = os.path.join(tmp, "item")
        with open(message, "wb") as f:
            f.write(signed_text(entry))
        signature = openssl("pkeyutl", "-sign", "-rawin", "-inkey", keyfile, "-in", message)
    if len(signature) != 64:
        sys.exit("make_manifest: %s is not an Ed25519 key" % keyfile)
    entry["signature"] = signature.hex()


def public_key_hex(keyfile):
    der = openssl("pkey", "-in", keyfile, "-pubout", "-outform", "DER")
    # An Ed25519 SubjectPublicKeyInfo: 12 bytes of algorithm and length, then the 32-byte key.
    if len(der) != 44 or not der.startswith(bytes.fromhex("302a300506032b6570032100")):
        sys.exit("make_manifest: %s is not an Ed25519 key" % keyfile)
    return der[12:].hex()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?")
    parser.add_argument("--version")
    parser.add_argument("--base", default="")
    parser.add_argument("--sign", metavar="KEYFILE", help="sign program and runtime entries with this key")
    parser.add_argument("--pubkey", metavar="KEYFILE", help="print the public key to build with, and stop")
    args = parser.parse_args()
    if args.pubkey:
        print(public_key_hex(args.pubkey))
        return
    if not args.folder or not args.version:
        parser.error("FOLDER and --version are required")
    root = os.path.abspath(args.folder)
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if rel == "manifest.json" or name.endswith(SKIP_SUFFIXES) or os.path.islink(path):
                continue
            files.append(entry_for(rel, path, args.base))
    if len(files) > 128:
        sys.exit("make_manifest: %d files; the program reads at most 128" % len(files))
    signed = 0
    if args.sign:
        for entry in files:
            if entry["kind"] in ("app", "runtime"):
                sign_entry(entry, args.sign)
                signed += 1
    with open(os.path.join(root, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump({"version": args.version, "files": files}, out, ensure_ascii=False, indent=2)
        out.write("\n")
    print("make_manifest: %d files (%d signed) into %s" % (len(files), signed, os.path.join(root, "manifest.json")))


if __name__ == "__main__":
    main()
