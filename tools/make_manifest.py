#!/usr/bin/env python3
"""Writes manifest.json for a folder laid out as the program directory expects, so that any static
web server can serve updates and models:

  <folder>/tarnquil                      the program               kind "app",     platform "linux"
  <folder>/bin/linux/*.so                the inference runtimes    kind "runtime", platform "linux"
  <folder>/models/<model folder>/...     model files               kind "model",   group from the folder
  anything else                          data                      kind "data",    platform "any"

Every entry gets its size and SHA-256. URLs are the relative paths (resolved by the program
against its update base URL) or, with --base, absolute URLs under that base.

  tools/make_manifest.py FOLDER --version 1.0 [--base https://host/path]
"""
import argparse
import hashlib
import json
import os
import sys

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--version", required=True)
    parser.add_argument("--base", default="")
    args = parser.parse_args()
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
    with open(os.path.join(root, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump({"version": args.version, "files": files}, out, ensure_ascii=False, indent=2)
        out.write("\n")
    print("make_manifest: %d files into %s" % (len(files), os.path.join(root, "manifest.json")))


if __name__ == "__main__":
    main()
