// Every runtime entry we declare is called once on the generated encoder, so an entry bound to the
// wrong position of the API table shows up as a wrong answer or a crash here.
#include <gtest/gtest.h>

#include <string>

#include "mt/mt_ort.h"
#include "platform/platform.h"

// Takes one ONNX Runtime session from environment to inference and teardown, calling through the
// function table that mt_ort_api returns. The options are shared by a load that must fail and one
// that must work; the resulting session then reports its inputs and runs on two tensors laid over
// stack arrays. Calls that return a status signal success with null. ASSERT guards the handles
// that later steps use, while EXPECT lets the run go on after a wrong answer.
TEST(OrtApi, EveryBoundEntryAnswersAsDeclared) {
    OrtFns* api = mt_ort_api();
    ASSERT_NE(api, nullptr);
    OrtEnv* env = mt_ort_env();  // CreateEnv
    ASSERT_NE(env, nullptr);

    OrtSessionOptions* options = nullptr;
    ASSERT_EQ(api->CreateSessionOptions(&options), nullptr);
    EXPECT_EQ(api->SetIntraOpNumThreads(options, 1), nullptr);
    EXPECT_EQ(api->SetSessionGraphOptimizationLevel(options, kOrtOptimizeAll), nullptr);
    EXPECT_EQ(api->DisableCpuMemArena(options), nullptr);
    EXPECT_EQ(api->DisableMemPattern(options), nullptr);

    OrtSession* session = nullptr;
    wchar_t native[1024];
    ASSERT_TRUE(plat_native_path("/nonexistent/encoder.onnx", native, sizeof native));
    // The failed load is the way to get a real status object, and its message has to name the
    // path. The text belongs to the status, so it is copied into a string before ReleaseStatus.
    OrtStatus* missing = api->CreateSession(env, native, options, &session);
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(std::string(api->GetErrorMessage(missing)).find("/nonexistent/encoder.onnx"), std::string::npos);
    api->ReleaseStatus(missing);

    std::string encoder = std::string(TQ_MT_MODELS) + "/word/onnx/encoder.onnx";
    ASSERT_TRUE(plat_native_path(encoder.c_str(), native, sizeof native));
    ASSERT_EQ(api->CreateSession(env, native, options, &session), nullptr);
    api->ReleaseSessionOptions(options);

    size_t count = 0;
    ASSERT_EQ(api->SessionGetInputCount(session, &count), nullptr);
    EXPECT_EQ(count, 2u);
    OrtAllocator* allocator = nullptr;
    ASSERT_EQ(api->GetAllocatorWithDefaultOptions(&allocator), nullptr);
    char* name = nullptr;
    ASSERT_EQ(api->SessionGetInputName(session, 1, allocator, &name), nullptr);
    EXPECT_STREQ(name, "attention_mask");
    EXPECT_EQ(api->AllocatorFree(allocator, name), nullptr);

    const OrtMemoryInfo* memory = mt_ort_cpu_memory();  // CreateCpuMemoryInfo
    ASSERT_NE(memory, nullptr);
    // The tensors wrap these arrays without copying, so both must outlive the Run call. The length
    // is given in bytes: 3 * 8 = 24 for shape 1 x 3.
    int64_t ids[3] = {2, 3, 0}, mask[3] = {1, 1, 1};
    const int64_t shape[2] = {1, 3};
    OrtValue* inputs[2] = {};
    ASSERT_EQ(api->CreateTensorWithDataAsOrtValue(memory, ids, sizeof ids, shape, 2, kOrtInt64, &inputs[0]), nullptr);
    ASSERT_EQ(api->CreateTensorWithDataAsOrtValue(memory, mask, sizeof mask, shape, 2, kOrtInt64, &inputs[1]), nullptr);
    void* data = nullptr;
    ASSERT_EQ(api->GetTensorMutableData(inputs[0], &data), nullptr);
    EXPECT_EQ(data, (void*)ids);
    OrtTensorTypeAndShapeInfo* info = nullptr;
    int type = 0;
    ASSERT_EQ(api->GetTensorTypeAndShape(inputs[0], &info), nullptr);
    EXPECT_EQ(api->GetTensorElementType(info, &type), nullptr);
    EXPECT_EQ(type, kOrtInt64);
    api->ReleaseTensorTypeAndShapeInfo(info);

    const char* in_names[] = {"input_ids", "attention_mask"};
    const char* out_names[] = {"last_hidden_state"};
    // Null on entry makes Run allocate the output, which the test then has to release.
    OrtValue* output = nullptr;
    ASSERT_EQ(api->Run(session, nullptr, in_names, inputs, 2, out_names, 1, &output), nullptr);
    ASSERT_EQ(api->GetTensorTypeAndShape(output, &info), nullptr);
    size_t rank = 0;
    int64_t dims[3] = {};
    EXPECT_EQ(api->GetTensorElementType(info, &type), nullptr);
    EXPECT_EQ(type, kOrtFloat);
    EXPECT_EQ(api->GetDimensionsCount(info, &rank), nullptr);
    EXPECT_EQ(rank, 3u);
    EXPECT_EQ(api->GetDimensions(info, dims, 3), nullptr);
    EXPECT_EQ(dims[0], 1);
    EXPECT_EQ(dims[1], 3);
    EXPECT_EQ(dims[2], 512);
    api->ReleaseTensorTypeAndShapeInfo(info);
    ASSERT_EQ(api->GetTensorMutableData(output, &data), nullptr);
    // Values lie row by row, 512 per token, so 0, 512 and 1024 are the first values of the three
    // positions. Ids 2, 3, 0 went in; 4, 5, 0 must come out.
    const float* hidden = (const float*)data;
    EXPECT_EQ(hidden[0], 4.0f);  // "▁hello" became "▁你好"
    EXPECT_EQ(hidden[512], 5.0f);
    EXPECT_EQ(hidden[1024], 0.0f);

    api->ReleaseValue(output);
    api->ReleaseValue(inputs[0]);
    api->ReleaseValue(inputs[1]);
    api->ReleaseSession(session);
    mt_ort_env_release();  // ReleaseEnv
    // A request after the release must give an environment again, and that one needs its own
    // release.
    EXPECT_NE(mt_ort_env(), nullptr);
    mt_ort_env_release();
}
