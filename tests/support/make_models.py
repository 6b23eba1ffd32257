#!/usr/bin/env python3
"""Writes the tiny detector models the model tests and benchmarks run through ONNX Runtime.

Each model takes the detector's input `pixel_values` [1, 3, 1024, 512] and answers with `logits`
and `pred_boxes` (or deliberately something else). Beside each model.onnx go its labels file, a
manifest with the true SHA-256 digests (model.json) and one whose model digest is upper-case
(model-upper.json).

Usage: make_models.py <output folder>
"""

import hashlib
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
QUERIES = 300
VERSION = "1.0"


def constant(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name + "_value"))


def save_model(folder, nodes, outputs, initializers=()):
    graph = helper.make_graph(
        nodes,
        "detector",
        [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 1024, 512])],
        outputs,
        initializer=list(initializers),
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="corvane-tests")
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, "model.onnx"))


def float_output(name, shape):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)


def boxes(count, box=(0.5, 0.5, 0.1, 0.1)):
    return np.tile(np.array(box, dtype=np.float32), (1, count, 1))


def logits(count, classes, value=-10.0):
    return np.full((1, count, classes), value, dtype=np.float32)


def constant_model(folder, logit_array, box_array):
    save_model(folder,
               [constant("logits", logit_array), constant("pred_boxes", box_array)],
               [float_output("logits", list(logit_array.shape)),
                float_output("pred_boxes", list(box_array.shape))])


def write_labels(folder, names):
    document = {"labels": {str(i): name for i, name in enumerate(names)}, "input_h": 1024, "input_w": 512}
    with open(os.path.join(folder, "model.labels.json"), "w", encoding="utf-8") as out:
        json.dump(document, out, indent=2)


def sha256_of(path):
    with open(path, "rb") as source:
        return hashlib.sha256(source.read()).hexdigest()


def write_manifests(folder):
    model_digest = sha256_of(os.path.join(folder, "model.onnx"))
    labels_digest = sha256_of(os.path.join(folder, "model.labels.json"))
    for file_name, digest in (("model.json", model_digest), ("model-upper.json", model_digest.upper())):
        manifest = {"version": VERSION, "model_sha256": digest, "labels_sha256": labels_digest}
        with open(os.path.join(folder, file_name), "w", encoding="utf-8") as out:
            json.dump(manifest, out, indent=2)


def all_negative(folder):
    constant_model(folder, logits(QUERIES, 2), boxes(QUERIES))
    return ["moving_gem", "claim_button"]


def channel_means(folder):
    # logits[q][c] = offset[q][c] + mean of input channel c: query q speaks for class q.
    offsets = np.full((1, 3, 3), -10.0, dtype=np.float32)
    for q in range(3):
        offsets[0, q, q] = 0.0
    three_boxes = np.array([[[0.1, 0.1, 0.1, 0.1], [0.5, 0.5, 0.1, 0.1], [0.8, 0.8, 0.1, 0.1]]],
                           dtype=np.float32)
    nodes = [
        helper.make_node("ReduceMean", ["pixel_values"], ["means"], axes=[2, 3], keepdims=0),
        helper.make_node("Reshape", ["means", "means_shape"], ["means_row"]),
        helper.make_node("Add", ["offsets", "means_row"], ["logits"]),
        constant("pred_boxes", three_boxes),
    ]
    initializers = [
        numpy_helper.from_array(np.array([1, 1, 3], dtype=np.int64), "means_shape"),
        numpy_helper.from_array(offsets, "offsets"),
    ]
    save_model(folder, nodes, [float_output("logits", [1, 3, 3]), float_output("pred_boxes", [1, 3, 4])],
               initializers)
    return ["red", "green", "blue"]


def constant_box(folder):
    values = logits(QUERIES, 2)
    values[0, 0, 0] = 5.0
    constant_model(folder, values, boxes(QUERIES, (0.25, 0.5, 0.5, 0.25)))
    return ["moving_gem", "claim_button"]


def five_classes(folder):
    constant_model(folder, logits(QUERIES, 5), boxes(QUERIES))
    return ["moving_gem", "claim_button", "demon_button", "demon_marker"]


def short_boxes(folder):
    constant_model(folder, logits(QUERIES, 2), np.full((1, QUERIES, 3), 0.5, dtype=np.float32))
    return ["moving_gem", "claim_button"]


def int64_logits(folder):
    values = np.full((1, QUERIES, 2), -10, dtype=np.int64)
    save_model(folder, [constant("logits", values), constant("pred_boxes", boxes(QUERIES))],
               [helper.make_tensor_value_info("logits", TensorProto.INT64, [1, QUERIES, 2]),
                float_output("pred_boxes", [1, QUERIES, 4])])
    return ["moving_gem", "claim_button"]


def scalar_logits(folder):
    constant_model(folder, np.array(-10.0, dtype=np.float32), boxes(QUERIES))
    return ["moving_gem", "claim_button"]


def boxes_output(folder):
    save_model(folder, [constant("logits", logits(QUERIES, 2)), constant("boxes", boxes(QUERIES))],
               [float_output("logits", [1, QUERIES, 2]), float_output("boxes", [1, QUERIES, 4])])
    return ["moving_gem", "claim_button"]


MODELS = {
    "all_negative": all_negative,
    "channel_means": channel_means,
    "constant_box": constant_box,
    "five_classes": five_classes,
    "short_boxes": short_boxes,
    "int64_logits": int64_logits,
    "scalar_logits": scalar_logits,
    "boxes_output": boxes_output,
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    for name, build in MODELS.items():
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        write_labels(folder, build(folder))
        write_manifests(folder)


if __name__ == "__main__":
    main()
