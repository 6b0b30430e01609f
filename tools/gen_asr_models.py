#!/usr/bin/python3
"""Writes the tiny recogniser and punctuation models the tests run through the real runtime.

Usage: gen_asr_models.py OUT_DIR [--heavy] [--real]

OUT_DIR/asr-a       streaming transducer, at most one "好" per 0.32 s chunk of sound
OUT_DIR/asr-b       the same with one "好" per 40 ms output frame of sound
OUT_DIR/asr-quiet   like asr-a but hears a tone down to about -60 dBFS
OUT_DIR/asr-heavy   with --heavy: like asr-a with a dead-end block of matrix products costing
                    about what a small real encoder costs per chunk (benchmarks; the text is the same)
OUT_DIR/real/*      with --real: look-alikes of the bilingual and zh-14M models at their real size
                    (the real models' multiply-adds per chunk, random weights), fp32 and int8 (benchmarks,
                    about 0.5 GB; the text is the public look-alikes')
OUT_DIR/punct       CT-Transformer-shaped punctuation model (model.onnx)
OUT_DIR/public/*    look-alikes of the public streaming Zipformer models and of the public punctuation
                    model: the same metadata, tensor names, state tensors and token format, tiny weights
OUT_DIR/broken/*    folders the program must refuse before handing them to the library

Needs Debian's python3-onnx and python3-numpy (run with /usr/bin/python3).
"""
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

IR_VERSION = 8
OPSET = 13
ENCODER = "encoder-epoch-99-avg-1.int8.onnx"
DECODER = "decoder-epoch-99-avg-1.int8.onnx"
JOINER = "joiner-epoch-99-avg-1.int8.onnx"
TOKENS = "<blk> 0\n好 1\na 2\n"

LSTM_META = {"model_type": "lstm", "num_encoder_layers": "1", "T": "32",
             "decode_chunk_len": "32", "rnn_hidden_size": "1", "d_model": "1"}


def model(graph, meta):
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="tq-gen")
    m.ir_version = IR_VERSION
    for k, v in meta.items():
        entry = m.metadata_props.add()
        entry.key, entry.value = k, v
    onnx.checker.check_model(m)
    return m


def tensor(name, elem, shape):
    return helper.make_tensor_value_info(name, elem, shape)


def encoder(mask, thr, meta, heavy=False, frames=32):
    nodes = [
        helper.make_node("ReduceMax", ["x"], ["e"], axes=[2], keepdims=0),
        helper.make_node("Reshape", ["e", "shp"], ["g"]),
        helper.make_node("ReduceMax", ["g"], ["gm"], axes=[2], keepdims=1),
        helper.make_node("Sub", ["gm", "thr"], ["s"]),
        helper.make_node("Add", ["s", "mask"], ["masked"]),
        helper.make_node("Identity", ["h"], ["next_h"]),
        helper.make_node("Identity", ["c"], ["next_c"]),
    ]
    if heavy:
        # Two matrix products over every frame, reduced and multiplied by zero, so the output is
        # unchanged but the runtime cannot skip the work.
        nodes += [
            helper.make_node("MatMul", ["x", "w1"], ["h1"]),
            helper.make_node("Relu", ["h1"], ["r1"]),
            helper.make_node("MatMul", ["r1", "w2"], ["h2"]),
            helper.make_node("ReduceMax", ["h2"], ["hs"], axes=[1, 2], keepdims=1),
            helper.make_node("Mul", ["hs", "zero"], ["hz"]),
            helper.make_node("Add", ["masked", "hz"], ["encoder_out"]),
        ]
    else:
        nodes.append(helper.make_node("Identity", ["masked"], ["encoder_out"]))
    rng = np.random.default_rng(7)
    inits = [
        numpy_helper.from_array(np.array([-1, 8, 4], dtype=np.int64), "shp"),
        numpy_helper.from_array(np.array(thr, dtype=np.float32), "thr"),
        numpy_helper.from_array(np.array(mask, dtype=np.float32).reshape(1, 8, 1), "mask"),
    ]
    if heavy:
        inits += [
            numpy_helper.from_array(rng.standard_normal((80, 2048)).astype(np.float32) * 0.01, "w1"),
            numpy_helper.from_array(rng.standard_normal((2048, 2048)).astype(np.float32) * 0.01, "w2"),
            numpy_helper.from_array(np.array(0, dtype=np.float32), "zero"),
        ]
    graph = helper.make_graph(
        nodes, "encoder",
        [tensor("x", TensorProto.FLOAT, ["N", frames, 80]), tensor("h", TensorProto.FLOAT, [1, "N", 1]),
         tensor("c", TensorProto.FLOAT, [1, "N", 1])],
        [tensor("encoder_out", TensorProto.FLOAT, ["N", 8, 1]), tensor("next_h", TensorProto.FLOAT, [1, "N", 1]),
         tensor("next_c", TensorProto.FLOAT, [1, "N", 1])],
        inits)
    return model(graph, meta)


def decoder(outputs=1, meta=None):
    nodes = [helper.make_node("Cast", ["y"], ["yf"], to=TensorProto.FLOAT),
             helper.make_node("Mul", ["yf", "zero"], ["decoder_out"])]
    outs = [tensor("decoder_out", TensorProto.FLOAT, ["N", 1])]
    if outputs > 1:
        nodes.append(helper.make_node("Identity", ["yf"], ["extra_out"]))
        outs.append(tensor("extra_out", TensorProto.FLOAT, ["N", 1]))
    graph = helper.make_graph(nodes, "decoder", [tensor("y", TensorProto.INT64, ["N", 1])], outs,
                              [numpy_helper.from_array(np.array(0, dtype=np.float32), "zero")])
    return model(graph, meta if meta is not None else {"vocab_size": "3", "context_size": "1"})


def joiner():
    nodes = [helper.make_node("MatMul", ["encoder_out", "We"], ["a"]),
             helper.make_node("MatMul", ["decoder_out", "Wd"], ["b"]),
             helper.make_node("Add", ["a", "b"], ["ab"]),
             helper.make_node("Add", ["ab", "bias"], ["logit"])]
    inits = [numpy_helper.from_array(np.array([[0, 1, 0]], dtype=np.float32), "We"),
             numpy_helper.from_array(np.array([[0, 0, 0]], dtype=np.float32), "Wd"),
             numpy_helper.from_array(np.array([0, 0, -100], dtype=np.float32), "bias")]
    graph = helper.make_graph(
        nodes, "joiner",
        [tensor("encoder_out", TensorProto.FLOAT, ["N", 1]), tensor("decoder_out", TensorProto.FLOAT, ["N", 1])],
        [tensor("logit", TensorProto.FLOAT, ["N", 3])], inits)
    return model(graph, {})


PUNCT_META = {"tokens": "<unk>|好|a|hello|world|吗", "vocab_size": "6",
              "punctuations": "<unk>|_|，|。|？|、", "unk_symbol": "<unk>"}


def punct(meta, ids=TensorProto.INT32, length=TensorProto.INT32, logits=("N", "T", 6)):
    table = np.zeros((6, 6), dtype=np.float32)
    for row, col in enumerate([1, 1, 1, 2, 1, 4]):  # <unk> 好 a hello world 吗 -> _ _ _ ， _ ？
        table[row, col] = 10
    graph = helper.make_graph(
        [helper.make_node("Gather", ["table", "inputs"], ["logits"], axis=0)], "punct",
        [tensor("inputs", ids, [1, "T"]), tensor("length", length, [1])],
        [tensor("logits", TensorProto.FLOAT, list(logits))],
        [numpy_helper.from_array(table, "table")])
    return model(graph, meta)


# The public streaming Zipformer (v1) transducers. The bilingual values are its export flags; the
# other two follow the small LibriSpeech recipe their names point to (not read from the files).
# vocab_size is the tokens.txt line count: 6254 and 5537 are estimates from the files' sizes.
PUBLIC_ASR = {
    "bilingual-zh-en": dict(layers="2,4,3,2,4", dims=384, attention=192, dim=512, vocab=6254, word="好"),
    "zh-14M": dict(layers="2,2,2,2,2", dims=256, attention=192, dim=320, vocab=5537, word="好"),
    "en-20M": dict(layers="2,2,2,2,2", dims=256, attention=192, dim=512, vocab=500, word="\u2581HELLO"),
}
DOWNSAMPLING = [1, 2, 4, 8, 2]
CHUNK, LEFT_CHUNKS, KERNEL = 32, 4, 31
STATE_GROUPS = ["cached_len", "cached_avg", "cached_key", "cached_val", "cached_val2", "cached_conv1", "cached_conv2"]


def public_tokens(layout):
    """<blk>, <sos/eos>, <unk>, the word the encoder hears, then filler pieces up to vocab_size lines."""
    first = ["<blk>", "<sos/eos>", "<unk>", layout["word"]]
    if layout["word"] == "好":
        rest = [chr(0x4E00 + i) for i in range(layout["vocab"]) if chr(0x4E00 + i) != "好"]
    else:
        rest = ["\u2581P%d" % i for i in range(layout["vocab"])]
    pieces = (first + rest)[: layout["vocab"]]
    return "".join("%s %d\n" % (p, i) for i, p in enumerate(pieces))


def public_encoder(layout):
    layers = [int(v) for v in layout["layers"].split(",")]
    left = [CHUNK // 2 * LEFT_CHUNKS // d for d in DOWNSAMPLING]
    dims, att = layout["dims"], layout["attention"]
    frames = CHUNK + 7
    meta = {"model_type": "zipformer", "version": "1", "model_author": "k2-fsa", "decode_chunk_len": str(CHUNK),
            "T": str(frames), "num_encoder_layers": layout["layers"], "encoder_dims": ",".join([str(dims)] * 5),
            "attention_dims": ",".join([str(att)] * 5), "cnn_module_kernels": ",".join([str(KERNEL)] * 5),
            "left_context_len": ",".join(map(str, left))}
    shapes = {
        "cached_len": lambda i: (TensorProto.INT64, [layers[i], "N"]),
        "cached_avg": lambda i: (TensorProto.FLOAT, [layers[i], "N", dims]),
        "cached_key": lambda i: (TensorProto.FLOAT, [layers[i], left[i], "N", att]),
        "cached_val": lambda i: (TensorProto.FLOAT, [layers[i], left[i], "N", att // 2]),
        "cached_val2": lambda i: (TensorProto.FLOAT, [layers[i], left[i], "N", att // 2]),
        "cached_conv1": lambda i: (TensorProto.FLOAT, [layers[i], "N", dims, KERNEL - 1]),
        "cached_conv2": lambda i: (TensorProto.FLOAT, [layers[i], "N", dims, KERNEL - 1]),
    }
    inputs = [tensor("x", TensorProto.FLOAT, ["N", frames, 80])]
    outputs = [tensor("encoder_out", TensorProto.FLOAT, ["N", 8, layout["dim"]])]
    # Every state is passed on unchanged: a state fed at the wrong position has the wrong shape
    # and the runtime refuses it.
    nodes = []
    for group in STATE_GROUPS:
        for i in range(5):
            elem, shape = shapes[group](i)
            inputs.append(tensor("%s_%d" % (group, i), elem, shape))
            outputs.append(tensor("new_%s_%d" % (group, i), elem, shape))
            nodes.append(helper.make_node("Identity", ["%s_%d" % (group, i)], ["new_%s_%d" % (group, i)]))
    # As the small encoder: the loudest bin of each 4-frame group of the first 32 frames, in channel 0.
    nodes += [
        helper.make_node("Slice", ["x", "start", "stop", "axis"], ["xc"]),
        helper.make_node("ReduceMax", ["xc"], ["e"], axes=[2], keepdims=0),
        helper.make_node("Reshape", ["e", "shp"], ["g"]),
        helper.make_node("ReduceMax", ["g"], ["gm"], axes=[2], keepdims=1),
        helper.make_node("Sub", ["gm", "thr"], ["s"]),
        helper.make_node("Add", ["s", "mask"], ["masked"]),
        helper.make_node("Mul", ["masked", "channel0"], ["encoder_out"]),
    ]
    channel0 = np.zeros((1, 1, layout["dim"]), dtype=np.float32)
    channel0[0, 0, 0] = 1
    inits = [
        numpy_helper.from_array(np.array([0], dtype=np.int64), "start"),
        numpy_helper.from_array(np.array([CHUNK], dtype=np.int64), "stop"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "axis"),
        numpy_helper.from_array(np.array([-1, 8, 4], dtype=np.int64), "shp"),
        numpy_helper.from_array(np.array(-6.0, dtype=np.float32), "thr"),
        numpy_helper.from_array(np.array([0] + [-1000] * 7, dtype=np.float32).reshape(1, 8, 1), "mask"),
        numpy_helper.from_array(channel0, "channel0"),
    ]
    return model(helper.make_graph(nodes, "encoder", inputs, outputs, inits), meta)


def public_decoder(layout):
    nodes = [helper.make_node("Cast", ["y"], ["yf"], to=TensorProto.FLOAT),
             helper.make_node("ReduceMax", ["yf"], ["ys"], axes=[1], keepdims=1),
             helper.make_node("MatMul", ["ys", "zero"], ["decoder_out"])]
    graph = helper.make_graph(nodes, "decoder", [tensor("y", TensorProto.INT64, ["N", 2])],
                              [tensor("decoder_out", TensorProto.FLOAT, ["N", layout["dim"]])],
                              [numpy_helper.from_array(np.zeros((1, layout["dim"]), dtype=np.float32), "zero")])
    return model(graph, {"vocab_size": str(layout["vocab"]), "context_size": "2"})


def public_joiner(layout):
    # Channel 0 of the encoder frame is the score of token 3; blank scores 0, the rest -100.
    row = np.zeros((1, layout["vocab"]), dtype=np.float32)
    row[0, 3] = 1
    bias = np.full(layout["vocab"], -100, dtype=np.float32)
    bias[0] = bias[3] = 0
    nodes = [helper.make_node("Slice", ["encoder_out", "start", "stop", "axis"], ["e0"]),
             helper.make_node("MatMul", ["e0", "row"], ["a"]),
             helper.make_node("ReduceMax", ["decoder_out"], ["d"], axes=[1], keepdims=1),
             helper.make_node("Add", ["a", "d"], ["ad"]),
             helper.make_node("Add", ["ad", "bias"], ["logit"])]
    inits = [numpy_helper.from_array(np.array([0], dtype=np.int64), "start"),
             numpy_helper.from_array(np.array([1], dtype=np.int64), "stop"),
             numpy_helper.from_array(np.array([1], dtype=np.int64), "axis"),
             numpy_helper.from_array(row, "row"), numpy_helper.from_array(bias, "bias")]
    graph = helper.make_graph(
        nodes, "joiner",
        [tensor("encoder_out", TensorProto.FLOAT, ["N", layout["dim"]]),
         tensor("decoder_out", TensorProto.FLOAT, ["N", layout["dim"]])],
        [tensor("logit", TensorProto.FLOAT, ["N", layout["vocab"]])], inits)
    return model(graph, {"joiner_dim": str(layout["dim"])})


# The public CT-Transformer's metadata as its add-model-metadata.py writes it: 272727 tokens (the
# number in its name), the marks it emits, its unknown-word symbol.
PUBLIC_PUNCT_WORDS = ["<blank>", "<s>", "</s>", "好", "a", "hello", "world", "吗"]
PUBLIC_PUNCT_VOCAB = 272727


def public_punct():
    tokens = PUBLIC_PUNCT_WORDS + ["w%d" % i for i in range(PUBLIC_PUNCT_VOCAB - len(PUBLIC_PUNCT_WORDS) - 1)] + ["<unk>"]
    meta = {"model_type": "ct_transformer", "version": "1", "model_author": "damo",
            "vocab_size": str(len(tokens)), "tokens": "|".join(tokens), "punctuations": "<unk>|_|，|。|？|、",
            "unk_symbol": "<unk>", "comment": "a generated look-alike of the CT-Transformer",
            "url": "https://modelscope.cn/models/iic/punc_ct-transformer_zh-cn-common-vocab272727-pytorch"}
    # <blank> <s> </s> 好 a hello world 吗, every other id -> _ _ _ _ _ ， _ ？ _
    table = np.zeros((9, 6), dtype=np.float32)
    for row, col in enumerate([1, 1, 1, 1, 1, 2, 1, 4, 1]):
        table[row, col] = 10
    nodes = [helper.make_node("Min", ["inputs", "last"], ["ids"]),
             helper.make_node("Gather", ["table", "ids"], ["logits"], axis=0)]
    graph = helper.make_graph(
        nodes, "punct",
        [tensor("inputs", TensorProto.INT32, [1, "T"]), tensor("text_lengths", TensorProto.INT32, [1])],
        [tensor("logits", TensorProto.FLOAT, ["N", "T", 6])],
        [numpy_helper.from_array(table, "table"), numpy_helper.from_array(np.array(8, dtype=np.int32), "last")])
    return model(graph, meta)


def write_public(out):
    for name, layout in PUBLIC_ASR.items():
        folder = os.path.join(out, "public", name)
        os.makedirs(folder)
        onnx.save(public_encoder(layout), os.path.join(folder, ENCODER))
        onnx.save(public_decoder(layout), os.path.join(folder, "decoder-epoch-99-avg-1.onnx"))
        onnx.save(public_joiner(layout), os.path.join(folder, JOINER))
        with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
            f.write(public_tokens(layout))
    os.makedirs(os.path.join(out, "public", "punct"))
    onnx.save(public_punct(), os.path.join(out, "public", "punct", "model.int8.onnx"))


# Real-size look-alikes, for benchmarks: the public layouts above with, beside the "好" detector, a
# dead-end block doing the multiply-adds of the real model's encoder per 0.32 s chunk (random
# weights, scaled to stay finite, the result multiplied by zero) and the real decoder's and
# joiner's matrices. The bilingual layout is its export's (feed-forward widths 1024,1024,2048,2048,
# 1024: 65 M encoder parameters in the matrices); zh-14M's feed-forward width is what makes the
# encoder's parameters the ~10 M its name leaves after the decoder and joiner. Each layer holds
# three feed-forward pairs, the attention's projections as one pair and the two convolution
# modules' pointwise products as two; each stack runs on its share of the chunk's 16 frames after
# the convolutional front end (downsampling 1,2,4,8,2), as the real stacks do. "int8" quantises
# every matrix product as onnxruntime's dynamic quantiser does (DynamicQuantizeLinear, MatMulInteger);
# the front end's convolutions stay fp32 there too.
REAL_ASR = {
    "bilingual-zh-en": dict(PUBLIC_ASR["bilingual-zh-en"], ff=[1024, 1024, 2048, 2048, 1024]),
    "zh-14M": dict(PUBLIC_ASR["zh-14M"], encoder_params=10.3e6),
}
FRONT_FRAMES = CHUNK // 2


class Graph:
    """Nodes and initializers of a dead-end block, with matrix products in fp32 or int8."""

    def __init__(self, prefix, int8, rng):
        self.prefix, self.int8, self.rng = prefix, int8, rng
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, what):
        self.count += 1
        return "%s_%s%d" % (self.prefix, what, self.count)

    def const(self, array, what="c"):
        n = self.name(what)
        self.inits.append(numpy_helper.from_array(array, n))
        return n

    def op(self, op_type, inputs, what="t", **attrs):
        out = self.name(what)
        self.nodes.append(helper.make_node(op_type, inputs, [out], **attrs))
        return out

    def matmul(self, x, rows, cols):
        w = (self.rng.standard_normal((rows, cols)) / np.sqrt(rows)).astype(np.float32)
        if not self.int8:
            return self.op("MatMul", [x, self.const(w, "w")])
        scale = float(np.abs(w).max() / 127.0)
        wq = np.clip(np.round(w / scale), -127, 127).astype(np.int8)
        q, qs, qz = self.name("q"), self.name("qs"), self.name("qz")
        self.nodes.append(helper.make_node("DynamicQuantizeLinear", [x], [q, qs, qz]))
        acc = self.op("MatMulInteger", [q, self.const(wq, "wq"), qz, self.const(np.array(0, dtype=np.int8), "wz")])
        scaled = self.op("Mul", [qs, self.const(np.array(scale, dtype=np.float32), "ws")])
        return self.op("Mul", [self.op("Cast", [acc], to=TensorProto.FLOAT), scaled])

    def pair(self, x, dim, inner):
        """x + W2 relu(W1 x): one feed-forward-shaped pair of products, residual so values stay finite."""
        a = self.op("Relu", [self.matmul(x, dim, inner)])
        return self.op("Add", [x, self.op("Mul", [self.matmul(a, inner, dim), self.const(np.array(0.1, np.float32))])])

    def conv(self, x, cin, cout, strides):
        w = (self.rng.standard_normal((cout, cin, 3, 3)) / np.sqrt(cin * 9)).astype(np.float32)
        return self.op("Relu", [self.op("Conv", [x, self.const(w, "k")], kernel_shape=[3, 3], strides=strides)])

    def dead_end(self, value):
        """Zero times the largest value: depends on all the work, changes nothing."""
        m = self.op("ReduceMax", [value], keepdims=0)
        return self.op("Mul", [m, self.const(np.array(0, dtype=np.float32), "zero")])


def real_layers(layout):
    layers = [int(v) for v in layout["layers"].split(",")]
    d, a = layout["dims"], layout["attention"]
    if "ff" in layout:
        ff = layout["ff"]
    else:
        per_layer = layout["encoder_params"] / sum(layers)
        ff = [int(round((per_layer - 4 * d * a - 6 * d * d) / (6 * d)))] * 5
    return layers, ff


def real_encoder_block(g, layout):
    """The encoder's work on input x [N, 39, 80]; returns a scalar that is always 0."""
    d, a = layout["dims"], layout["attention"]
    layers, ff = real_layers(layout)
    x = g.op("Unsqueeze", ["x", g.const(np.array([1], dtype=np.int64))])  # [N, 1, 39, 80]
    x = g.conv(x, 1, 8, [1, 1])      # [N, 8, 37, 78]
    x = g.conv(x, 8, 32, [2, 2])     # [N, 32, 18, 38]
    x = g.conv(x, 32, 128, [1, 2])   # [N, 128, 16, 18]
    x = g.op("Transpose", [x], perm=[0, 2, 1, 3])
    x = g.op("Reshape", [x, g.const(np.array([-1, 128 * 18], dtype=np.int64))])  # [16 N, 2304]
    h = g.matmul(x, 128 * 18, d)
    outs = []
    for i, n in enumerate(layers):
        rows = FRONT_FRAMES // DOWNSAMPLING[i]
        y = g.op("Slice", [h, g.const(np.array([0], dtype=np.int64)), g.const(np.array([rows], dtype=np.int64)),
                           g.const(np.array([0], dtype=np.int64))])
        for _ in range(n):
            for inner in (ff[i], ff[i], ff[i], 2 * a, d * 3 // 2, d * 3 // 2):
                y = g.pair(y, d, inner)
        outs.append(g.dead_end(y))
    total = outs[0]
    for o in outs[1:]:
        total = g.op("Add", [total, o])
    return total


def with_block(m, build):
    """Adds the block `build(graph)` returns (a zero scalar) to the model's first output."""
    graph = m.graph
    out = graph.output[0].name
    inner = out + "_light"
    for node in graph.node:
        node.output[:] = [inner if o == out else o for o in node.output]
        node.input[:] = [inner if i == out else i for i in node.input]
    zero = build()
    graph.node.extend(zero.g.nodes)
    graph.node.append(helper.make_node("Add", [inner, zero.name], [out]))
    graph.initializer.extend(zero.g.inits)
    return m


class Block:
    def __init__(self, g, name):
        self.g, self.name = g, name


def real_encoder(layout, int8):
    g = Graph("enc", int8, np.random.default_rng(11))
    return with_block(public_encoder(layout), lambda: Block(g, real_encoder_block(g, layout)))


def real_decoder(layout, int8):
    # Embedding, the context convolution as a product over both context tokens, the projection.
    g = Graph("dec", int8, np.random.default_rng(12))
    dim, vocab = layout["dim"], layout["vocab"]
    table = (g.rng.standard_normal((vocab, dim)) * 0.1).astype(np.float32)
    e = g.op("Gather", [g.const(table, "emb"), "y"])
    e = g.op("Reshape", [e, g.const(np.array([-1, 2 * dim], dtype=np.int64))])
    e = g.op("Relu", [g.matmul(e, 2 * dim, dim)])
    return with_block(public_decoder(layout), lambda: Block(g, g.dead_end(g.matmul(e, dim, dim))))


def real_joiner(layout, int8):
    g = Graph("join", int8, np.random.default_rng(13))
    dim, vocab = layout["dim"], layout["vocab"]
    t = g.op("Tanh", [g.op("Add", ["encoder_out", "decoder_out"])])
    return with_block(public_joiner(layout), lambda: Block(g, g.dead_end(g.matmul(t, dim, vocab))))


def write_real(out):
    for name, layout in REAL_ASR.items():
        for kind in ("fp32", "int8"):
            folder = os.path.join(out, "real", "%s-%s" % (name, kind))
            os.makedirs(folder)
            int8 = kind == "int8"
            for m, f in ((real_encoder(layout, int8), ENCODER), (real_decoder(layout, int8), DECODER),
                         (real_joiner(layout, int8), JOINER)):
                onnx.checker.check_model(m)
                onnx.save(m, os.path.join(folder, f))
            with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
                f.write(public_tokens(layout))


def write_transducer(folder, enc, dec=None, tokens=TOKENS):
    os.makedirs(folder, exist_ok=True)
    onnx.save(enc, os.path.join(folder, ENCODER))
    onnx.save(dec if dec is not None else decoder(), os.path.join(folder, DECODER))
    onnx.save(joiner(), os.path.join(folder, JOINER))
    with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
        f.write(tokens)


def without(meta, key):
    return {k: v for k, v in meta.items() if k != key}


def main():
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    mask_a = [0] + [-1000] * 7
    write_transducer(os.path.join(out, "asr-a"), encoder(mask_a, -6.0, LSTM_META))
    write_transducer(os.path.join(out, "asr-b"), encoder([0] * 8, -6.0, LSTM_META))
    if "--real" in sys.argv[2:]:
        write_real(out)
    if "--heavy" in sys.argv[2:]:
        write_transducer(os.path.join(out, "asr-heavy"), encoder(mask_a, -6.0, LSTM_META, heavy=True))
    # Digital silence sits at -15.94 in every bin; a -60 dBFS tone peaks a little above -14.
    write_transducer(os.path.join(out, "asr-quiet"), encoder(mask_a, -15.0, LSTM_META))
    os.makedirs(os.path.join(out, "punct"))
    onnx.save(punct(PUNCT_META), os.path.join(out, "punct", "model.onnx"))
    write_public(out)

    broken = os.path.join(out, "broken")
    good = encoder(mask_a, -6.0, LSTM_META)
    write_transducer(os.path.join(broken, "encoder-no-model-type"), encoder(mask_a, -6.0, without(LSTM_META, "model_type")))
    write_transducer(os.path.join(broken, "encoder-unknown-model-type"),
                     encoder(mask_a, -6.0, dict(LSTM_META, model_type="rnnt9")))
    write_transducer(os.path.join(broken, "encoder-missing-key"), encoder(mask_a, -6.0, without(LSTM_META, "rnn_hidden_size")))
    write_transducer(os.path.join(broken, "encoder-zero-T"), encoder(mask_a, -6.0, dict(LSTM_META, T="0")))
    write_transducer(os.path.join(broken, "encoder-negative-chunk"),
                     encoder(mask_a, -6.0, dict(LSTM_META, decode_chunk_len="-1")))
    write_transducer(os.path.join(broken, "encoder-T-mismatch"),
                     encoder(mask_a, -6.0, dict(LSTM_META, T="16", decode_chunk_len="16")))
    # Passes every check (its frame count is symbolic) but fails inside the runtime at the first chunk.
    write_transducer(os.path.join(broken, "encoder-fails-at-run"),
                     encoder(mask_a, -6.0, dict(LSTM_META, T="16", decode_chunk_len="16"), frames="T"))
    write_transducer(os.path.join(broken, "decoder-zero-vocab"), good, decoder(meta={"vocab_size": "0", "context_size": "1"}))
    write_transducer(os.path.join(broken, "decoder-two-outputs"), good, decoder(outputs=2))
    write_transducer(os.path.join(broken, "decoder-missing-key"), good, decoder(meta={"vocab_size": "3"}))
    write_transducer(os.path.join(broken, "tokens-three-fields"), good, tokens="<blk> 0\n好 1 x\na 2\n")
    write_transducer(os.path.join(broken, "encoder-not-onnx"), good)
    with open(os.path.join(broken, "encoder-not-onnx", ENCODER), "w") as f:
        f.write("this is not a model\n")
    write_transducer(os.path.join(broken, "joiner-truncated"), good)
    path = os.path.join(broken, "joiner-truncated", JOINER)
    data = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(data[: len(data) // 2])

    for name, bad in [("punct-no-unk-symbol", punct(without(PUNCT_META, "unk_symbol"))),
                      ("punct-no-full-stop", punct(dict(PUNCT_META, punctuations="<unk>|_|，|？|、"))),
                      ("punct-no-comma", punct(dict(PUNCT_META, punctuations="<unk>|_|,|。|？|、"))),
                      ("punct-no-question", punct(dict(PUNCT_META, punctuations="<unk>|_|，|。|?|、"))),
                      ("punct-no-pause", punct(dict(PUNCT_META, punctuations="<unk>|_|，|。|？|"))),
                      ("punct-no-underline", punct(dict(PUNCT_META, punctuations="<unk>|__|，|。|？|、"))),
                      ("punct-unk-not-a-token", punct(dict(PUNCT_META, unk_symbol="<un"))),
                      ("punct-vocab-size", punct(dict(PUNCT_META, tokens="<unk>|好"))),
                      ("punct-int64-ids", punct(PUNCT_META, ids=TensorProto.INT64)),
                      ("punct-int64-length", punct(PUNCT_META, length=TensorProto.INT64)),
                      ("punct-rank-2-output", punct(PUNCT_META, logits=("T", 6))),
                      ("punct-open-classes", punct(PUNCT_META, logits=("N", "T", "P")))]:
        os.makedirs(os.path.join(broken, name))
        onnx.save(bad, os.path.join(broken, name, "model.onnx"))
    os.makedirs(os.path.join(broken, "punct-not-onnx"))
    with open(os.path.join(broken, "punct-not-onnx", "model.onnx"), "wb") as f:
        f.write(b"\x08\x08\x3a\xff\xff\xff\xff\x0f")


if __name__ == "__main__":
    main()
