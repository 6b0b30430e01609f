// Win32 realisation of the OS seam. Paths are UTF-8 everywhere above the seam; every call into the
// system takes them as UTF-16 so that names outside the ANSI code page work.
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/platform_win32.h"

// Wraps the Windows calls behind the program's platform functions: folders, clocks, processes,
// libraries, files, random bytes and sealed secrets. Paths handed to the system go through
// plat_widen into fixed buffers, and one that does not convert or fit makes the call fail instead
// of being cut. New files are written by write_new_file, which plat_file_replace follows with a
// rename and plat_file_create_private uses as it is. The writable state shared between calls is
// g_program_dir, which has no lock, so it should be set before other threads ask for the program
// folder.
extern const char kPlatSep = '\\';
extern const char kPlatRuntimeDir[] = "bin\\win";
extern const char kPlatSherpaLib[] = "sherpa-onnx-c-api.dll";
extern const char kPlatOrtLib[] = "onnxruntime.dll";
extern const char kPlatUpdateName[] = "win";

namespace {
char g_program_dir[1024];  // empty: the executable's folder

// A DPAPI blob begins with its version (1) and the provider's id: Windows' own, or the one Wine
// writes. Anything else was never protected by the system.
constexpr size_t kDpapiHeader = 20;
constexpr unsigned char kDpapiProviders[][kDpapiHeader] = {
    {1, 0, 0, 0, 0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1, 0x11, 0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb},
    {1, 0, 0, 0, 'W', 'i', 'n', 'e', ' ', 'C', 'r', 'y', 'p', 't', '3', '2', ' ', 'o', 'k', 0},
};

// Copies `text` to out, cut to fit; true when it fitted.
bool copy_fit(char* out, size_t cap, const char* text) {
    size_t n = strlen(text);
    // The terminator counts: a buffer of 8 takes 7 characters. When the text does not fit, nothing
    // is written and out keeps what it held.
    if (n + 1 > cap) return false;
    memcpy(out, text, n + 1);
    return true;
}
}  // namespace

bool plat_widen(const char* utf8, wchar_t* out, size_t cap) {
    // The system call takes an int, so a larger cap would turn negative in the cast. A cap of 0
    // would make it return the size needed, which would look like success.
    if (cap == 0 || cap > 0x7fffffff) return false;
    // The length -1 converts up to and including the terminating zero, so success means out is
    // terminated. Malformed UTF-8 fails instead of becoming replacement characters that would name
    // another file.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, (int)cap);
    return n > 0;
}

bool plat_narrow(const wchar_t* wide, char* out, size_t cap) {
    if (cap == 0 || cap > 0x7fffffff) return false;
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)cap, nullptr, nullptr);
    return n > 0;
}

void plat_set_program_dir(const char* dir) {
    // A null or overlong dir (1024 bytes or more) clears the setting, and plat_program_dir goes
    // back to the executable's folder.
    if (!dir || !copy_fit(g_program_dir, sizeof g_program_dir, dir)) g_program_dir[0] = 0;
}

int plat_program_dir(char* out, size_t cap) {
    if (!out || cap == 0) return kPlatFailed;
    if (g_program_dir[0]) return copy_fit(out, cap, g_program_dir) ? kPlatOk : kPlatFailed;
    wchar_t wide[kPlatWidePath];
    DWORD n = GetModuleFileNameW(nullptr, wide, kPlatWidePath);
    // A path too long for the buffer is cut and the buffer's size returned, so n equal to the
    // capacity means failure.
    if (n == 0 || n >= kPlatWidePath) return kPlatFailed;
    char buf[1024];
    if (!plat_narrow(wide, buf, sizeof buf)) return kPlatFailed;
    // Keeps what stands before the last separator: "C:\Apps\tq.exe" gives "C:\Apps", with no
    // trailing backslash.
    char* cut = strrchr(buf, '\\');
    if (!cut) return kPlatFailed;
    *cut = 0;
    return copy_fit(out, cap, buf) ? kPlatOk : kPlatFailed;
}

const char* plat_arch() { return "x64"; }

double plat_now_seconds() {
    // The frequency does not change while the system runs, so it is read once, on the first call.
    // With 10,000,000 counts a second, a counter of 25,000,000 gives 2.5. The starting point is
    // arbitrary: only differences between two readings mean anything.
    static const double kPerSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (double)f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / kPerSecond;
}

// From the performance counter: GetTickCount64 moves in steps of 10-16 ms.
uint64_t plat_tick_ms() { return (uint64_t)(plat_now_seconds() * 1000.0); }

void plat_sleep_ms(uint32_t ms) { Sleep(ms); }

// Microsoft's localtime_s takes the result first and the time second, the reverse of the C
// standard's function of that name.
void plat_local_time(time_t t, struct tm* out) { localtime_s(out, &t); }

// The C runtime's copy is what getenv reads; an empty value removes the variable there.
void plat_set_env(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

int plat_pid() { return (int)GetCurrentProcessId(); }

// Searches a snapshot of all processes and returns 0 for a bad pid, a failed snapshot or no match.
// Windows keeps the recorded parent id after the parent has exited and may reuse it, so the id can
// belong to an unrelated process.
int plat_parent_pid(int pid) {
    if (pid <= 0) return 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    int parent = 0;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == (DWORD)pid) {
            parent = (int)entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snap);
    return parent;
}

void plat_name_this_thread(const char* name) {
    // Looked up, not linked: Windows before 10 (1607) has no thread names.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description =
        (SetDescription)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    wchar_t wide[kPlatThreadNameMax + 1];
    // A name that does not fit is not set at all. Where the lookup found nothing, the thread
    // simply stays unnamed.
    if (set_description && plat_widen(name, wide, kPlatThreadNameMax + 1)) set_description(GetCurrentThread(), wide);
}

bool plat_native_path(const char* path, void* out, size_t cap) {
    // cap counts bytes but plat_widen wants UTF-16 units: 520 bytes hold 260 units, the terminator
    // included. out must be aligned for wchar_t.
    return plat_widen(path, (wchar_t*)out, cap / sizeof(wchar_t));
}

void* plat_lib_open(const char* path, char* err, size_t err_cap) {
    wchar_t wide[kPlatWidePath];
    HMODULE h = nullptr;
    // Reported when the path cannot be converted, since no load was tried that could give a code.
    DWORD code = ERROR_INVALID_NAME;
    // The library's own folder is searched for what it needs (ONNX Runtime beside the recogniser).
    if (plat_widen(path, wide, kPlatWidePath)) {
        // This flag needs an absolute path; Windows leaves its effect on a relative one undefined.
        h = LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!h) code = GetLastError();
    }
    if (!h && err && err_cap) {
        char text[256] = "";
        // No arguments are passed for placeholders such as %1 in a message, so they must be left
        // unexpanded. System messages end in a line break, which is trimmed below.
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                       nullptr);
        size_t n = strlen(text);
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
        snprintf(err, err_cap, "%s: error %lu %s", path, (unsigned long)code, text);
    }
    return (void*)h;
}

void* plat_lib_symbol(void* lib, const char* name) { return lib ? (void*)GetProcAddress((HMODULE)lib, name) : nullptr; }

void plat_lib_close(void* lib) {
    if (lib) FreeLibrary((HMODULE)lib);
}

// Sharing read, write and delete lets others rename or delete the file while it is open here. A
// path that cannot be converted gives the same INVALID_HANDLE_VALUE as a failed open, so callers
// need one test.
HANDLE plat_open_file(const char* path, DWORD access, DWORD disposition, DWORD flags) {
    wchar_t wide[kPlatWidePath];
    if (!plat_widen(path, wide, kPlatWidePath)) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       flags, nullptr);
}

// On kReadOk the caller owns out->data and must free it. Every other result, kReadEmpty included,
// leaves data null and size 0.
int plat_file_read_all(const char* path, size_t max_bytes, FileBytes* out) {
    out->data = nullptr;
    out->size = 0;
    HANDLE f = plat_open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so it ends up here and is told
    // apart as kReadError.
    if (f == INVALID_HANDLE_VALUE) return plat_dir_exists(path) ? kReadError : kReadMissing;
    LARGE_INTEGER size;
    BY_HANDLE_FILE_INFORMATION info;
    int result = kReadOk;
    if (!GetFileInformationByHandle(f, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !GetFileSizeEx(f, &size))
        result = kReadError;
    else if (size.QuadPart == 0)
        result = kReadEmpty;
    else if ((unsigned long long)size.QuadPart > max_bytes)
        result = kReadTooLarge;
    unsigned char* buf = result == kReadOk ? (unsigned char*)malloc((size_t)size.QuadPart + 1) : nullptr;
    if (result == kReadOk && !buf) result = kReadError;
    size_t got = 0;
    while (buf && got < (size_t)size.QuadPart) {
        // ReadFile takes a 32-bit count, so large files are read in pieces of at most 1 GiB: 2.5
        // GiB takes requests of 1, 1 and 0.5.
        DWORD want = (DWORD)((size_t)size.QuadPart - got > 0x40000000 ? 0x40000000 : (size_t)size.QuadPart - got);
        DWORD n = 0;
        if (!ReadFile(f, buf + got, want, &n, nullptr) || n == 0) break;
        got += n;
    }
    CloseHandle(f);
    if (result != kReadOk) return result;
    // The file shrank or a read failed after its size was taken; a partial buffer is never handed
    // out.
    if (got != (size_t)size.QuadPart) {
        free(buf);
        return kReadError;
    }
    // The extra byte allocated above ends the data with a zero, so text can be used as a C string.
    // size does not count it.
    buf[got] = 0;
    out->data = buf;
    out->size = got;
    return kReadOk;
}

// Attributes of `path`, or false when it does not exist.
static bool attributes(const char* path, WIN32_FILE_ATTRIBUTE_DATA* out) {
    wchar_t wide[kPlatWidePath];
    return plat_widen(path, wide, kPlatWidePath) && GetFileAttributesExW(wide, GetFileExInfoStandard, out);
}

long long plat_file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!attributes(path, &a)) return -1;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4,294,967,296.
    return (long long)((unsigned long long)a.nFileSizeHigh << 32 | a.nFileSizeLow);
}

bool plat_file_exists(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    return attributes(path, &a) && !(a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool plat_dir_exists(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    return attributes(path, &a) && (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int plat_remove(const char* path) {
    wchar_t wide[kPlatWidePath];
    if (!plat_widen(path, wide, kPlatWidePath)) return kPlatFailed;
    // DeleteFileW refuses folders and RemoveDirectoryW refuses files, so trying both covers either
    // kind. A folder must be empty.
    return DeleteFileW(wide) || RemoveDirectoryW(wide) ? kPlatOk : kPlatFailed;
}

// Writes every byte to a file created with `disposition`, flushed to disk; false (file removed)
// on any failure.
static bool write_new_file(const char* path, DWORD disposition, const void* data, size_t size) {
    HANDLE f = plat_open_file(path, GENERIC_WRITE, disposition, FILE_ATTRIBUTE_NORMAL);
    // Returns before the clean-up below: with CREATE_NEW the open fails when the file already
    // exists, and that file must not be removed.
    if (f == INVALID_HANDLE_VALUE) return false;
    const unsigned char* p = (const unsigned char*)data;
    bool ok = true;
    while (ok && size > 0) {
        DWORD n = 0;
        // The n > 0 test stops the loop if a write succeeds without making progress.
        ok = WriteFile(f, p, size > 0x40000000 ? 0x40000000 : (DWORD)size, &n, nullptr) && n > 0;
        p += n;
        size -= n;
    }
    // The call stands before "&& ok" so that it runs even after a failed write; the same order
    // below makes sure the handle is closed.
    ok = FlushFileBuffers(f) && ok;
    ok = CloseHandle(f) && ok;
    if (!ok) plat_remove(path);
    return ok;
}

int plat_file_replace(const char* path, const void* data, size_t size) {
    char tmp[1100];
    // The temporary file lies beside the target, so the rename stays on one volume. The pid keeps
    // processes apart but not threads, so one process must not replace the same path twice at
    // once.
    if (snprintf(tmp, sizeof tmp, "%s.tmp%d", path, plat_pid()) >= (int)sizeof tmp) return kPlatFailed;
    if (!write_new_file(tmp, CREATE_ALWAYS, data, size)) return kPlatFailed;
    // Until this rename the old file is untouched, so a failed write loses nothing.
    if (plat_rename(tmp, path) == kPlatOk) return kPlatOk;
    plat_remove(tmp);
    return kPlatFailed;
}

int plat_mkdirs(const char* path, int private_dir) {
    // Folders under the user's profile are the user's alone already: `private_dir` needs no ACL.
    char buf[1024];
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof buf) return kPlatFailed;
    memcpy(buf, path, n + 1);
    // Creates each prefix in turn, running to i == n so that the terminator ends the last part.
    // For "C:\a\b" the separator after the colon is skipped, then "C:\a" and "C:\a\b" are made.
    for (size_t i = 1; i <= n; ++i) {
        if (buf[i] != '\\' && buf[i] != '/' && buf[i] != 0) continue;
        if (buf[i - 1] == ':' || buf[i - 1] == '\\' || buf[i - 1] == '/') continue;  // "C:\", "\\server"
        char c = buf[i];
        buf[i] = 0;
        wchar_t wide[kPlatWidePath];
        if (!plat_widen(buf, wide, kPlatWidePath)) return kPlatFailed;
        if (!CreateDirectoryW(wide, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return kPlatFailed;
        buf[i] = c;
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the result is checked
    // to be a folder.
    return plat_dir_exists(path) ? kPlatOk : kPlatFailed;
}

// Appends `arg` quoted so that the program's command-line parser gives it back unchanged.
static bool append_quoted(wchar_t* line, size_t cap, size_t* len, const wchar_t* arg) {
    auto put = [&](wchar_t c) {
        if (*len + 1 >= cap) return false;
        line[(*len)++] = c;
        line[*len] = 0;
        return true;
    };
    if (*len > 0 && !put(L' ')) return false;
    if (!put(L'"')) return false;
    for (const wchar_t* p = arg;; ++p) {
        size_t slashes = 0;
        while (*p == L'\\') ++p, ++slashes;
        // Backslashes are doubled only before a quote (the argument's own or the closing one).
        size_t copies = *p == 0 || *p == L'"' ? slashes * 2 + (*p == L'"') : slashes;
        // A backslash before a quote inside the argument becomes three, then the quote follows. In
        // "C:\my dir\" the last backslash is doubled, or it would escape the closing quote; the
        // others stay single.
        for (size_t i = 0; i < copies; ++i)
            if (!put(L'\\')) return false;
        if (*p == 0) break;
        if (!put(*p)) return false;
    }
    return put(L'"');
}

int plat_spawn_detached(const char* const* argv) {
    // Must be a writable array, because CreateProcessW may change the command line in place. A
    // line that does not fit fails the call.
    wchar_t line[8192] = L"";
    size_t len = 0;
    wchar_t program[kPlatWidePath];
    if (!argv || !argv[0] || !plat_widen(argv[0], program, kPlatWidePath)) return kPlatFailed;
    for (const char* const* a = argv; *a; ++a) {
        wchar_t wide[kPlatWidePath];
        if (!plat_widen(*a, wide, kPlatWidePath) || !append_quoted(line, sizeof line / sizeof line[0], &len, wide))
            return kPlatFailed;
    }
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // No handles inherited and no console: the child outlives this process and holds none of its files.
    if (!CreateProcessW(program, line, nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &si, &pi))
        return kPlatFailed;
    // Closing these handles does not end the child; it only gives up this process's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return kPlatOk;
}

int plat_random_bytes(void* out, size_t n) {
    unsigned char* p = (unsigned char*)out;
    while (n > 0) {
        ULONG part = n > 0x10000000 ? 0x10000000 : (ULONG)n;
        // The null algorithm handle is valid only together with this flag. After a failure the
        // buffer may be partly filled and must not be used.
        if (BCryptGenRandom(nullptr, p, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return kPlatFailed;
        p += part;
        n -= part;
    }
    return kPlatOk;
}

// An empty variable counts as unset. On success the folder exists, as it is created here if need
// be.
int plat_user_data_dir(char* out, size_t cap) {
    const char* base = getenv("LOCALAPPDATA");
    if (!base || !*base) base = getenv("APPDATA");
    if (!base || !*base) return kPlatFailed;
    int n = snprintf(out, cap, "%s\\Tarnquil", base);
    if (n < 0 || (size_t)n >= cap) return kPlatFailed;
    return plat_mkdirs(out, 1);
}

// Only builds the path: unlike plat_user_data_dir it creates nothing and does not fall back to
// APPDATA. The first argument is ignored.
int plat_user_home(int, char* out, size_t cap) {
    const char* base = getenv("LOCALAPPDATA");
    if (!base || !*base) return kPlatFailed;
    int n = snprintf(out, cap, "%s\\Tarnquil", base);
    return n > 0 && (size_t)n < cap ? kPlatOk : kPlatFailed;
}

int plat_open_folder(const char* dir) {
    const char* root = getenv("SystemRoot");
    char explorer[600];
    int n = snprintf(explorer, sizeof explorer, "%s\\explorer.exe", root && *root ? root : "C:\\Windows");
    if (n <= 0 || (size_t)n >= sizeof explorer || !plat_dir_exists(dir)) return kPlatFailed;
    const char* argv[] = {explorer, dir, nullptr};
    // Success means that Explorer was started, not that it has shown the folder.
    return plat_spawn_detached(argv);
}

// The access rights of a folder under Program Files show only when a file is made there.
bool plat_dir_writable(const char* dir) {
    char probe[1100];
    int n = snprintf(probe, sizeof probe, "%s\\tarnquil-probe-%d.tmp", dir, plat_pid());
    if (n <= 0 || (size_t)n >= sizeof probe) return false;
    // CREATE_NEW cannot touch a file that is already there, and the probe is deleted by the system
    // when its handle closes.
    HANDLE f = plat_open_file(probe, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    return true;
}

bool plat_log_base(char* out, size_t cap) {
    const char* base = getenv("LOCALAPPDATA");
    if (!base || !*base) base = getenv("TEMP");
    return base && *base && copy_fit(out, cap, base);
}

int plat_file_create_private(const char* path, const void* data, size_t size) {
    // CREATE_NEW makes this fail when the path exists, leaving that file as it was.
    return write_new_file(path, CREATE_NEW, data, size) ? kPlatOk : kPlatFailed;
}

int plat_protect(const void* in, size_t n, unsigned char* out, size_t cap, size_t* out_n) {
    DATA_BLOB plain{(DWORD)n, (BYTE*)in};
    DATA_BLOB sealed{0, nullptr};
    // No machine-wide flag is given, so the blob is tied to the current user's account. With UI
    // forbidden the call fails where it would otherwise prompt.
    if (!CryptProtectData(&plain, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return kPlatFailed;
    // The sealed form is longer than the input, so cap must leave room beyond n. If it falls
    // short, nothing is copied and the size reported is 0.
    bool fits = sealed.cbData <= cap;
    if (fits) memcpy(out, sealed.pbData, sealed.cbData);
    *out_n = fits ? sealed.cbData : 0;
    // The system allocated this buffer, and it must be released with LocalFree, not free.
    LocalFree(sealed.pbData);
    return fits ? kPlatOk : kPlatFailed;
}

int plat_unprotect(const void* in, size_t n, unsigned char* out, size_t cap, size_t* out_n) {
    *out_n = 0;
    bool blob = false;
    for (const auto& header : kDpapiProviders)
        blob = blob || (n > kDpapiHeader && memcmp(in, header, kDpapiHeader) == 0);
    // Lets the caller tell data that was never sealed from a blob that cannot be opened, which
    // gives kPlatFailed. A bare 20-byte header also lands here, since n must exceed 20.
    if (!blob) return kPlatNotProtected;
    DATA_BLOB sealed{(DWORD)n, (BYTE*)in};
    DATA_BLOB plain{0, nullptr};
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain))
        return kPlatFailed;
    bool fits = plain.cbData <= cap;
    if (fits) memcpy(out, plain.pbData, plain.cbData);
    *out_n = fits ? plain.cbData : 0;
    // Wipes the system's copy of the secret before its memory is released, also when it did not
    // fit; an ordinary memset could be optimised away. The copy in out is left for the caller to
    // wipe.
    SecureZeroMemory(plain.pbData, plain.cbData);
    LocalFree(plain.pbData);
    return fits ? kPlatOk : kPlatFailed;
}
