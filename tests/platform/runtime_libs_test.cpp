// The pinned runtime is installed beside the programs and is the version we declare records for.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {
// A full path beside the programs, so that the loader does not search for another copy of the
// library.
std::string runtime_path(const char* lib) { return program_dir() + "/" + kPlatRuntimeDir + "/" + lib; }
}  // namespace

TEST(RuntimeLibs, OnnxRuntimeOffersApiVersion23) {
    char err[256] = "";
    void* lib = plat_lib_open(runtime_path(kPlatOrtLib).c_str(), err, sizeof err);
    ASSERT_NE(lib, nullptr) << err;
    // The leading members of ONNX Runtime's OrtApiBase, declared by hand. They are reached by
    // position, so their order and signatures must match the library's.
    struct ApiBase {
        const void* (*GetApi)(uint32_t);
        const char* (*GetVersionString)();
    };
    auto get_base = (const ApiBase* (*)())plat_lib_symbol(lib, "OrtGetApiBase");
    ASSERT_NE(get_base, nullptr);
    // GetApi returns null for an API version the library does not support, so this checks 23 apart
    // from the release string below.
    EXPECT_NE(get_base()->GetApi(23), nullptr);
    EXPECT_STREQ(get_base()->GetVersionString(), "1.28.2");
}

TEST(RuntimeLibs, SherpaOnnxIsThePinnedVersion) {
    char err[256] = "";
    void* lib = plat_lib_open(runtime_path(kPlatSherpaLib).c_str(), err, sizeof err);
    ASSERT_NE(lib, nullptr) << err;
    auto version = (const char* (*)())plat_lib_symbol(lib, "SherpaOnnxGetVersionStr");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "1.13.8");
}
