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
  pad_wins    the start id 65000 (<pad>) scores highest at every step; the word ids come next
  labelled    "word" with the target-language labels >>cmn_Hans<< and >>cmn_Hant<< in vocab.json

The inputs and outputs have the names, element types and ranks of the Opus-MT ONNX export (hidden
size 512, 8 heads of 64, 6 layers), and the decoder is built like the merged export: an If on
use_cache_branch. The encoder maps each source id through a table (identity except the word pairs
below) and puts the result in channel 0 of last_hidden_state. Without the cache the decoder
ignores every past input, takes the ids from the encoder output (times the mask) into its
cross-attention caches and emits the first one, if it was fed the start id. With the cache it
takes its step from the self-attention cache length and the ids from the cross-attention caches,
emits the id at that step (0 past the end) and returns empty cross-attention caches, as the export
does. Every cache holds values of its own layer and kind; with the cache, any cache that does not
hold what its own output gave makes the step emit 0.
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
HIDDEN = 512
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
# Labels of a multi-target model: in vocab.json only, never pieces of source.spm.
LABELS = {">>cmn_Hans<<": 40, ">>cmn_Hant<<": 41}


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
    # Trainer settings (field 2) with one varint, which readers skip.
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
             const("pads", np.array([0, 0, 0, 0, 0, HIDDEN - 1], np.int64))]
    ids = ["batch_size", "encoder_sequence_length"]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ids),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, ids)],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ids + [HIDDEN])],
        inits)
    return model(graph)


def cache_names(prefix, layer):
    return [f"{prefix}.{layer}.{part}.{kind}" for part in ("decoder", "encoder") for kind in ("key", "value")]


def cache_code(layer, kind):
    """The value every element of one cache holds (plus the source id in the cross caches): a
    different one per layer and kind, so a cache bound to the wrong input is seen."""
    return float(100000 * (layer * 4 + kind + 1))


def fresh_branch():
    """use_cache_branch false: the past inputs are ignored; the cross caches are computed from the
    encoder output and the mask, the self caches start with one position."""
    nodes = [
        helper.make_node("Cast", ["encoder_attention_mask"], ["f_mask"], to=TensorProto.FLOAT),
        helper.make_node("Gather", ["encoder_hidden_states", "i0"], ["f_channel0"], axis=2),
        helper.make_node("Mul", ["f_channel0", "f_mask"], ["f_ids"]),
        helper.make_node("Unsqueeze", ["f_ids", "axes13"], ["f_ids4"]),
        helper.make_node("Gather", ["f_ids", "i0"], ["f_first"], axis=1),
        # The first step is fed the start id; anything else gives the end id.
        helper.make_node("Reshape", ["input_ids", "flat"], ["f_fed"]),
        helper.make_node("Equal", ["f_fed", "start"], ["f_started"]),
        helper.make_node("Where", ["f_started", "f_first", "fzero1"], ["f_token"]),
        helper.make_node("Identity", ["i0_1"], ["f_step"]),
    ]
    outputs = [helper.make_tensor_value_info("f_token", TensorProto.FLOAT, None),
               helper.make_tensor_value_info("f_step", TensorProto.INT64, None)]
    for layer in range(LAYERS):
        for kind, present in enumerate(cache_names("f_present", layer)):
            if kind < 2:
                nodes.append(helper.make_node("Identity", [f"row_{layer}_{kind}"], [present]))
            else:
                nodes.append(helper.make_node("Add", ["f_ids4", f"row_{layer}_{kind}"], [present]))
            outputs.append(helper.make_tensor_value_info(present, TensorProto.FLOAT, None))
    return helper.make_graph(nodes, "without_cache", [], outputs)


def cached_branch():
    """use_cache_branch true: the step is the self-cache length, the source ids come from the
    cross caches, and the cross-cache outputs are empty placeholders, as in the exported models.
    A cache that does not hold its layer's and kind's values gives the end id."""
    k0 = "past_key_values.0.encoder.key"
    nodes = [
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["c_past_shape"]),
        helper.make_node("Gather", ["c_past_shape", "i2_1"], ["c_step"], axis=0),
        helper.make_node("Sub", [k0, "code_0_2"], ["c_ids4"]),
        helper.make_node("Gather", ["c_ids4", "i0"], ["c_ids3"], axis=0),
        helper.make_node("Gather", ["c_ids3", "i0"], ["c_ids2"], axis=0),
        helper.make_node("Gather", ["c_ids2", "i0"], ["c_ids_raw"], axis=1),
        helper.make_node("Reshape", ["encoder_attention_mask", "flat"], ["c_mask_i"]),
        helper.make_node("Cast", ["c_mask_i"], ["c_mask"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["c_ids_raw", "c_mask"], ["c_ids"]),
        helper.make_node("Concat", ["c_ids", "fzero1"], ["c_ids_end"], axis=0),
        helper.make_node("Shape", ["c_ids"], ["c_n"]),
        helper.make_node("Min", ["c_step", "c_n"], ["c_position"]),
        helper.make_node("Gather", ["c_ids_end", "c_position"], ["c_picked"], axis=0),
    ]
    outputs = [helper.make_tensor_value_info("c_token", TensorProto.FLOAT, None),
               helper.make_tensor_value_info("c_step", TensorProto.INT64, None)]
    errors = []
    for layer in range(LAYERS):
        for kind, (past, present) in enumerate(zip(cache_names("past_key_values", layer),
                                                   cache_names("c_present", layer))):
            tag = f"{layer}_{kind}"
            nodes.append(helper.make_node("Sub", [past, f"code_{tag}"], [f"c_off_{tag}"]))
            if kind < 2:
                nodes.append(helper.make_node("Concat", [past, f"row_{tag}"], [present], axis=2))
                nodes.append(helper.make_node("Abs", [f"c_off_{tag}"], [f"c_abs_{tag}"]))
            else:
                nodes.append(helper.make_node("Identity", ["no_cross_cache"], [present]))
                nodes.append(helper.make_node("Sub", [f"c_off_{tag}", "c_ids4"], [f"c_diff_{tag}"]))
                nodes.append(helper.make_node("Abs", [f"c_diff_{tag}"], [f"c_abs_{tag}"]))
            nodes.append(helper.make_node("ReduceSum", [f"c_abs_{tag}"], [f"c_err_{tag}"], keepdims=0))
            errors.append(f"c_err_{tag}")
            outputs.append(helper.make_tensor_value_info(present, TensorProto.FLOAT, None))
    nodes += [
        helper.make_node("Sum", errors, ["c_error"]),
        helper.make_node("Equal", ["c_error", "fzero"], ["c_consistent"]),
        helper.make_node("Where", ["c_consistent", "c_picked", "fzero1"], ["c_token"]),
    ]
    return helper.make_graph(nodes, "with_cache", [], outputs)


def decoder(variant):
    """The merged decoder of the export: one If on use_cache_branch, same inputs and outputs."""
    inputs = [
        helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64,
                                      ["batch_size", "encoder_sequence_length"]),
        helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch_size", "decoder_sequence_length"]),
        helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT,
                                      ["batch_size", "encoder_sequence_length", HIDDEN]),
    ]
    for layer in range(LAYERS):
        for name in cache_names("past_key_values", layer):
            length = "past_decoder_sequence_length" if ".decoder." in name else "encoder_sequence_length_out"
            inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, ["batch_size", HEADS, length, HEAD]))
    inputs.append(helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]))
    inits = [
        const("i0", np.array(0, np.int64)), const("i0_1", np.array([0], np.int64)),
        const("i1", np.array([1], np.int64)), const("i2_1", np.array([2], np.int64)),
        const("two", np.array([2], np.int64)), const("flat", np.array([-1], np.int64)),
        const("axes13", np.array([1, 3], np.int64)), const("start", np.array([START_ID], np.int64)),
        const("fzero", np.array(0, np.float32)), const("fzero1", np.zeros(1, np.float32)),
        const("depth", np.array(V, np.int64)), const("onehot", np.array([0, 1], np.float32)),
        const("logit_shape", np.array([1, 1, V], np.int64)),
        const("no_cross_cache", np.zeros((0, HEADS, 1, HEAD), np.float32)),
    ]
    for layer in range(LAYERS):
        for kind in range(4):
            code = cache_code(layer, kind)
            inits.append(const(f"code_{layer}_{kind}", np.array(code, np.float32)))
            inits.append(const(f"row_{layer}_{kind}", np.full((1, HEADS, 1, HEAD), code, np.float32)))
    presents = [name for layer in range(LAYERS) for name in cache_names("present", layer)]
    nodes = [
        helper.make_node("If", ["use_cache_branch"], ["token_f", "step"] + presents, name="optimum::if",
                         then_branch=cached_branch(), else_branch=fresh_branch()),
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
    nodes.append(helper.make_node("Reshape", ["row", "logit_shape"], ["plain_logits"]))
    if variant == "extra_input":
        inputs.append(helper.make_tensor_value_info("extra_input", TensorProto.FLOAT, [1]))
        nodes.append(helper.make_node("Mul", ["extra_input", "fzero"], ["extra_zero"]))
        nodes.append(helper.make_node("Add", ["plain_logits", "extra_zero"], ["logits"]))
    elif variant == "bool_logits":
        nodes.append(helper.make_node("Cast", ["plain_logits"], ["logits"], to=TensorProto.BOOL))
    elif variant == "pad_wins":
        inits.append(const("pad_logit", np.array([START_ID], np.int64)))
        inits.append(const("pad_score", np.array([0, 2], np.float32)))
        nodes.append(helper.make_node("OneHot", ["pad_logit", "depth", "pad_score"], ["pad_row"], axis=-1))
        nodes.append(helper.make_node("Reshape", ["pad_row", "logit_shape"], ["pad_logits"]))
        nodes.append(helper.make_node("Add", ["plain_logits", "pad_logits"], ["logits"]))
    else:
        nodes.append(helper.make_node("Identity", ["plain_logits"], ["logits"]))
    logit_type = TensorProto.BOOL if variant == "bool_logits" else TensorProto.FLOAT
    outputs = [helper.make_tensor_value_info("logits", logit_type, ["batch_size", "decoder_sequence_length", V])]
    for name in presents:
        length = "past_decoder_sequence_length + 1" if ".decoder." in name else "encoder_sequence_length_out"
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, ["batch_size", HEADS, length, HEAD]))
    return model(helper.make_graph(nodes, "decoder", inputs, outputs, inits))


VARIANTS = ("word", "endless", "stop_first", "extra_input", "bool_logits", "pad_wins", "labelled")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_mt_models.py OUT_DIR")
    enc = encoder()
    for variant in VARIANTS:
        folder = os.path.join(sys.argv[1], variant)
        os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
        with open(os.path.join(folder, "source.spm"), "wb") as f:
            f.write(spm_bytes())
        vocab = dict(VOCAB, **LABELS) if variant == "labelled" else VOCAB
        with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as f:
            json.dump(vocab, f, ensure_ascii=False, indent=1)
        save(enc, os.path.join(folder, "onnx", "encoder.onnx"))
        save(decoder(variant), os.path.join(folder, "onnx", "decoder.onnx"))


if __name__ == "__main__":
    main()
