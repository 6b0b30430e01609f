// The resources of tarnquil.exe: the program icon (id 1) at the large and the small size, the
// about window's logo as raw data (id 1002, the bytes of res/logo.png) and the version
// information of the build.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "base/res.h"
#include "build_settings.h"
#include "support/test_support.h"

namespace {

// Checks what is built into tarnquil.exe by mapping the executable as data, so none of its code
// runs. SetUp opens it afresh for each test and keeps two things: the module handle, which the
// icon and logo tests read through, and the path, which the version test needs because the version
// functions take a file name.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring path;
        for (char c : program_dir() + "\\tarnquil.exe") path += (wchar_t)(unsigned char)c;  // the build tree: ASCII
        exe = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(exe, nullptr) << "tarnquil.exe beside the test program";
        file = path;
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when the handle may still
        // be null.
        if (exe) FreeLibrary(exe);
    }
    HMODULE exe = nullptr;
    std::wstring file;
};

TEST_F(ProgramResources, IconAtBothSizes) {
    for (int size : {32, 16, 48, 256}) {
        HICON icon = (HICON)LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo creates both bitmaps for the caller, so they are deleted separately from the
        // icon.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

TEST_F(ProgramResources, LogoIsTheEmbeddedPng) {
    HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1002), MAKEINTRESOURCEW(10));  // RT_RCDATA
    ASSERT_NE(found, nullptr);
    const void* bytes = LockResource(LoadResource(exe, found));
    const unsigned char* logo = nullptr;
    size_t size = 0;
    ASSERT_TRUE(res_find("logo.png", &logo, &size));
    // The sizes must match first, or memcmp could read past the end of the shorter block.
    ASSERT_EQ(SizeofResource(exe, found), size);
    EXPECT_EQ(memcmp(bytes, logo, size), 0);
}

TEST_F(ProgramResources, VersionOfTheBuild) {
    DWORD handle = 0, size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    wchar_t* text = nullptr;
    UINT len = 0;
    // The returned pointers lead into block, which must outlive their use.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404b0\\ProductVersion", (void**)&text, &len));
    std::string version;
    for (UINT i = 0; i < len && text[i]; ++i) version += (char)text[i];
    EXPECT_EQ(version, TQ_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", (void**)&fixed, &len));
    char numbers[64];
    // Each DWORD packs two 16-bit parts, high one first: MS 0x00010002 with LS 0x00030000 gives
    // 1.2.3, and the fourth part is left out.
    snprintf(numbers, sizeof numbers, "%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
             fixed->dwFileVersionLS >> 16);
    EXPECT_EQ(std::string(numbers), TQ_VERSION);
}

}  // namespace
