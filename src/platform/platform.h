// The operating-system seam: everything the portable core needs of the OS.
// No OS type appears here, so another implementation can sit behind the same functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// What the seam's operations that can fail return. The seam sits below base and cannot see its
// ResultCode; these carry the same numbers as kOk and kErrUnavailable there.
enum PlatResult : int {
    kPlatOk = 0,
    kPlatFailed = 2,  // the system refused: no such file or folder, no room, no permission
};

// Folder of the running executable, without a trailing separator. kPlatOk on success.
int plat_program_dir(char* out, size_t cap);
// Makes plat_program_dir answer `dir` (null: the executable's folder again), so that tests run the
// program's code on a folder of their own. Call it while no other thread asks.
void plat_set_program_dir(const char* dir);
// ---- Where the user's files live (platform_home.cpp)
// The package puts this file beside the executable: the program is installed, not portable.
constexpr const char* kPlatInstalledMarker = "tarnquil.installed";
// True when the program runs installed: the package's marker lies in the program folder, or the
// folder cannot be written (a copy in a read-only place). An installed program keeps the user's
// files in the per-user folders and leaves its own files to whatever installed them.
bool plat_installed();
enum PlatHome : int {
    kPlatHomeConfig = 0,  // the settings file
    kPlatHomeData = 1,    // models, transcripts, the updater's staging
};
// The folder of the user's files of kind `which` (PlatHome), without a trailing separator and not
// created here. Portable: the program folder. Installed: on Linux XDG_CONFIG_HOME/tarnquil and
// XDG_DATA_HOME/tarnquil (unset or empty: HOME/.config, HOME/.local/share); on Windows
// LOCALAPPDATA\Tarnquil for both. kPlatFailed when there is none or it does not fit.
int plat_home_dir(int which, char* out, size_t cap);

// The system's names, set by the implementation the build chooses.
// Path separator used in program-relative paths ('/', or '\\' on Windows).
extern const char kPlatSep;
// Runtime folder (inside the program directory) holding the inference libraries.
extern const char kPlatRuntimeDir[];
extern const char kPlatSherpaLib[];
extern const char kPlatOrtLib[];
// Machine architecture as the about window names it ("x64", "arm64", ...).
const char* plat_arch();

// Monotonic clock in seconds, and a millisecond tick count.
double plat_now_seconds();
uint64_t plat_tick_ms();
void plat_sleep_ms(uint32_t ms);
// Local broken-down time of `t`.
void plat_local_time(time_t t, struct tm* out);
// Sets an environment variable of this process (null `value`: removes it). Call it while no
// other thread reads the environment.
void plat_set_env(const char* name, const char* value);
// Id of the running process.
int plat_pid();
// Parent of process `pid`, or 0 when there is no such process (or it cannot be read).
int plat_parent_pid(int pid);
// True when `pid` is `ancestor` or one of its descendants.
bool plat_in_process_tree(int pid, int ancestor);

// A thread that can be waited for with a time limit. The record is released only by a wait
// that saw the thread end; a wait that timed out leaves the thread detached and the record alive.
// `name` is what the system shows for the thread (/proc/self/task/*/comm, top -H), so its CPU can
// be told from the others'; longer than kPlatThreadNameMax characters it is cut.
struct PlatThread;
using PlatThreadFn = void (*)(void* arg);
constexpr size_t kPlatThreadNameMax = 15;
PlatThread* plat_thread_start(PlatThreadFn fn, void* arg, const char* name);
// Waits up to `limit_ms` (negative: no limit). True, with *thread set to null, when the thread
// ended; false when it is still running (the record stays valid and owned by the caller).
bool plat_thread_join(PlatThread** thread, int limit_ms);
// True once the thread function has returned.
bool plat_thread_done(const PlatThread* thread);

// Runs fn(arg); kPlatFailed when a C++ exception left it, kPlatOk otherwise. It also stops an
// exception thrown inside a library built by another compiler (the Windows runtime DLLs are built
// with MSVC, whose exceptions a catch here never sees).
int plat_guarded_call(void (*fn)(void*), void* arg);

// Dynamic libraries.
// A path in the form libraries of this system take: UTF-8 bytes on Linux, UTF-16 (wchar_t) on
// Windows, NUL-terminated in `out` (`cap` bytes). False when it does not fit.
bool plat_native_path(const char* path, void* out, size_t cap);
void* plat_lib_open(const char* path, char* err, size_t err_cap);
void* plat_lib_symbol(void* lib, const char* name);
void plat_lib_close(void* lib);

// Whole-file read with a size cap; data is NUL-terminated (size excludes the NUL).
struct FileBytes {
    unsigned char* data;
    size_t size;
};
enum PlatReadResult { kReadOk = 0, kReadMissing = 1, kReadTooLarge = 2, kReadEmpty = 3, kReadError = 4 };
int plat_file_read_all(const char* path, size_t max_bytes, FileBytes* out);
void plat_file_free(FileBytes* file);
// Size in bytes, or -1 when the file does not exist.
long long plat_file_size(const char* path);
bool plat_file_exists(const char* path);
bool plat_dir_exists(const char* path);
// kPlatOk when the file was removed.
int plat_remove(const char* path);
// Replaces `path` atomically: temporary file in the same folder, flushed to disk, renamed.
// On failure the old file is untouched and the temporary removed. kPlatOk on success.
int plat_file_replace(const char* path, const void* data, size_t size);
// Creates the folder and its missing parents (mode 0700 when `private_dir`, else 0755). kPlatOk on success.
int plat_mkdirs(const char* path, int private_dir);

// Starts a program detached from this process (new session, standard streams to /dev/null).
// argv is null-terminated; argv[0] is the program path. kPlatOk on success.
int plat_spawn_detached(const char* const* argv);
// ---- The user's language (platform_locale_*.cpp)
// True when the user's interface language is English: on Linux the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty begins with "en"; on Windows the user's UI language is English.
bool plat_prefers_english();

// Starting with the desktop: on Linux the entry "<app id>.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else HOME/.config/autostart) that starts this program at login; on
// Windows the value "Tarnquil" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run that
// starts this copy. True when that entry is there; kPlatHasAutostart says whether the system has
// one at all.
extern const bool kPlatHasAutostart;
bool plat_autostart_enabled();
// Writes the entry (on) or removes it (off). kPlatOk on success; kPlatFailed when it cannot be
// written or removed.
int plat_autostart_set(bool on);
// Shows the folder in the desktop's file manager (xdg-open, Explorer). kPlatOk when it was started.
int plat_open_folder(const char* dir);

// Fills `out` with cryptographically random bytes. kPlatOk on success.
int plat_random_bytes(void* out, size_t n);
// The per-user folder for private program data (created 0700 on demand). kPlatOk on success.
int plat_user_data_dir(char* out, size_t cap);
// Writes `size` bytes to a new file readable only by the user; fails when it exists. kPlatOk on
// success.
int plat_file_create_private(const char* path, const void* data, size_t size);

// The folder that holds the program's log folder: on Linux LOCALAPPDATA, XDG_STATE_HOME,
// HOME/.local/state, TMPDIR, /tmp (the first set and not empty); on Windows LOCALAPPDATA, then
// TEMP. False when there is none or it does not fit.
bool plat_log_base(char* out, size_t cap);

// ---- Protecting a secret for the current user (the update token)
enum PlatProtectResult : int {
    kPlatNotProtected = 3,  // plat_unprotect: the bytes are not protected data of this system
    kPlatNoProtection = 4,  // the system offers no per-user protection: the caller seals it itself
};
// Protects `n` bytes so that only the current user on this machine can open them (DPAPI on
// Windows). kPlatOk with *out_n set; kPlatFailed; kPlatNoProtection.
int plat_protect(const void* in, size_t n, unsigned char* out, size_t cap, size_t* out_n);
// Opens what plat_protect made. kPlatOk with *out_n set; kPlatFailed when it is protected data
// that cannot be opened here (another user or machine); kPlatNotProtected; kPlatNoProtection.
int plat_unprotect(const void* in, size_t n, unsigned char* out, size_t cap, size_t* out_n);

// ---- Updater: installing downloaded files ----
// The manifest's platform name for this build ("any" applies everywhere too).
extern const char kPlatUpdateName[];
// File name of the program's executable in the program directory ("tarnquil", "tarnquil.exe").
extern const char kPlatProgramName[];
// Renames `from` to `to`, replacing `to` when it exists. kPlatOk on success.
int plat_rename(const char* from, const char* to);
// True when `path` stays inside `root`: every part of it that exists resolves (symbolic links
// followed) to `root` or below, and `path` itself, when it exists, is not a symbolic link.
bool plat_path_inside(const char* root, const char* path);
// Gives the file the execute bits of its read bits (a program or library that was downloaded).
// kPlatOk on success.
int plat_make_executable(const char* path);
// True when the file exists and its owner may execute it (on Windows: when it exists).
bool plat_file_executable(const char* path);

// ---- Updater: the restart script (platform_restart_*.cpp)
// File name of the restart script beside the program ("tq_update.sh", "tq_update.cmd").
extern const char kPlatRestartScriptName[];
// What the restart script is made of: the staging folder's name under "updates", the executable's
// file name, and what is never copied from the staging folder: names at its top (null-terminated
// list) and name endings anywhere in it (null-terminated list).
struct PlatRestartScript {
    const char* version_dir;
    const char* program_file;
    const char* const* skip_names;
    const char* const* skip_suffixes;
};
// Writes the script text into `out`. It waits while "update.lock" exists beside it, drops the
// skipped files from the staging folder, copies the rest over the program directory (retrying while
// a file is still in use; when every attempt failed it leaves the version and what the copy said in
// "update.failed"), deletes the staging markers and the "updates" folder, starts the program and
// deletes itself; nothing the copy writes can change what it runs. Answers the length, or 0 when it
// does not fit or a value could change the script's commands.
size_t plat_restart_script_text(const PlatRestartScript& script, char* out, size_t cap);
// Starts the restart script at `path` hidden, detached from this process. kPlatOk on success.
int plat_start_restart_script(const char* path);

// ---- Files opened without following links (platform_files.cpp)
#include <cstdio>

// Opens `path` for appending, creating it with mode 0600 when missing. A symbolic link at `path`
// is refused, not followed: in a folder others can write to it could point anywhere. Null on failure.
FILE* plat_open_append_nofollow(const char* path);

// Appends `n` bytes to the end of `f` whole or not at all: a write cut short (a full disk) is
// taken back, so the file ends where it ended before. kPlatOk when all of it landed.
int plat_append_whole(FILE* f, const void* data, size_t n);

// ---- One running program per program folder (platform_instance_*.cpp)
// The lock is one the system releases when the process ends, however it ends: on Linux a flock on
// "tarnquil.lock" in the folder (on the folder itself where no such file can be made), on Windows
// a named mutex of the folder's path.
struct PlatInstance;
constexpr const char* kPlatInstanceLockName = "tarnquil.lock";
// Takes the lock of `dir`. Null when it cannot be had; *held_elsewhere then says whether another
// process holds it (false: the system refused, and nothing stops a second program).
PlatInstance* plat_instance_acquire(const char* dir, bool* held_elsewhere);
// Asks the process holding the lock of `dir` to come forward. kPlatOk when the request was
// delivered.
int plat_instance_call(const char* dir);
// True when requests arrived since the last ask (each answered once). Null: false.
bool plat_instance_called(PlatInstance* inst);
void plat_instance_release(PlatInstance** inst);
