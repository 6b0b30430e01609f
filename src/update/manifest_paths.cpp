#include "update/manifest_paths.h"

#include <cstring>
#include <iterator>

#include "base/config.h"
#include "platform/platform.h"
#include "update/update_restart.h"

namespace {
constexpr int kMaxComponents = 64;

// One component of a path: where it starts and its length without trailing dots and spaces.
struct Name {
    const char* at;
    size_t len;
};

// Files and folders beside the program that belong to the updater, the settings or the user's
// transcripts; the staging folder among them. Both systems' restart scripts are listed: a folder
// may be shared or copied between them.
constexpr const char* kReservedNames[] = {
    "tq_update.sh", "tq_update.cmd", kUpdateLockName, kUpdateFailedName, kConfigFileName, "updates", "transcripts",
};
// Names the updater gives its own files beside an item (resume state, version and staging markers).
constexpr const char* kReservedSuffixes[] = {".tqver", ".part", ".chunk", ".merge", ".ready"};
// The sealed update token's key lives in the user's folder; a file of that name is never served.
constexpr const char* kTokenKeyName = "token.key";
constexpr const char* kModelsFolder = "models";

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same(const Name& a, const Name& b) {
    if (a.len != b.len) return false;
    for (size_t i = 0; i < a.len; ++i)
        if (lower(a.at[i]) != lower(b.at[i])) return false;
    return true;
}

bool name_is(const Name& name, const char* word) { return same(name, Name{word, strlen(word)}); }

bool name_ends_with(const Name& name, const char* suffix) {
    size_t n = strlen(suffix);
    return name.len >= n && same(Name{name.at + name.len - n, n}, Name{suffix, n});
}

// Splits at "/" and "\"; "." and empty components are dropped. False when a component would read
// differently on Windows (only dots and spaces, or a ":" of a drive or a stream) or there are too many.
bool split(const char* path, Name* names, int cap, int* count) {
    *count = 0;
    for (const char* p = path; *p;) {
        const char* start = p;
        while (*p && *p != '/' && *p != '\\') ++p;
        size_t raw = (size_t)(p - start);
        if (*p) ++p;
        if (raw == 0 || (raw == 1 && start[0] == '.')) continue;
        if (memchr(start, ':', raw)) return false;
        size_t len = raw;
        while (len > 0 && (start[len - 1] == '.' || start[len - 1] == ' ')) --len;
        if (len == 0 || *count == cap) return false;
        names[(*count)++] = Name{start, len};
    }
    return true;
}

// How the components of a path stand to those of `folder`: 0 apart, 1 inside it, 2 the folder
// itself or one of the folders above it.
int against_folder(const Name* names, int count, const char* folder) {
    Name parts[8];
    int n = 0;
    if (!split(folder, parts, 8, &n) || n == 0) return 0;
    for (int i = 0; i < n && i < count; ++i)
        if (!same(names[i], parts[i])) return 0;
    return count > n ? 1 : 2;
}

ManifestVerdict refuse(const char* reason) { return ManifestVerdict{kLandRefused, reason}; }
}  // namespace

bool manifest_path_safe(const char* path) {
    if (!path[0] || path[0] == '/' || path[0] == '\\') return false;
    const char* component = path;
    for (const char* p = path;; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c && (c < 0x20 || c == 0x7f)) return false;
        if (c == 0 || c == '/' || c == '\\') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (!c) return true;
            component = p + 1;
        }
    }
}

ManifestVerdict manifest_classify(const char* kind, const char* path, const char* program_file) {
    if (!manifest_path_safe(path)) return refuse("路径越出程序目录或含控制字符");
    Name names[kMaxComponents];
    int count = 0;
    if (!split(path, names, kMaxComponents, &count) || count == 0) return refuse("路径在 Windows 上另有所指");
    for (int i = 0; i < count; ++i) {
        for (const char* suffix : kReservedSuffixes)
            if (name_ends_with(names[i], suffix)) return refuse("与更新程序的续传或标记文件同名");
        if (name_is(names[i], kTokenKeyName)) return refuse("与令牌密钥同名");
    }
    for (const char* reserved : kReservedNames)
        if (name_is(names[0], reserved)) return refuse("落在重启脚本、更新锁、设置、暂存或字幕记录上");

    int runtime = against_folder(names, count, kPlatRuntimeDir), models = against_folder(names, count, kModelsFolder);
    if (runtime == 2 || models == 2) return refuse("会替换运行库或模型目录");
    bool program_name = count == 1 && (name_is(names[0], kPlatProgramName) ||
                                       (program_file && program_file[0] && name_is(names[0], program_file)));
    if (program_name || strcmp(kind, "app") == 0) return ManifestVerdict{kLandProgram, ""};
    if (runtime == 1 || strcmp(kind, "runtime") == 0) return ManifestVerdict{kLandRuntime, ""};
    if (strcmp(kind, "model") == 0)
        return models == 1 ? ManifestVerdict{kLandModel, ""} : refuse("模型不在 models 目录下");
    return ManifestVerdict{kLandData, ""};
}

const char* manifest_reserved_name(int n) {
    return n >= 0 && n < (int)std::size(kReservedNames) ? kReservedNames[n] : nullptr;
}

const char* manifest_reserved_suffix(int n) {
    return n >= 0 && n < (int)std::size(kReservedSuffixes) ? kReservedSuffixes[n] : nullptr;
}

const char* manifest_landing_kind(int landing, const char* kind) {
    if (landing == kLandProgram) return "app";
    if (landing == kLandRuntime) return "runtime";
    return kind;
}
