"""Writes a tiny stand-in for the eye-landmark network: same input and output names and shapes,
plain Reshape + MatMul (opset 11), so the real OpenCV loading path can be tested without a trained
model.

Every point it answers is a fixed point times the mean of the whole input, so a uniformly white
crop (all ones) answers with the points below; output_iris[3:6] are the means of the R, G and B
planes alone, which shows the input's channel order and scale.

Usage: make_eye_model.py OUTPUT [INPUT_NAME]; another input name than "image" makes a network the
program must refuse.
"""

import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 64
PLANE = SIDE * SIDE
INPUTS = 3 * PLANE
CONTOUR_VALUES = 71 * 3  # x, y, z of every contour and brow point
IRIS_VALUES = 5 * 3  # x, y, z of the iris centre and four rim points

# Crop pixels of the points the reader uses: corners 27.8 apart around the centre, lids 8 apart,
# iris 3 toward the second corner and 1 up.
CONTOUR_POINTS = {0: (18.1, 32.0), 24: (45.9, 32.0), 12: (32.0, 28.0), 36: (32.0, 36.0)}
IRIS_CENTRE = (35.0, 31.0)


def main(path, input_name="image"):
    # First the means of the whole input and of each plane, then the points from those.
    means = np.zeros((INPUTS, 4), dtype=np.float32)
    means[:, 0] = 1.0 / INPUTS
    for channel in range(3):
        means[channel * PLANE:(channel + 1) * PLANE, 1 + channel] = 1.0 / PLANE
    contours = np.zeros((4, CONTOUR_VALUES), dtype=np.float32)
    for index, (x, y) in CONTOUR_POINTS.items():
        contours[0, index] = x
        contours[0, index + 1] = y
    iris = np.zeros((4, IRIS_VALUES), dtype=np.float32)
    iris[0, 0], iris[0, 1] = IRIS_CENTRE
    for channel in range(3):
        iris[1 + channel, 3 + channel] = 1.0

    graph = helper.make_graph(
        [
            helper.make_node("Reshape", [input_name, "flat_shape"], ["flat"]),
            helper.make_node("MatMul", ["flat", "mean_weights"], ["means"]),
            helper.make_node("MatMul", ["means", "iris_weights"], ["output_iris"]),
            helper.make_node("MatMul", ["means", "contour_weights"],
                             ["output_eyes_contours_and_brows"]),
        ],
        "eye_landmarks",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [
            helper.make_tensor_value_info("output_iris", TensorProto.FLOAT, [1, IRIS_VALUES]),
            helper.make_tensor_value_info("output_eyes_contours_and_brows", TensorProto.FLOAT,
                                          [1, CONTOUR_VALUES]),
        ],
        [
            numpy_helper.from_array(np.array([1, INPUTS], dtype=np.int64), "flat_shape"),
            numpy_helper.from_array(means, "mean_weights"),
            numpy_helper.from_array(iris, "iris_weights"),
            numpy_helper.from_array(contours, "contour_weights"),
        ],
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


if __name__ == "__main__":
    main(*sys.argv[1:3])
