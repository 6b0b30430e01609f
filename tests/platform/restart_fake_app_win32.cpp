// Stands for the program in the restart tests. "wait": the old program, which keeps running (and
// its executable in use) until "update.lock" beside it is gone and three seconds more. Without
// arguments: the new program, which writes the size of its own executable into "ran.txt".
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    wchar_t self[1024], path[1100];
    DWORD n = GetModuleFileNameW(nullptr, self, 1024);
    if (n == 0 || n >= 1024) return 1;
    wchar_t* cut = wcsrchr(self, L'\\');
    if (!cut) return 1;
    if (argc > 1 && wcscmp(argv[1], L"wait") == 0) {
        swprintf(path, 1100, L"%.*ls\\update.lock", (int)(cut - self), self);
        while (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) Sleep(100);
        Sleep(3000);
        return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(self, GetFileExInfoStandard, &data)) return 1;
    swprintf(path, 1100, L"%.*ls\\ran.txt", (int)(cut - self), self);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    char text[32];
    int len = wsprintfA(text, "%lu", data.nFileSizeLow);
    DWORD wrote = 0;
    WriteFile(h, text, (DWORD)len, &wrote, nullptr);
    CloseHandle(h);
    return 0;
}
