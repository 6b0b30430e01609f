// POSIX realisation of the OS seam.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Implements the platform seam with POSIX and Linux calls, reading /proc for the executable's path
// and for parent processes. Failures come back as result codes, null, false or -1, and calls that
// a signal can interrupt are retried. File writers share one loop that finishes partial writes,
// and they flush and close before reporting success. The user data folder is built through the
// general folder maker. The one piece of state kept here is the program folder override, which has
// no lock.
extern const char kPlatSep = '/';
extern const char kPlatRuntimeDir[] = "bin/linux";
extern const char kPlatSherpaLib[] = "libsherpa-onnx-c-api.so";
extern const char kPlatOrtLib[] = "libonnxruntime.so";
extern const char kPlatUpdateName[] = "linux";

namespace {
char g_program_dir[1024];  // empty: the executable's folder
}  // namespace

void plat_set_program_dir(const char* dir) {
    size_t n = dir ? strlen(dir) : 0;
    // A folder of 1024 bytes or more does not fit with its NUL and counts as none, which brings
    // back the executable's folder.
    if (n >= sizeof g_program_dir) n = 0;
    memcpy(g_program_dir, dir ? dir : "", n);
    g_program_dir[n] = 0;
}

int plat_program_dir(char* out, size_t cap) {
    if (!out || cap == 0) return kPlatFailed;
    if (g_program_dir[0]) {
        if (strlen(g_program_dir) + 1 > cap) return kPlatFailed;
        memcpy(out, g_program_dir, strlen(g_program_dir) + 1);
        return kPlatOk;
    }
    char buf[1024];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no NUL and cuts silently, so a result that fills all 1023 bytes offered is
    // taken as cut and refused.
    if (n <= 0 || n >= (ssize_t)sizeof buf - 1) return kPlatFailed;
    buf[n] = 0;
    char* slash = strrchr(buf, '/');
    if (!slash) return kPlatFailed;
    *slash = 0;
    if (strlen(buf) + 1 > cap) return kPlatFailed;
    memcpy(out, buf, strlen(buf) + 1);
    return kPlatOk;
}

const char* plat_arch() {
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

double plat_now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

uint64_t plat_tick_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void plat_sleep_ms(uint32_t ms) {
    // The nanosecond field must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the loop sleeps the remainder
    // and not the whole span again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void plat_local_time(time_t t, struct tm* out) { localtime_r(&t, out); }

void plat_set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

int plat_pid() { return (int)getpid(); }

int plat_parent_pid(int pid) {
    if (pid <= 0) return 0;
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    // Searching from the end finds the parenthesis that closes the name: in "42 (a) b) S 7" the
    // rest is " S 7", where the state letter is skipped and 7 is the parent.
    const char* after = strrchr(text, ')');  // the command name may hold spaces and ')'
    int parent = 0;
    if (!after || sscanf(after + 1, " %*c %d", &parent) != 1) return 0;
    return parent;
}

void plat_name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// One C++ runtime for the program and its libraries: a catch sees every exception.
int plat_guarded_call(void (*fn)(void*), void* arg) { return plat_guarded_call_here(fn, arg); }

bool plat_native_path(const char* path, void* out, size_t cap) {
    size_t n = strlen(path);
    if (n + 1 > cap) return false;
    memcpy(out, path, n + 1);
    return true;
}

void* plat_lib_open(const char* path, char* err, size_t err_cap) {
    // RTLD_NOW makes a library with unresolved functions fail here, not at its first call;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h && err && err_cap) {
        const char* e = dlerror();
        snprintf(err, err_cap, "%s", e ? e : "dlopen failed");
    }
    return h;
}

void* plat_lib_symbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void plat_lib_close(void* lib) {
    if (lib) dlclose(lib);
}

// The size is taken once from the open descriptor and decides everything after it. `out` is
// emptied first, so on any failure it holds null and 0; on success the caller frees the buffer
// with plat_file_free.
int plat_file_read_all(const char* path, size_t max_bytes, FileBytes* out) {
    out->data = nullptr;
    out->size = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kReadMissing;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kReadError;
    }
    if (st.st_size == 0) {
        close(fd);
        return kReadEmpty;
    }
    // The cap is inclusive: a file of exactly max_bytes is read.
    if ((unsigned long long)st.st_size > max_bytes) {
        close(fd);
        return kReadTooLarge;
    }
    size_t size = (size_t)st.st_size;
    unsigned char* buf = (unsigned char*)malloc(size + 1);
    if (!buf) {
        close(fd);
        return kReadError;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // An end of file before `size` bytes means the file shrank after fstat; the length check
        // below turns that into kReadError.
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got != size) {
        free(buf);
        return kReadError;
    }
    buf[size] = 0;
    out->data = buf;
    out->size = size;
    return kReadOk;
}

long long plat_file_size(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return (long long)st.st_size;
}

bool plat_file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool plat_dir_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int plat_remove(const char* path) { return remove(path) == 0 ? kPlatOk : kPlatFailed; }

// True when every byte was written.
static bool write_all(int fd, const void* data, size_t size) {
    // write may take only part of the data, so the pointer and the count advance by what was
    // taken: 100 bytes of which 60 went leave 40 for the next pass.
    const unsigned char* p = (const unsigned char*)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

int plat_file_replace(const char* path, const void* data, size_t size) {
    char tmp[1100];
    // The temporary sits beside the target because rename cannot cross file systems; the process
    // id keeps two processes from sharing one.
    if (snprintf(tmp, sizeof tmp, "%s.tmp%d", path, (int)getpid()) >= (int)sizeof tmp) return kPlatFailed;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kPlatFailed;
    // Flushing comes before the rename, so that after a power loss the name does not lead to data
    // that never reached the disk.
    bool ok = write_all(fd, data, size) && fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own error also counts as
    // failure.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, path) == 0;
    if (!ok) unlink(tmp);
    return ok ? kPlatOk : kPlatFailed;
}

int plat_mkdirs(const char* path, int private_dir) {
    char buf[1024];
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof buf) return kPlatFailed;
    memcpy(buf, path, n + 1);
    mode_t mode = private_dir ? 0700 : 0755;
    // Cuts the path at each separator in turn: "a/b" makes "a" at i = 1 and "a/b" at the final
    // NUL. Starting at 1 keeps a leading '/' from yielding an empty name.
    for (size_t i = 1; i <= n; ++i) {
        if (buf[i] == '/' || buf[i] == 0) {
            char c = buf[i];
            buf[i] = 0;
            if (mkdir(buf, mode) != 0 && errno != EEXIST) return kPlatFailed;
            buf[i] = c;
        }
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so the last part is
    // checked to be a folder.
    return plat_dir_exists(path) ? kPlatOk : kPlatFailed;
}

int plat_spawn_detached(const char* const* argv) {
    pid_t pid = fork();
    if (pid < 0) return kPlatFailed;
    if (pid == 0) {
        // Child: a grandchild in a new session so the program never waits for or reaps it.
        if (fork() != 0) _exit(0);
        // Leaving the session drops the controlling terminal, so closing that terminal does not
        // hang up the started program.
        setsid();
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            // If a standard stream was closed, open may have returned 0, 1 or 2; closing that
            // would undo the redirection.
            if (null_fd > 2) close(null_fd);
        }
        execv(argv[0], const_cast<char* const*>(argv));
        // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be flushed twice.
        _exit(127);
    }
    int status = 0;
    // Collects the intermediate child, which exits at once, so no zombie stays behind; the
    // grandchild is not waited for.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return kPlatOk;
}

int plat_random_bytes(void* out, size_t n) {
    unsigned char* p = (unsigned char*)out;
    while (n > 0) {
        // getrandom may return fewer bytes than asked for, so the loop goes on until n reaches 0.
        ssize_t got = getrandom(p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return kPlatFailed;
        p += got;
        n -= (size_t)got;
    }
    return kPlatOk;
}

int plat_user_data_dir(char* out, size_t cap) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int n;
    if (xdg && *xdg)
        n = snprintf(out, cap, "%s/tarnquil", xdg);
    else if (home && *home)
        n = snprintf(out, cap, "%s/.config/tarnquil", home);
    else
        return kPlatFailed;
    // snprintf returns the length it needed, so a value of cap or more means the path was cut.
    if (n < 0 || (size_t)n >= cap) return kPlatFailed;
    if (plat_mkdirs(out, 1) != kPlatOk) return kPlatFailed;
    // mkdir leaves the mode of an existing folder alone, so it is narrowed here.
    chmod(out, 0700);
    return kPlatOk;
}

int plat_user_home(int which, char* out, size_t cap) {
    const char* xdg = getenv(which == kPlatHomeConfig ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    const char* home = getenv("HOME");
    int n;
    // The base directory rules ignore a relative value as if it were unset.
    if (xdg && xdg[0] == '/')
        n = snprintf(out, cap, "%s/tarnquil", xdg);
    else if (home && *home)
        n = snprintf(out, cap, "%s/%s/tarnquil", home, which == kPlatHomeConfig ? ".config" : ".local/share");
    else
        return kPlatFailed;
    return n > 0 && (size_t)n < cap ? kPlatOk : kPlatFailed;
}

extern const bool kPlatHasAutostart = true;

namespace {
// The user's autostart entry of the program; false when there is no folder for it.
bool autostart_path(char* out, size_t cap, char* folder, size_t folder_cap) {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    int n;
    if (xdg && xdg[0] == '/')
        n = snprintf(folder, folder_cap, "%s/autostart", xdg);
    else if (home && *home)
        n = snprintf(folder, folder_cap, "%s/.config/autostart", home);
    else
        return false;
    if (n <= 0 || (size_t)n >= folder_cap) return false;
    n = snprintf(out, cap, "%s/org.tarnquil.Tarnquil.desktop", folder);
    return n > 0 && (size_t)n < cap;
}
}  // namespace

bool plat_autostart_enabled() {
    char path[1200], folder[1100];
    return autostart_path(path, sizeof path, folder, sizeof folder) && plat_file_exists(path);
}

int plat_autostart_set(bool on) {
    char path[1200], folder[1100], dir[1024];
    if (!autostart_path(path, sizeof path, folder, sizeof folder)) return kPlatFailed;
    if (!on) return plat_file_exists(path) ? plat_remove(path) : kPlatOk;
    // The Exec line holds the path in double quotes; a path that would need escaping there (or
    // could end the line) is refused rather than written half-right.
    if (plat_program_dir(dir, sizeof dir) != kPlatOk || strpbrk(dir, "\"`$\\%\n\r")) return kPlatFailed;
    char text[1600];
    int n = snprintf(text, sizeof text,
                     "[Desktop Entry]\nType=Application\nName=Tarnquil\nExec=\"%s/%s\"\n"
                     "Icon=org.tarnquil.Tarnquil\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
                     dir, kPlatProgramName);
    if (n <= 0 || (size_t)n >= sizeof text || plat_mkdirs(folder, 0) != kPlatOk) return kPlatFailed;
    return plat_file_replace(path, text, (size_t)n);
}

int plat_open_folder(const char* dir) {
    const char* argv[] = {"/usr/bin/xdg-open", dir, nullptr};
    return plat_dir_exists(dir) ? plat_spawn_detached(argv) : kPlatFailed;
}

bool plat_dir_writable(const char* dir) { return access(dir, W_OK | X_OK) == 0; }

bool plat_log_base(char* out, size_t cap) {
    auto set = [](const char* name) {
        const char* v = getenv(name);
        return v && *v ? v : nullptr;
    };
    const char* base = set("LOCALAPPDATA");
    if (!base) base = set("XDG_STATE_HOME");
    // HOME is kept apart from base because it alone gets a suffix: /home/u gives
    // /home/u/.local/state. The folder is not created here.
    const char* home = base ? nullptr : set("HOME");
    if (!base && !home) base = set("TMPDIR");
    if (!base && !home) base = "/tmp";
    int n = home ? snprintf(out, cap, "%s/.local/state", home) : snprintf(out, cap, "%s", base);
    return n > 0 && (size_t)n < cap;
}

int plat_file_create_private(const char* path, const void* data, size_t size) {
    // O_EXCL refuses an existing name, a symbolic link included, and the mode applies from
    // creation, so the data is never readable by others in between.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return kPlatFailed;
    bool ok = write_all(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // The exclusive open proved the file is this call's own, so removing it cannot destroy an
    // earlier one.
    if (!ok) unlink(path);
    return ok ? kPlatOk : kPlatFailed;
}

// No per-user protection service here: the token is sealed with a key file by the caller.
int plat_protect(const void*, size_t, unsigned char*, size_t, size_t*) { return kPlatNoProtection; }
// Neither function sets *out_n, so the caller has to look at the result first.
int plat_unprotect(const void*, size_t, unsigned char*, size_t, size_t*) { return kPlatNoProtection; }
