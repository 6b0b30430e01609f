#!/usr/bin/python3
"""Writes tiny Marian-shaped translation models that substitute words, for the translation tests.

    /usr/bin/python3 tools/gen_mt_models.py OUT_DIR

OUT_DIR/<variant>/ receives source.spm, vocab.json, onnx/encoder.onnx and onnx/decoder.onnx for
each variant:
  word        the decoder emits, step by step, the encoder's word-substituted source ids
  endless     the same, but an id below 2 becomes 2 ("hello"), so 0 never ends the output
  stop_first  the first step emits 0 (empty translation)
  extra_input the decoder has one more input, "extra_input", that feeds the logits
  bool_logits the logits come out as booleans (one byte each) instead of floats

The encoder maps each source id through a table (identity except the word pairs below) and puts
the result in channel 0 of last_hidden_state. The decoder reads its step from the length of the
self-attention cache, emits channel 0 at that position (0 past the end) as a one-hot logit row,
grows the self-attention caches by one position and passes the cross-attention caches through.
"""
import json
import os
import struct
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper, save

V = 65001          # the start id 65000 must be a valid index
START_ID = 65000
LAYERS, HEADS, HEAD = 6, 8, 64
OPSET, IR = 17, 8

# Source and target pieces. Ids 0-1 are fixed; the rest follow this order.
PIECES = [
    "▁hello", "▁world", "▁你好", "▁世界", "你好", "世界",
    "▁good", "▁morning", "▁早上", "好", "▁Warm", "▁up", "▁预热",
    ".", "。", ",", "，", "!", "！", "▁",
]
# Word pairs of the encoder's table (source id -> target id).
PAIRS = [
    ("▁hello", "▁你好"), ("▁你好", "▁hello"), ("你好", "▁hello"),
    ("▁world", "▁世界"), ("▁世界", "▁world"), ("世界", "▁world"),
    ("▁good", "▁早上"), ("▁早上", "▁good"), ("▁morning", "好"), ("好", "▁morning"),
    ("▁Warm", "▁预热"), ("▁预热", "▁Warm"),
    (".", "。"), ("。", "."), (",", "，"), ("，", ","), ("!", "！"), ("！", "!"),
]
VOCAB = {"</s>": 0, "<unk>": 1}
for i, p in enumerate(PIECES):
    VOCAB[p] = i + 2
VOCAB["<pad>"] = START_ID


# --- source.spm: a SentencePiece ModelProto written field by field ---------------------------
def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field_bytes(num, data):
    return varint((num << 3) | 2) + varint(len(data)) + data


def piece_entry(piece, score, kind=None):
    body = field_bytes(1, piece.encode()) + varint((2 << 3) | 5) + struct.pack("<f", score)
    if kind is not None:
        body += varint(3 << 3) + varint(kind)
    return field_bytes(1, body)


def spm_bytes():
    out = piece_entry("<unk>", 0.0, 2) + piece_entry("<s>", 0.0, 3) + piece_entry("</s>", 0.0, 3)
    for i, p in enumerate(PIECES):
        out += piece_entry(p, -1.0 - 0.1 * i)
    # A trainer spec (field 2) with one varint, which readers skip.
    return out + field_bytes(2, varint(3 << 3) + varint(1))


# --- ONNX graphs ---------------------------------------------------------------------------
def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def model(graph):
    m = helper.make_model(graph, producer_name="gen_mt_models",
                          opset_imports=[helper.make_opsetid("", OPSET)])
    m.ir_version = IR
    return m


def encoder():
    table = np.arange(V, dtype=np.int64)
    for src, dst in PAIRS:
        table[VOCAB[src]] = VOCAB[dst]
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["mapped"], axis=0),
        helper.make_node("Mul", ["mapped", "attention_mask"], ["masked"]),
        helper.make_node("Cast", ["masked"], ["as_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["as_float", "axis2"], ["column"]),
        helper.make_node("Pad", ["column", "pads"], ["last_hidden_state"]),
    ]
    inits = [const("table", table), const("axis2", np.array([2], np.int64)),
             const("pads", np.array([0, 0, 0, 0, 0, 3], np.int64))]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "n"]),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, "n", 4])],
        inits)
    return model(graph)


def cache_names(prefix, layer):
    return [f"{prefix}.{layer}.{part}.{kind}" for part in ("decoder", "encoder") for kind in ("key", "value")]


def decoder(variant):
    inputs = [
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 1]),
        helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"]),
        helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "n", 4]),
        helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]),
    ]
    for layer in range(LAYERS):
        for name in cache_names("past_key_values", layer):
            length = "p" if ".decoder." in name else "n"
            inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, HEADS, length, HEAD]))
    inits = [
        const("i0", np.array(0, np.int64)), const("i1", np.array(1, np.int64)),
        const("i2", np.array(2, np.int64)), const("tail", np.zeros((1, 1), np.float32)),
        const("depth", np.array(V, np.int64)), const("onehot", np.array([0, 1], np.float32)),
        const("logit_shape", np.array([1, 1, V], np.int64)),
        const("grow", np.zeros((1, HEADS, 1, HEAD), np.float32)),
        const("two", np.array([2], np.int64)), const("fzero", np.array(0, np.float32)),
    ]
    nodes = [
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["past_shape"]),
        helper.make_node("Gather", ["past_shape", "i2"], ["step"], axis=0),
        helper.make_node("Shape", ["encoder_hidden_states"], ["hidden_shape"]),
        helper.make_node("Gather", ["hidden_shape", "i1"], ["n"], axis=0),
        helper.make_node("Min", ["step", "n"], ["position"]),
        helper.make_node("Gather", ["encoder_hidden_states", "i0"], ["channel0"], axis=2),
        helper.make_node("Concat", ["channel0", "tail"], ["ids_and_end"], axis=1),
        helper.make_node("Gather", ["ids_and_end", "position"], ["token_f"], axis=1),
        helper.make_node("Cast", ["token_f"], ["token0"], to=TensorProto.INT64),
    ]
    token = "token0"
    if variant == "endless":
        nodes.append(helper.make_node("Max", [token, "two"], ["token"]))
        token = "token"
    elif variant == "stop_first":
        nodes.append(helper.make_node("Min", ["step", "i1"], ["not_first"]))
        nodes.append(helper.make_node("Mul", [token, "not_first"], ["token"]))
        token = "token"
    nodes.append(helper.make_node("OneHot", [token, "depth", "onehot"], ["row"], axis=-1))
    if variant == "extra_input":
        inputs.append(helper.make_tensor_value_info("extra_input", TensorProto.FLOAT, [1]))
        nodes.append(helper.make_node("Reshape", ["row", "logit_shape"], ["plain_logits"]))
        nodes.append(helper.make_node("Mul", ["extra_input", "fzero"], ["extra_zero"]))
        nodes.append(helper.make_node("Add", ["plain_logits", "extra_zero"], ["logits"]))
    elif variant == "bool_logits":
        nodes.append(helper.make_node("Reshape", ["row", "logit_shape"], ["float_logits"]))
        nodes.append(helper.make_node("Cast", ["float_logits"], ["logits"], to=TensorProto.BOOL))
    else:
        nodes.append(helper.make_node("Reshape", ["row", "logit_shape"], ["logits"]))
    logit_type = TensorProto.BOOL if variant == "bool_logits" else TensorProto.FLOAT
    outputs = [helper.make_tensor_value_info("logits", logit_type, [1, 1, V])]
    for layer in range(LAYERS):
        for past, present in zip(cache_names("past_key_values", layer), cache_names("present", layer)):
            if ".decoder." in past:
                nodes.append(helper.make_node("Concat", [past, "grow"], [present], axis=2))
                length = "p1"
            else:
                nodes.append(helper.make_node("Identity", [past], [present]))
                length = "n"
            outputs.append(helper.make_tensor_value_info(present, TensorProto.FLOAT, [1, HEADS, length, HEAD]))
    return model(helper.make_graph(nodes, "decoder", inputs, outputs, inits))


VARIANTS = ("word", "endless", "stop_first", "extra_input", "bool_logits")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_mt_models.py OUT_DIR")
    enc = encoder()
    for variant in VARIANTS:
        folder = os.path.join(sys.argv[1], variant)
        os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
        with open(os.path.join(folder, "source.spm"), "wb") as f:
            f.write(spm_bytes())
        with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as f:
            json.dump(VOCAB, f, ensure_ascii=False, indent=1)
        save(enc, os.path.join(folder, "onnx", "encoder.onnx"))
        save(decoder(variant), os.path.join(folder, "onnx", "decoder.onnx"))


if __name__ == "__main__":
    main()
