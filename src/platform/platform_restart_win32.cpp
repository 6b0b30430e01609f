// The restart script on Windows: a batch script that installs the staged update once the program has exited.
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_win32.h"

// After windows.h, which it needs.
#include <shellapi.h>

extern const char kPlatRestartScriptName[] = "tq_update.cmd";

namespace {
// cmd reads a batch file as it runs it, line by line, so the script first copies itself to a fresh
// name in TEMP and hands over to that copy: no file the copy step writes into the program directory
// (a staged "tq_update.cmd", another case of it, its short name) can change what runs. The original
// hands over without "call", so cmd never comes back to read it. The copy waits while the lock
// exists (ping: Wine's cmd has no timeout), then two seconds more for the exiting program to let go
// of its files, drops what must never be copied from the staging folder (del and rmdir compare names
// as Windows does, ignoring case), copies the rest with up to 15 attempts a second apart, and when
// every attempt failed leaves the version and what xcopy said in "update.failed". Then it deletes
// both staging markers and every staged version, starts the program and deletes the original and
// itself. Delayed expansion stays off, so "!" is plain text; a variable's value is never expanded
// again, so the program directory's own name cannot run anything either.
constexpr const char* kScript =
    "@echo off\r\n"
    "setlocal EnableExtensions DisableDelayedExpansion\r\n"
    "if \"%~1\"==\"tq-run\" goto run\r\n"
    "set \"TQ_DST=%~dp0\"\r\n"
    "set \"TQ_SELF=%~f0\"\r\n"
    "set \"TQ_RUN=%TEMP%\\tq_update_%RANDOM%%RANDOM%.cmd\"\r\n"
    "copy /Y \"%~f0\" \"%TQ_RUN%\" >nul 2>nul\r\n"
    "if errorlevel 1 goto run\r\n"
    "\"%TQ_RUN%\" tq-run\r\n"
    ":run\r\n"
    "set \"SRC=%TQ_DST%updates\\$VER$\"\r\n"
    "set \"LOG=%~dpn0.log\"\r\n"
    "set /a N=0\r\n"
    ":wait\r\n"
    "if not exist \"%TQ_DST%update.lock\" goto gone\r\n"
    "ping -n 2 127.0.0.1 >nul\r\n"
    "goto wait\r\n"
    ":gone\r\n"
    "ping -n 3 127.0.0.1 >nul\r\n"
    "for %%f in ($NAMES$) do rmdir /S /Q \"%SRC%\\%%~f\" >nul 2>nul\r\n"
    "for %%f in ($NAMES$) do del /F /Q /A \"%SRC%\\%%~f\" >nul 2>nul\r\n"
    "for /D /R \"%SRC%\" %%f in ($SUFFIXES$) do rmdir /S /Q \"%%~f\" >nul 2>nul\r\n"
    "for /R \"%SRC%\" %%f in ($SUFFIXES$) do del /F /Q /A \"%%~f\" >nul 2>nul\r\n"
    ":copy\r\n"
    "if not exist \"%SRC%\\\" echo no staged files >\"%LOG%\"\r\n"
    "if not exist \"%SRC%\\\" goto failed\r\n"
    "xcopy /Y /E /Q /H \"%SRC%\\*\" \"%TQ_DST%\" >\"%LOG%\" 2>&1\r\n"
    "if not errorlevel 1 goto ok\r\n"
    "set /a N+=1\r\n"
    "if %N% GEQ 15 goto failed\r\n"
    "ping -n 2 127.0.0.1 >nul\r\n"
    "goto copy\r\n"
    ":failed\r\n"
    ">\"%TQ_DST%update.failed\" echo.$VER$\r\n"
    "type \"%LOG%\" >>\"%TQ_DST%update.failed\" 2>nul\r\n"
    ":ok\r\n"
    "del /F /Q /A \"%TQ_DST%.ready\" >nul 2>nul\r\n"
    "rmdir /S /Q \"%TQ_DST%updates\" >nul 2>nul\r\n"
    "start \"\" \"%TQ_DST%$EXE$\"\r\n"
    "del /F /Q \"%LOG%\" >nul 2>nul\r\n"
    "if /I not \"%TQ_SELF%\"==\"%~f0\" del /F /Q \"%TQ_SELF%\" >nul 2>nul\r\n"
    "del /F /Q \"%~f0\" >nul 2>nul & exit /b 0\r\n";

// Only these characters reach the script: none of them means anything to cmd inside double
// quotes, in a for list or after echo.
bool plain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '+' || c == '~';
}

// A name that reaches the script as written: plain characters only, and not one that Windows reads
// as another (trailing dots, "." or "..").
bool plain_name(const char* name) {
    size_t n = strlen(name);
    if (n == 0 || n > 255 || name[n - 1] == '.' || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p)
        if (!plain_char(*p)) return false;
    return true;
}

bool ends_with_exe(const char* name) {
    size_t n = strlen(name);
    return n > 4 && _stricmp(name + n - 4, ".exe") == 0;
}

// Text put together in a fixed buffer; `ok` turns false for good once something did not fit.
struct ScriptText {
    char* out;
    size_t cap, n;
    bool ok;
    void put(const char* s, size_t len) {
        for (size_t i = 0; i < len && ok; ++i) {
            if (n + 1 >= cap)
                ok = false;
            else
                out[n++] = s[i];
        }
        if (cap) out[n] = 0;
    }
    void put(const char* s) { put(s, strlen(s)); }
    // a b ...; with `star`, *a *b ... for matching name endings. The words are plain names.
    void list(const char* const* words, bool star) {
        for (int i = 0; words[i]; ++i) {
            if (i) put(" ");
            if (star) put("*");
            put(words[i]);
        }
    }
};

bool plain_list(const char* const* words, bool suffixes) {
    for (int i = 0; words[i]; ++i) {
        const char* w = words[i];
        if (!plain_name(suffixes && w[0] == '.' ? w + 1 : w)) return false;
    }
    return true;
}
}  // namespace

size_t plat_restart_script_text(const PlatRestartScript& in, char* out, size_t cap) {
    if (!plain_name(in.version_dir) || !plain_name(in.program_file) || !ends_with_exe(in.program_file) ||
        !plain_list(in.skip_names, false) || !plain_list(in.skip_suffixes, true))
        return 0;
    ScriptText t{out, cap, 0, true};
    for (const char* p = kScript; *p;) {
        const char* at = strchr(p, '$');
        if (!at) {
            t.put(p);
            break;
        }
        t.put(p, (size_t)(at - p));
        const char* end = strchr(at + 1, '$');
        size_t word = (size_t)(end - at - 1);
        if (word == 3 && strncmp(at + 1, "VER", 3) == 0) t.put(in.version_dir);
        if (word == 3 && strncmp(at + 1, "EXE", 3) == 0) t.put(in.program_file);
        if (word == 5 && strncmp(at + 1, "NAMES", 5) == 0) t.list(in.skip_names, false);
        if (word == 8 && strncmp(at + 1, "SUFFIXES", 8) == 0) t.list(in.skip_suffixes, true);
        p = end + 1;
    }
    return t.ok ? t.n : 0;
}

int plat_start_restart_script(const char* path) {
    // cmd cannot be trusted with a "%" in the script's own path (Wine's does not find such a file).
    wchar_t wide[kPlatWidePath];
    if (strchr(path, '%') || !plat_widen(path, wide, kPlatWidePath)) return kPlatFailed;
    // The script takes its folder from its own path (%~dp0), which must end in "\".
    for (wchar_t* c = wide; *c; ++c)
        if (*c == L'/') *c = L'\\';
    HINSTANCE h = ShellExecuteW(nullptr, L"open", wide, nullptr, nullptr, SW_HIDE);
    return (INT_PTR)h > 32 ? kPlatOk : kPlatFailed;
}
