/*
 * Creates an ONNX Runtime session for the detector model and runs frames through it. Creation sets
 * the thread counts, loads the model file and keeps the API table, labels, session and CPU memory
 * description together; each run then reads them without changing them. A run prepares the frame
 * as a float tensor, asks for two outputs, checks their type and sizes against the label list and
 * passes them on for decoding. A failing step returns its error at once, and handles release what
 * was acquired so far.
 */
#include "model/detector_session.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "model/model_files.hpp"
#include "model/model_input.hpp"

namespace corvane::model {
namespace {

// A float output of one run, borrowed from its value.
struct FloatTensor {
    std::vector<std::int64_t> dims;
    // Points into memory owned by the output value, so that value must outlive this struct; dims
    // is a copy.
    std::span<const float> values;
};

// Checks in order that the value exists, is a tensor and holds 32-bit floats before its data
// pointer is cast, because the runtime hands out an untyped pointer and reading another element
// type through it would give garbage.
common::Result<FloatTensor> read_float_tensor(const ort::Api& api, ort::Value* value,
                                              std::string_view name) {
    const std::string not_float = fmt::format("output {} is not a 32-bit float tensor", name);
    if (value == nullptr) {
        return common::fail(not_float);
    }
    int is_tensor = 0;
    if (auto checked = check_status(api, api.IsTensor(value, &is_tensor)); !checked) {
        return common::fail(checked.error());
    }
    if (is_tensor == 0) {
        return common::fail(not_float);
    }
    ort::TensorTypeAndShapeInfo* raw_info = nullptr;
    if (auto checked = check_status(api, api.GetTensorTypeAndShape(value, &raw_info)); !checked) {
        return common::fail(checked.error());
    }
    // Wrapped straight away so the early returns below release the shape information.
    const OrtTensorInfoHandle info(&api, raw_info);
    ort::ElementType type = ort::ElementType::undefined;
    if (auto checked = check_status(api, api.GetTensorElementType(info.get(), &type)); !checked) {
        return common::fail(checked.error());
    }
    if (type != ort::ElementType::float32) {
        return common::fail(not_float);
    }
    FloatTensor tensor;
    std::size_t dims_count = 0;
    if (auto checked = check_status(api, api.GetDimensionsCount(info.get(), &dims_count));
        !checked) {
        return common::fail(checked.error());
    }
    // Sized before the call because the runtime writes dims_count entries into this buffer. A
    // scalar has none, which leaves dims empty.
    tensor.dims.resize(dims_count);
    if (auto checked =
            check_status(api, api.GetDimensions(info.get(), tensor.dims.data(), dims_count));
        !checked) {
        return common::fail(checked.error());
    }
    std::size_t count = 0;
    if (auto checked = check_status(api, api.GetTensorShapeElementCount(info.get(), &count));
        !checked) {
        return common::fail(checked.error());
    }
    void* data = nullptr;
    // A tensor with a zero dimension has no elements; its data is not asked for and the span below
    // is empty.
    if (count > 0) {
        if (auto checked = check_status(api, api.GetTensorMutableData(value, &data)); !checked) {
            return common::fail(checked.error());
        }
    }
    tensor.values = std::span<const float>(static_cast<const float*>(data), data ? count : 0);
    return tensor;
}

}  // namespace

// Half the processors, kept between 1 and 4: 1 processor gives 0 and is raised to 1, 6 give 3, and
// 16 give 8, lowered to 4. An unknown or zero count gives 2.
int detector_threads(std::optional<unsigned> processor_count) {
    if (!processor_count || *processor_count == 0) {
        return 2;
    }
    return static_cast<int>(std::clamp(*processor_count / 2, 1u, 4u));
}

common::Result<DetectorSession> create_detector_session(const OrtRuntime& runtime,
                                                        const std::filesystem::path& model_dir,
                                                        int threads,
                                                        std::vector<std::string> labels) {
    const ort::Api& api = *runtime.api;
    DetectorSession session;
    // Only the pointer is kept, and later runs call through it, so the API table must stay valid
    // as long as the session.
    session.api_ = &api;
    session.labels_ = std::move(labels);

    ort::SessionOptions* raw_options = nullptr;
    if (auto checked = check_status(api, api.CreateSessionOptions(&raw_options)); !checked) {
        return common::fail(checked.error());
    }
    // Needed only until CreateSession returns, since the runtime copies the options into the
    // session.
    const OrtSessionOptionsHandle options(&api, raw_options);
    if (auto checked = check_status(api, api.SetIntraOpNumThreads(options.get(), threads));
        !checked) {
        return common::fail(checked.error());
    }
    if (auto checked = check_status(api, api.SetInterOpNumThreads(options.get(), 1)); !checked) {
        return common::fail(checked.error());
    }
    const std::filesystem::path model_path = model_dir / model_file_name;
    ort::Session* raw_session = nullptr;
    // The path's c_str() has the platform's native character type, wide on Windows, which is what
    // the runtime expects there.
    if (auto checked = check_status(
            api, api.CreateSession(runtime.env, model_path.c_str(), options.get(), &raw_session));
        !checked) {
        return common::fail(checked.error());
    }
    session.session_ = OrtSessionHandle(&api, raw_session);

    ort::MemoryInfo* raw_memory = nullptr;
    if (auto checked =
            check_status(api, api.CreateCpuMemoryInfo(ort::AllocatorType::arena,
                                                      ort::MemType::default_memory, &raw_memory));
        !checked) {
        return common::fail(checked.error());
    }
    session.memory_info_ = OrtMemoryInfoHandle(&api, raw_memory);
    return session;
}

common::Result<std::vector<RawDetection>> run_detector_model(const DetectorSession& session,
                                                             const cv::Mat& frame) {
    // Per thread: runs do not overlap, and the buffer of the last frame is refilled in place.
    thread_local ModelInput input;
    if (auto prepared = prepare_model_input(frame, input); !prepared) {
        return common::fail(prepared.error());
    }
    const ort::Api& api = *session.api_;

    // One image with three channels, in batch, channel, height, width order; the pixel buffer must
    // hold exactly that many floats.
    const std::int64_t shape[] = {1, 3, model_input_height, model_input_width};
    ort::Value* raw_input = nullptr;
    // The tensor borrows the pixel buffer without copying it, so input must stay unchanged until
    // Run returns. The length is given in bytes, not in elements.
    if (auto checked =
            check_status(api, api.CreateTensorWithDataAsOrtValue(
                                  session.memory_info_.get(), input.pixel_values.data(),
                                  input.pixel_values.size() * sizeof(float), shape,
                                  std::size(shape), ort::ElementType::float32, &raw_input));
        !checked) {
        return common::fail(checked.error());
    }
    const OrtValueHandle input_value(&api, raw_input);

    const char* const input_names[] = {model_input_name};
    const ort::Value* const inputs[] = {input_value.get()};
    const char* const output_names[] = {logits_output_name, boxes_output_name};
    // Null entries make the runtime allocate the outputs itself. Their order follows output_names:
    // logits first, boxes second.
    ort::Value* outputs[] = {nullptr, nullptr};
    ort::Status* status =
        api.Run(session.session_.get(), nullptr, input_names, inputs, 1, output_names, 2, outputs);
    // Owned from here whatever the status says.
    const OrtValueHandle logits_value(&api, outputs[0]);
    const OrtValueHandle boxes_value(&api, outputs[1]);
    if (auto checked = check_status(api, status); !checked) {
        return common::fail(checked.error());
    }

    auto logits = read_float_tensor(api, logits_value.get(), logits_output_name);
    if (!logits) {
        return common::fail(logits.error());
    }
    auto boxes = read_float_tensor(api, boxes_value.get(), boxes_output_name);
    if (!boxes) {
        return common::fail(boxes.error());
    }
    // back() on an empty vector is undefined, so a scalar output has to be turned away first.
    if (logits->dims.empty()) {
        return common::fail("logits without a shape");
    }
    const std::int64_t classes = logits->dims.back();
    const std::size_t label_count = session.labels_.size();
    // The last logits dimension counts classes and must equal the label count, or scores would be
    // paired with the wrong labels. Testing for a negative value first keeps the unsigned cast
    // meaningful.
    if (classes < 0 || static_cast<std::uint64_t>(classes) != label_count) {
        return common::fail(
            fmt::format("model has {} classes, labels list {}", classes, label_count));
    }
    const std::size_t class_count = static_cast<std::size_t>(classes);
    // With 3 classes and 900 logits there are 300 queries. An empty label list passes the check
    // above with 0 classes, so the division is guarded.
    const std::size_t queries = class_count > 0 ? logits->values.size() / class_count : 0;
    // Each query needs four box values. For 300 queries, 1200 values pass, while 1199 divide down
    // to 299 and fail; dividing also avoids an overflow that multiplying the query count could
    // cause.
    if (boxes->values.size() / 4 < queries) {
        return common::fail(
            fmt::format("pred_boxes has {} values for {} queries", boxes->values.size(), queries));
    }
    // The spans still point into the two output values, which live until this function returns.
    // The scale belongs to the frame prepared above.
    return decode_detections(logits->values, boxes->values, class_count, session.labels_,
                             input.scale);
}

}  // namespace corvane::model
