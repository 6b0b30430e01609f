// The kit's test desktop under Wine: the X server Wine runs on (DISPLAY when Wine started), with
// the desktop's commands run by the shell of the system beneath, which Wine starts like a program
// of its own. On Windows itself there is no such shell: the tests that need one skip.
#include <windows.h>

#include <cstdlib>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

using UnixName = char*(CDECL*)(const wchar_t*);

UnixName unix_name_fn() {
    return reinterpret_cast<UnixName>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
}

bool under_wine() { return unix_name_fn() != nullptr; }

}  // namespace

KitSessionState kit_session_check(std::string* why) {
    if (under_wine() && !getenv("DISPLAY")) {
        if (why) *why = "no X server: Wine was started without DISPLAY, so it draws no windows";
        return kKitSessionMissing;
    }
    if (kit_init()) return kKitSessionReady;
    if (why) *why = "the kit cannot make windows";
    return kKitSessionFailed;
}

std::string kit_session_state() {
    std::string tree;
    kit_session_run("xwininfo -root -tree 2>&1", &tree);
    return tree;
}

std::string kit_session_path(const std::string& path) {
    UnixName fn = unix_name_fn();
    wchar_t wide[MAX_PATH];
    if (!fn || !MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH)) return path;
    char* unix_path = fn(wide);
    if (!unix_path) return path;
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

// Wine starts the shell without a handle to wait on and without this program's pipes: the script
// leaves its output and status in files, and the status file appears last.
int kit_session_run(const std::string& cmd, std::string* out) {
    if (out) out->clear();
    if (!under_wine()) return -1;
    TempDir dir;
    std::string script = kit_session_path(dir.file("run.sh"));
    std::string output = kit_session_path(dir.file("out")), status = kit_session_path(dir.file("rc"));
    write_file(dir.file("run.sh"), "{ " + cmd + "\n} > '" + output + "'\necho $? > '" + status + ".part'\nmv '" +
                                       status + ".part' '" + status + "'\n");
    std::wstring line = L"Z:\\bin\\sh ";
    for (char c : script) line += (wchar_t)(unsigned char)c;  // a temporary folder's path: ASCII
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    std::string rc;
    // The kit's windows go on answering meanwhile (a command may wait for them).
    auto done = [&] {
        kit_run_for_ms(10);
        return !(rc = read_file(dir.file("rc"))).empty();
    };
    if (!wait_until(done, 60)) return -1;
    if (out) *out = read_file(dir.file("out"));
    return atoi(rc.c_str());
}
