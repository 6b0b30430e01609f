#!/usr/bin/python3
"""Writes tiny Marian-shaped translation models that substitute words, for the translation tests,
or one model of the real size with random weights, for the benchmarks.

    /usr/bin/python3 tools/gen_mt_models.py OUT_DIR [--size tiny|real [--int8]]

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
does. Every cache holds values of its own layer and kind, and a self-attention cache's values differ
by head and position (the layer's and kind's value plus the head, plus 64 times the position), so a
cache whose rows were moved or overwritten is seen as well as one bound to the wrong input; with the
cache, any cache that does not hold what its own output gave makes the step emit 0, and so does (but
in "endless", whose ids are raised) an input_ids other than the id the step before emitted.

--size real writes OUT_DIR/real/ only: a Marian transformer of the exported size (6 + 6 layers,
width 512, 8 heads, feed-forward 2048 with swish, post-norm, scaled embeddings shared with the
output projection, sinusoidal positions, final_logits_bias; about 77 M parameters, 445 MB of
fp32 over both files) with random weights and the same inputs, outputs and If switch. What it
says is noise and it rarely ends a sentence, so decoding runs to its cap: it measures cost, not
quality. Every id of its vocab.json has a piece.

--size real --int8 writes OUT_DIR/real-int8/ instead: the same model dynamically quantised as the
published files are (weights int8, activations quantised at run time), under the published names
onnx/encoder_model_quantized.onnx and onnx/decoder_model_merged_quantized.onnx (the program
installs them as onnx/encoder.onnx and onnx/decoder.onnx). Every MatMul with a weight becomes
DynamicQuantizeLinear of its input, MatMulInteger with the int8 weight (per output channel,
7-bit range, zero points 0), Cast and Mul by the two scales, which ONNX Runtime's optimiser fuses
into its own quantised MatMul kernels at load; an activation feeding several weights is quantised
once.
The shared embedding is one int8 table with one scale: its rows are gathered and dequantised, and
the output projection multiplies by it transposed. The attention's own MatMuls stay in fp32.
About 53 + 60 MB.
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
    """The value every element of one cache holds (plus the source id in the cross caches, plus the
    head and 64 times the position in the self caches): a different one per layer and kind, so a
    cache bound to the wrong input is seen."""
    return float(100000 * (layer * 4 + kind + 1))


POSITION_STEP = 64.0  # what one position adds to a self-attention cache's values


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


def cached_branch(check_fed):
    """use_cache_branch true: the step is the self-cache length, the source ids come from the
    cross caches, and the cross-cache outputs are empty placeholders, as in the exported models.
    A cache that does not hold its layer's and kind's values gives the end id; so does, with
    `check_fed`, a fed id other than the one the step before emitted."""
    k0 = "past_key_values.0.encoder.key"
    nodes = [
        helper.make_node("Shape", ["past_key_values.0.decoder.key"], ["c_past_shape"]),
        helper.make_node("Gather", ["c_past_shape", "i2_1"], ["c_step"], axis=0),
        # What the self caches' positions add: 64 times 0 .. length - 1 along axis 2, and for the
        # row this step appends, 64 times the length.
        helper.make_node("Reshape", ["c_step", "scalar"], ["c_length"]),
        helper.make_node("Range", ["i0", "c_length", "i1s"], ["c_positions_i"]),
        helper.make_node("Cast", ["c_positions_i"], ["c_positions"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["c_positions", "position_step"], ["c_positions_scaled"]),
        helper.make_node("Reshape", ["c_positions_scaled", "along_positions"], ["c_position_offsets"]),
        helper.make_node("Cast", ["c_step"], ["c_step_f"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["c_step_f", "position_step"], ["c_new_offset"]),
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
    if check_fed:
        nodes += [
            helper.make_node("Sub", ["c_step", "i1"], ["c_before"]),
            helper.make_node("Min", ["c_before", "c_n"], ["c_before_position"]),
            helper.make_node("Gather", ["c_ids_end", "c_before_position"], ["c_emitted"], axis=0),
            helper.make_node("Reshape", ["input_ids", "flat"], ["c_fed_i"]),
            helper.make_node("Cast", ["c_fed_i"], ["c_fed"], to=TensorProto.FLOAT),
            helper.make_node("Sub", ["c_fed", "c_emitted"], ["c_fed_off"]),
            helper.make_node("Abs", ["c_fed_off"], ["c_fed_abs"]),
            helper.make_node("ReduceSum", ["c_fed_abs"], ["c_err_fed"], keepdims=0),
        ]
        errors.append("c_err_fed")
    for layer in range(LAYERS):
        for kind, (past, present) in enumerate(zip(cache_names("past_key_values", layer),
                                                   cache_names("c_present", layer))):
            tag = f"{layer}_{kind}"
            if kind < 2:
                nodes.append(helper.make_node("Add", [f"row_{tag}", "c_new_offset"], [f"c_row_{tag}"]))
                nodes.append(helper.make_node("Concat", [past, f"c_row_{tag}"], [present], axis=2))
                nodes.append(helper.make_node("Sub", [past, f"row_{tag}"], [f"c_off_{tag}"]))
                nodes.append(helper.make_node("Sub", [f"c_off_{tag}", "c_position_offsets"], [f"c_rel_{tag}"]))
                nodes.append(helper.make_node("Abs", [f"c_rel_{tag}"], [f"c_abs_{tag}"]))
            else:
                nodes.append(helper.make_node("Identity", ["no_cross_cache"], [present]))
                nodes.append(helper.make_node("Sub", [past, f"code_{tag}"], [f"c_off_{tag}"]))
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


def decoder_inputs():
    """The inputs of the exported merged decoder."""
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
    return inputs


def decoder_outputs(logit_type, presents):
    """The outputs of the exported merged decoder: the logits, then the caches named `presents`."""
    outputs = [helper.make_tensor_value_info("logits", logit_type, ["batch_size", "decoder_sequence_length", V])]
    for name in presents:
        length = "past_decoder_sequence_length + 1" if ".decoder." in name else "encoder_sequence_length_out"
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, ["batch_size", HEADS, length, HEAD]))
    return outputs


def decoder(variant):
    """The merged decoder of the export: one If on use_cache_branch, same inputs and outputs."""
    inputs = decoder_inputs()
    inits = [
        const("i0", np.array(0, np.int64)), const("i0_1", np.array([0], np.int64)),
        const("i1", np.array([1], np.int64)), const("i2_1", np.array([2], np.int64)),
        const("two", np.array([2], np.int64)), const("flat", np.array([-1], np.int64)),
        const("axes13", np.array([1, 3], np.int64)), const("start", np.array([START_ID], np.int64)),
        const("fzero", np.array(0, np.float32)), const("fzero1", np.zeros(1, np.float32)),
        const("depth", np.array(V, np.int64)), const("onehot", np.array([0, 1], np.float32)),
        const("logit_shape", np.array([1, 1, V], np.int64)),
        const("no_cross_cache", np.zeros((0, HEADS, 1, HEAD), np.float32)),
        const("scalar", np.zeros(0, np.int64)), const("i1s", np.array(1, np.int64)),
        const("position_step", np.array([POSITION_STEP], np.float32)),
        const("along_positions", np.array([1, 1, -1, 1], np.int64)),
    ]
    heads = np.arange(HEADS, dtype=np.float32).reshape(1, HEADS, 1, 1)
    for layer in range(LAYERS):
        for kind in range(4):
            code = cache_code(layer, kind)
            inits.append(const(f"code_{layer}_{kind}", np.array(code, np.float32)))
            # A self cache's row at position 0 (the step adds its position); a cross cache's rows.
            row = np.full((1, HEADS, 1, HEAD), code, np.float32) + (heads if kind < 2 else 0)
            inits.append(const(f"row_{layer}_{kind}", row.astype(np.float32)))
    presents = [name for layer in range(LAYERS) for name in cache_names("present", layer)]
    nodes = [
        helper.make_node("If", ["use_cache_branch"], ["token_f", "step"] + presents, name="optimum::if",
                         then_branch=cached_branch(variant != "endless"), else_branch=fresh_branch()),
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
    outputs = decoder_outputs(logit_type, presents)
    return model(helper.make_graph(nodes, "decoder", inputs, outputs, inits))


VARIANTS = ("word", "endless", "stop_first", "extra_input", "bool_logits", "pad_wins", "labelled")


# --- The real size: a Marian transformer with random weights -----------------------------------
FFN = 2048
MAX_POSITIONS = 512
EMBED = "shared_embedding"


class Net:
    """Nodes and initializers of one graph; names get a running number so layers never clash."""

    def __init__(self, rng, first=0, int8=False):
        self.rng, self.nodes, self.inits, self.count = rng, [], [], first
        self.int8, self.quantised = int8, {}  # activation name -> (uint8 values, scale, zero point)

    def name(self, hint):
        self.count += 1
        return f"{hint}_{self.count}"

    def op(self, kind, inputs, hint=None, **attrs):
        out = self.name(hint or kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out

    def weight(self, hint, shape, value=None):
        name = self.name(hint)
        data = np.full(shape, value, np.float32) if value is not None else \
            (self.rng.standard_normal(shape, np.float32) * 0.02)
        self.inits.append(numpy_helper.from_array(data, name))
        return name

    def const(self, hint, array):
        name = self.name(hint)
        self.inits.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def quantised_input(self, x):
        """x as DynamicQuantizeLinear makes it: uint8 values, a scale and a zero point, once per x."""
        if x not in self.quantised:
            outs = [self.name("xq"), self.name("x_scale"), self.name("x_zero")]
            self.nodes.append(helper.make_node("DynamicQuantizeLinear", [x], outs))
            self.quantised[x] = outs
        return self.quantised[x]

    def int8_matmul(self, x, w, w_scale, w_zero):
        """x @ w for an int8 weight: integer product, then the input's scale times the weight's."""
        xq, x_scale, x_zero = self.quantised_input(x)
        product = self.op("MatMulInteger", [xq, w, x_zero, w_zero])
        scale = self.op("Mul", [x_scale, w_scale])
        return self.op("Mul", [self.op("Cast", [product], to=TensorProto.FLOAT), scale])


INT8_RANGE = 63  # 7 bits, as quantisers reduce the range for processors that would overflow 8


def int8_weight(net, hint, data, axis):
    """data quantised symmetrically with one scale per index of `axis` (None: one for all):
    the names of the int8 values, the scales and the zero points (all 0)."""
    top = np.abs(data).max(axis=axis) if axis is not None else np.float32(np.abs(data).max())
    scale = (np.maximum(top, 1e-8) / INT8_RANGE).astype(np.float32)
    q = np.clip(np.rint(data / (scale if axis is None else np.expand_dims(scale, axis))), -INT8_RANGE, INT8_RANGE)
    return (net.const(hint + "_q", q.astype(np.int8)), net.const(hint + "_scale", scale),
            net.const(hint + "_zero", np.zeros(np.shape(scale), np.int8)))


class Layer:
    """The weights of one projection: x @ w + b."""

    def __init__(self, net, n_in, n_out):
        if net.int8:
            w = net.rng.standard_normal((n_in, n_out), np.float32) * 0.02
            self.w = int8_weight(net, "w", w, 0)  # a scale per output channel
        else:
            self.w = net.weight("w", (n_in, n_out))
        self.b = net.weight("b", (n_out,), 0.0)

    def __call__(self, net, x):
        product = net.int8_matmul(x, *self.w) if isinstance(self.w, tuple) else net.op("MatMul", [x, self.w])
        return net.op("Add", [product, self.b])


class Norm:
    def __init__(self, net):
        self.scale, self.bias = net.weight("ln_scale", (HIDDEN,), 1.0), net.weight("ln_bias", (HIDDEN,), 0.0)

    def __call__(self, net, x):
        return net.op("LayerNormalization", [x, self.scale, self.bias], axis=-1, epsilon=1e-5)


def real_heads(net, x, shapes):
    """[B, T, 512] -> [B, 8, T, 64]"""
    return net.op("Transpose", [net.op("Reshape", [x, shapes["split"]])], perm=[0, 2, 1, 3])


def real_attention(net, q, k, v, bias, shapes):
    """Attention of heads q over heads k and v ([B, 8, *, 64]); bias is added to the scores."""
    scores = net.op("MatMul", [q, net.op("Transpose", [k], perm=[0, 1, 3, 2])])
    scores = net.op("Mul", [scores, shapes["scale"]])
    if bias is not None:
        scores = net.op("Add", [scores, bias])
    ctx = net.op("MatMul", [net.op("Softmax", [scores], axis=-1), v])
    return net.op("Reshape", [net.op("Transpose", [ctx], perm=[0, 2, 1, 3]), shapes["merge"]])


def real_feed_forward(net, x, up, down, norm):
    h = up(net, x)
    h = net.op("Mul", [h, net.op("Sigmoid", [h])])  # swish
    return norm(net, net.op("Add", [x, down(net, h)]))


def real_shapes(net):
    return {"split": net.const("split", np.array([0, 0, HEADS, HEAD], np.int64)),
            "merge": net.const("merge", np.array([0, 0, HIDDEN], np.int64)),
            "scale": net.const("scale", np.array(HEAD ** -0.5, np.float32))}


def real_positions():
    """Marian's sinusoidal table: sines in the first half of the channels, cosines in the second."""
    pos = np.arange(MAX_POSITIONS, dtype=np.float64)[:, None]
    rate = 1.0 / np.power(10000.0, 2 * (np.arange(HIDDEN // 2) / HIDDEN))
    return np.concatenate([np.sin(pos * rate), np.cos(pos * rate)], axis=1).astype(np.float32)


def real_embed(net, ids, start, length):
    """Scaled token embeddings (of EMBED, which the caller adds) plus the positions start .. start + length."""
    rows = net.op("Gather", [EMBED, ids], axis=0)
    if net.int8:
        rows = net.op("DequantizeLinear", [rows, EMBED + "_scale", EMBED + "_zero"])
    x = net.op("Mul", [rows, net.const("embed_scale", np.float32(HIDDEN ** 0.5))])
    table = net.const("positions", real_positions())
    end = net.op("Add", [start, length])
    return net.op("Add", [x, net.op("Slice", [table, start, end, net.const("axis0", np.array([0], np.int64))])])


def real_mask_bias(net, mask):
    """[B, S] mask of 1 and 0 -> [B, 1, 1, S] scores bias of 0 and -1e9."""
    m = net.op("Cast", [mask], to=TensorProto.FLOAT)
    off = net.op("Sub", [net.const("one", np.float32(1.0)), m])
    bias = net.op("Mul", [off, net.const("minus", np.float32(-1e9))])
    return net.op("Unsqueeze", [bias, net.const("axes12", np.array([1, 2], np.int64))])


def real_net(rng, int8):
    """A graph's start: the embedding, shared by the ids and (in the decoder) the output projection."""
    net = Net(rng, int8=int8)
    table = rng.standard_normal((V, HIDDEN), np.float32) * 0.02
    if not int8:
        net.inits.append(numpy_helper.from_array(table, EMBED))
        return net
    scale = np.float32(np.abs(table).max() / INT8_RANGE)
    q = np.clip(np.rint(table / scale), -INT8_RANGE, INT8_RANGE).astype(np.int8)
    for name, array in ((EMBED, q), (EMBED + "_scale", scale), (EMBED + "_zero", np.int8(0))):
        net.inits.append(numpy_helper.from_array(np.asarray(array), name))
    return net


def real_encoder(rng, int8):
    net = real_net(rng, int8)
    shapes = real_shapes(net)
    length = net.op("Shape", ["input_ids"], start=1, end=2)
    x = real_embed(net, "input_ids", net.const("zero", np.array([0], np.int64)), length)
    bias = real_mask_bias(net, "attention_mask")
    for _ in range(LAYERS):
        q, k, v, o = (Layer(net, HIDDEN, HIDDEN) for _ in range(4))
        heads = [real_heads(net, p(net, x), shapes) for p in (q, k, v)]
        x = Norm(net)(net, net.op("Add", [x, o(net, real_attention(net, *heads, bias, shapes))]))
        x = real_feed_forward(net, x, Layer(net, HIDDEN, FFN), Layer(net, FFN, HIDDEN), Norm(net))
    net.nodes.append(helper.make_node("Identity", [x], ["last_hidden_state"]))
    ids = ["batch_size", "encoder_sequence_length"]
    graph = helper.make_graph(
        net.nodes, "encoder",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ids),
         helper.make_tensor_value_info("attention_mask", TensorProto.INT64, ids)],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ids + [HIDDEN])],
        net.inits)
    return model(graph)


class DecoderLayer:
    """The weights of one decoder layer; both branches of the If use them from the outer graph."""

    def __init__(self, net):
        self.self_qkvo = [Layer(net, HIDDEN, HIDDEN) for _ in range(4)]
        self.cross_qkvo = [Layer(net, HIDDEN, HIDDEN) for _ in range(4)]
        self.norms = [Norm(net) for _ in range(3)]
        self.up, self.down = Layer(net, HIDDEN, FFN), Layer(net, FFN, HIDDEN)


def real_decoder_branch(outer, layers, x, bias, shapes, cached):
    """One branch of the If: the six layers on the embedded ids x. Without the cache the cross
    keys and values come from the encoder output and the self caches hold this step alone; with
    it, both come from the past inputs and the cross outputs are empty, as in the export. The
    fresh branch is fed the start id alone, so it needs no causal mask."""
    net = Net(outer.rng, first=100000 * (2 if cached else 1), int8=outer.int8)
    empty = outer.const("no_cross_cache", np.zeros((0, HEADS, 1, HEAD), np.float32)) if cached else None
    tag = "c" if cached else "f"
    presents = []
    for i, layer in enumerate(layers):
        past = cache_names("past_key_values", i)
        q, k, v, o = layer.self_qkvo
        sq, sk, sv = (real_heads(net, p(net, x), shapes) for p in (q, k, v))
        if cached:
            sk = net.op("Concat", [past[0], sk], axis=2)
            sv = net.op("Concat", [past[1], sv], axis=2)
        x = layer.norms[0](net, net.op("Add", [x, o(net, real_attention(net, sq, sk, sv, None, shapes))]))
        q, k, v, o = layer.cross_qkvo
        cq = real_heads(net, q(net, x), shapes)
        if cached:
            ck, cv, cross_out = past[2], past[3], [empty, empty]
        else:
            ck, cv = (real_heads(net, p(net, "encoder_hidden_states"), shapes) for p in (k, v))
            cross_out = [ck, cv]
        x = layer.norms[1](net, net.op("Add", [x, o(net, real_attention(net, cq, ck, cv, bias, shapes))]))
        x = real_feed_forward(net, x, layer.up, layer.down, layer.norms[2])
        for name, value in zip(cache_names("present", i), [sk, sv] + cross_out):
            net.nodes.append(helper.make_node("Identity", [value], [f"{tag}_{name}"]))
            presents.append(helper.make_tensor_value_info(f"{tag}_{name}", TensorProto.FLOAT, None))
    net.nodes.append(helper.make_node("Identity", [x], [f"{tag}_hidden"]))
    hidden = helper.make_tensor_value_info(f"{tag}_hidden", TensorProto.FLOAT, None)
    return helper.make_graph(net.nodes, "with_cache" if cached else "without_cache", [], [hidden] + presents)


def real_decoder(rng, int8):
    net = real_net(rng, int8)
    length = net.op("Shape", ["input_ids"], start=1, end=2)
    past_length = net.op("Shape", ["past_key_values.0.decoder.key"], start=2, end=3)
    start = net.op("Where", ["use_cache_branch", past_length, net.const("zero", np.array([0], np.int64))])
    x = real_embed(net, "input_ids", start, length)
    bias = real_mask_bias(net, "encoder_attention_mask")
    layers = [DecoderLayer(net) for _ in range(LAYERS)]
    shapes = real_shapes(net)
    presents = [name for layer in range(LAYERS) for name in cache_names("present", layer)]
    net.nodes.append(helper.make_node(
        "If", ["use_cache_branch"], ["hidden"] + presents, name="optimum::if",
        then_branch=real_decoder_branch(net, layers, x, bias, shapes, True),
        else_branch=real_decoder_branch(net, layers, x, bias, shapes, False)))
    # The output projection is the embedding, transposed; the runtime folds the transpose at load.
    table = net.op("Transpose", [EMBED], perm=[1, 0])
    if int8:
        logits = net.int8_matmul("hidden", table, EMBED + "_scale", EMBED + "_zero")
    else:
        logits = net.op("MatMul", ["hidden", table])
    net.nodes.append(helper.make_node("Add", [logits, net.weight("final_logits_bias", (1, V), 0.0)], ["logits"]))
    inputs, outputs = decoder_inputs(), decoder_outputs(TensorProto.FLOAT, presents)
    return model(helper.make_graph(net.nodes, "decoder", inputs, outputs, net.inits))


def real_vocab():
    """Every id of the model has a piece, so whatever it says can be turned into text."""
    vocab = dict(VOCAB)
    taken = set(vocab.values())
    for i in range(V):
        if i not in taken:
            vocab[f"▁t{i}"] = i
    return vocab


def write_model(folder, vocab, enc, dec, names=("encoder.onnx", "decoder.onnx")):
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    with open(os.path.join(folder, "source.spm"), "wb") as f:
        f.write(spm_bytes())
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as f:
        json.dump(vocab, f, ensure_ascii=False, indent=1)
    save(enc, os.path.join(folder, "onnx", names[0]))
    save(dec, os.path.join(folder, "onnx", names[1]))


def main():
    args = sys.argv[1:]
    size, int8 = "tiny", args[3:] == ["--int8"]
    if len(args) in (3, 4) and args[1] == "--size" and args[2] in ("tiny", "real") and (len(args) == 3 or int8):
        size = args[2]
    elif len(args) != 1:
        sys.exit("usage: gen_mt_models.py OUT_DIR [--size tiny|real [--int8]]")
    if size == "real":
        rng = np.random.default_rng(1)
        folder, names = ("real", ("encoder.onnx", "decoder.onnx"))
        if int8:
            folder, names = ("real-int8", ("encoder_model_quantized.onnx", "decoder_model_merged_quantized.onnx"))
        write_model(os.path.join(args[0], folder), real_vocab(), real_encoder(rng, int8), real_decoder(rng, int8),
                    names)
        return
    enc = encoder()
    for variant in VARIANTS:
        vocab = dict(VOCAB, **LABELS) if variant == "labelled" else VOCAB
        write_model(os.path.join(args[0], variant), vocab, enc, decoder(variant))


if __name__ == "__main__":
    main()
