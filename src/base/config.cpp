#include "base/config.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/app_log.h"
#include "base/config_token.h"
#include "base/engine_error.h"
#include "base/text_utf8.h"
#include "build_settings.h"
#include "platform/platform.h"

namespace {
std::atomic<const AppConfig*> g_published{nullptr};
// The last save failed; its path is logged once, not at every later save that fails the same way.
bool g_save_failing = false;
char g_failed_path[1024] = "";

// A variable that is set but empty counts as unset, so it cannot blank a setting.
void apply_env_overrides(AppConfig* cfg) {
    const char* url = getenv("TQ_UPDATE_URL");
    if (url && *url) text_copy(cfg->update_url, sizeof cfg->update_url, url);
    const char* token = getenv("TQ_UPDATE_TOKEN");
    if (token && *token) text_copy(cfg->update_token, sizeof cfg->update_token, token);
}

// An out-of-range value is refused, not clamped: a "w" of 300 against 360 to 4000 leaves the 720
// of the defaults in place.
void find_in_range(const char* text, const char* key, int32_t lo, int32_t hi, int32_t* field) {
    int32_t v;
    if (json_find_int(text, key, &v) && v >= lo && v <= hi) *field = v;
}

// The field is a float but the text is read as an integer, so 15.7 is taken as 15.
void find_size(const char* text, const char* key, int32_t lo, int32_t hi, float* field) {
    int32_t v;
    if (json_find_int(text, key, &v) && v >= lo && v <= hi) *field = (float)v;
}

// The value must be a quoted string, with or without the hash: "#B9BEC6" gives 0xB9BEC6. The mask
// keeps the low 24 bits, and text that does not start with a hex digit gives 0, black.
void find_color(const char* text, const char* key, uint32_t* field) {
    char buf[16];
    if (!json_find_string(text, key, buf, sizeof buf)) return;
    const char* p = buf[0] == '#' ? buf + 1 : buf;
    *field = (uint32_t)(strtoul(p, nullptr, 16) & 0xFFFFFF);
}

void find_flag(const char* text, const char* key, int32_t* field) {
    int32_t v;
    if (json_find_int(text, key, &v)) *field = v != 0 ? 1 : 0;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Finds `"key"` standing as a key: the text is read string by string from the start, so a key
// is a whole string followed by a colon and never text inside another value. Returns the text
// after the colon and any white space.
const char* find_member(const char* text, const char* key) {
    size_t klen = strlen(key);
    // Nesting is ignored and the first match wins, so a key name must be unique in the whole file,
    // not just within "appearance" or "window".
    for (const char* p = strchr(text, '"'); p; p = strchr(p, '"')) {
        const char* start = ++p;
        while (*p && *p != '"') p += (p[0] == '\\' && p[1]) ? 2 : 1;
        // An unterminated string ends the search; nothing after it can be told apart from its
        // contents.
        if (!*p) return nullptr;
        const char* end = p++;
        while (is_json_space(*p)) ++p;
        // No colon means this string was a value; the search resumes behind its closing quote.
        if (*p != ':') continue;
        if ((size_t)(end - start) == klen && memcmp(start, key, klen) == 0) {
            ++p;
            while (is_json_space(*p)) ++p;
            return p;
        }
    }
    return nullptr;
}

// Copies a string value for the file: a double quote or a backslash gets a backslash before it.
const char* json_escaped(const char* value, char* out, size_t cap) {
    size_t n = 0;
    // Room is kept for an escaped pair and the terminator, so a pair is never split. A buffer
    // twice the size of the field holds even a text made wholly of quotes: 63 characters become
    // 126 plus the terminator, within 128.
    for (const char* p = value; *p && n + 2 < cap; ++p) {
        if (*p == '"' || *p == '\\') out[n++] = '\\';
        out[n++] = *p;
    }
    out[n] = 0;
    return out;
}

}  // namespace

namespace {
constexpr const char* kAsrLangWords[kAsrLangCount] = {"auto", "zh", "en", "bilingual"};
constexpr const char* kTransLangWords[kTransLangCount] = {"auto", "zh", "en"};
}  // namespace

const char* config_asr_lang_word(int lang) {
    return lang >= 0 && lang < kAsrLangCount ? kAsrLangWords[lang] : kAsrLangWords[kAsrAuto];
}

const char* config_trans_lang_word(int target) {
    return target >= 0 && target < kTransLangCount ? kTransLangWords[target] : kTransLangWords[kTransAuto];
}

int config_asr_lang_from_word(const char* word) {
    for (int i = 0; word && i < kAsrLangCount; ++i)
        if (strcmp(word, kAsrLangWords[i]) == 0) return i;
    return -1;
}

void config_parse(AppConfig* cfg, const char* text) {
    json_find_string(text, "family", cfg->family, sizeof cfg->family);
    json_find_string(text, "trans_family", cfg->trans_family, sizeof cfg->trans_family);
    int32_t theme;
    // The range check is on the unsigned value, so -1 is out of range too.
    if (json_find_int(text, "theme", &theme) && (uint32_t)theme <= 7) cfg->theme = theme;
    find_size(text, "orig_size", 11, 28, &cfg->orig_size);
    find_size(text, "trans_size", 16, 40, &cfg->trans_size);
    find_color(text, "orig_color", &cfg->orig_color);
    find_color(text, "trans_color", &cfg->trans_color);
    json_find_int(text, "x", &cfg->x);
    json_find_int(text, "y", &cfg->y);
    find_in_range(text, "w", 360, 4000, &cfg->w);
    find_in_range(text, "h", 120, 2000, &cfg->h);
    json_find_int(text, "translate", &cfg->translate);
    find_in_range(text, "trans_lang", 0, kTransLangCount - 1, &cfg->trans_lang);
    find_in_range(text, "asr_lang", 0, kAsrLangCount - 1, &cfg->asr_lang);
    find_in_range(text, "src_mode", 0, kSourceModeCount - 1, &cfg->src_mode);
    json_find_string(text, "src_app", cfg->src_app, sizeof cfg->src_app);
    find_in_range(text, "opacity", 0, 100, &cfg->opacity);
    json_find_int(text, "onboard_done", &cfg->onboard_done);
    json_find_string(text, "update_url", cfg->update_url, sizeof cfg->update_url);
    json_find_string(text, "models_mirror", cfg->models_mirror, sizeof cfg->models_mirror);
    // The sealed form is longer than the token itself, so it is read with room for it. A sealed
    // token this machine cannot open counts as none (the one already there stays) and is kept.
    char plain[sizeof cfg->update_token];
    if (json_find_string(text, "update_token", cfg->token_stored, sizeof cfg->token_stored)) {
        cfg->token_unreadable = token_unseal(cfg->token_stored, plain, sizeof plain) == kTokenUnreadable;
        if (cfg->token_unreadable)
            app_log("[cfg] 设置文件里的 update_token 在这里打不开，保持原样");
        else
            text_copy(cfg->update_token, sizeof cfg->update_token, plain);
    }
    json_find_int(text, "auto_update", &cfg->auto_update);
    find_flag(text, "punct", &cfg->punct);
    find_flag(text, "punct_skip", &cfg->punct_skip);
    json_find_string(text, "model_disabled", cfg->model_disabled, sizeof cfg->model_disabled);
    json_find_string(text, "transcript_dir", cfg->transcript_dir, sizeof cfg->transcript_dir);
    find_in_range(text, "ui_lang", 0, 1, &cfg->ui_lang);
}

void config_defaults(AppConfig* cfg) {
    memset(cfg, 0, sizeof *cfg);
    text_copy(cfg->family, sizeof cfg->family, "Microsoft YaHei UI");
    text_copy(cfg->trans_family, sizeof cfg->trans_family, "Microsoft YaHei UI");
    cfg->orig_size = 15;
    cfg->trans_size = 26;
    cfg->orig_color = 0xB9BEC6;
    cfg->trans_color = 0xFFFFFF;
    cfg->x = -1;
    cfg->y = -1;
    cfg->w = 720;
    cfg->h = 168;
    cfg->opacity = 95;
    text_copy(cfg->update_url, sizeof cfg->update_url, TQ_BUILTIN_UPDATE_URL);
    text_copy(cfg->update_token, sizeof cfg->update_token, TQ_BUILTIN_UPDATE_TOKEN);
    cfg->auto_update = 1;
    cfg->punct = 1;
    cfg->ui_lang = -1;
}

bool config_path(char* out, unsigned cap) {
    char dir[900];
    if (plat_home_dir(kPlatHomeConfig, dir, sizeof dir) != kPlatOk) return false;
    int n = snprintf(out, cap, "%s%c%s", dir, kPlatSep, kConfigFileName);
    return n > 0 && (unsigned)n < cap;
}

void config_load_file(AppConfig* cfg, const char* path) {
    config_defaults(cfg);
    apply_env_overrides(cfg);
    FileBytes file;
    // Any other read result, or a null path, leaves the defaults and environment values standing.
    if (path && plat_file_read_all(path, kConfigMaxBytes, &file) == kReadOk) {
        config_parse(cfg, (const char*)file.data);
        plat_file_free(&file);
    }
    // Applied again because the file may just have replaced these values; the environment has the
    // last word.
    apply_env_overrides(cfg);
    app_log("[cfg] 已读取 tarnquil.json：%s %.0f/%.0f px, 窗口 %d,%d %dx%d", cfg->family, cfg->orig_size,
            cfg->trans_size, cfg->x, cfg->y, cfg->w, cfg->h);
}

void config_load(AppConfig* cfg) {
    char path[1024];
    config_load_file(cfg, config_path(path, sizeof path) ? path : nullptr);
}

int config_save_file(const AppConfig* cfg, const char* path) {
    char token[kTokenStoredCap];
    if (cfg->token_unreadable) {
        text_copy(token, sizeof token, cfg->token_stored);
    } else if (token_seal(cfg->update_token, token, sizeof token) != kOk) {
        app_log("[cfg] 无法加密保存 update_token，文件中的令牌保持原样");
        text_copy(token, sizeof token, cfg->token_stored);
    }
    // Every text value escaped; each may double in length.
    char family[2 * sizeof cfg->family], trans_family[2 * sizeof cfg->trans_family], src_app[2 * sizeof cfg->src_app];
    char url[2 * sizeof cfg->update_url], mirror[2 * sizeof cfg->models_mirror],
        disabled[2 * sizeof cfg->model_disabled], stored[2 * sizeof token], transcripts[2 * sizeof cfg->transcript_dir];
    char text[8192];
    int n = snprintf(text, sizeof text,
                     "{\n"
                     "  \"appearance\": {\n"
                     "    \"family\": \"%s\",\n"
                     "    \"trans_family\": \"%s\",\n"
                     "    \"theme\": %d,\n"
                     "    \"orig_size\": %.0f,\n"
                     "    \"trans_size\": %.0f,\n"
                     "    \"orig_color\": \"#%06X\",\n"
                     "    \"trans_color\": \"#%06X\"\n"
                     "  },\n"
                     "  \"window\": {\n"
                     "    \"x\": %d,\n"
                     "    \"y\": %d,\n"
                     "    \"w\": %d,\n"
                     "    \"h\": %d\n"
                     "  },\n"
                     "  \"translate\": %d,\n"
                     "  \"trans_lang\": %d,\n"
                     "  \"asr_lang\": %d,\n"
                     "  \"src_mode\": %d,\n"
                     "  \"src_app\": \"%s\",\n"
                     "  \"opacity\": %d,\n"
                     "  \"onboard_done\": %d,\n"
                     "  \"update_url\": \"%s\",\n"
                     "  \"update_token\": \"%s\",\n"
                     "  \"models_mirror\": \"%s\",\n"
                     "  \"auto_update\": %d,\n"
                     "  \"punct\": %d,\n"
                     "  \"punct_skip\": %d,\n"
                     "  \"ui_lang\": %d,\n"
                     "  \"model_disabled\": \"%s\",\n"
                     "  \"transcript_dir\": \"%s\"\n"
                     "}\n",
                     json_escaped(cfg->family, family, sizeof family),
                     json_escaped(cfg->trans_family, trans_family, sizeof trans_family), cfg->theme, cfg->orig_size,
                     cfg->trans_size, cfg->orig_color & 0xFFFFFF, cfg->trans_color & 0xFFFFFF, cfg->x, cfg->y, cfg->w,
                     cfg->h, cfg->translate, cfg->trans_lang, cfg->asr_lang, cfg->src_mode,
                     json_escaped(cfg->src_app, src_app, sizeof src_app), cfg->opacity, cfg->onboard_done,
                     json_escaped(cfg->update_url, url, sizeof url), json_escaped(token, stored, sizeof stored),
                     json_escaped(cfg->models_mirror, mirror, sizeof mirror), cfg->auto_update, cfg->punct,
                     cfg->punct_skip, cfg->ui_lang, json_escaped(cfg->model_disabled, disabled, sizeof disabled),
                     json_escaped(cfg->transcript_dir, transcripts, sizeof transcripts));
    if (n < 0 || n >= (int)sizeof text || plat_file_replace(path, text, (size_t)n) != 0) {
        if (!g_save_failing || strcmp(g_failed_path, path) != 0) app_log("[cfg] 写不进 %s", path);
        g_save_failing = true;
        text_copy(g_failed_path, sizeof g_failed_path, path);
        return kErrUnavailable;
    }
    if (g_save_failing) app_log("[cfg] 设置又能写入 %s", path);
    g_save_failing = false;
    return kOk;
}

bool config_save_failing() { return g_save_failing; }

int config_save(const AppConfig* cfg) {
    char path[1024];
    if (!config_path(path, sizeof path)) return kErrUnavailable;
    // Installed, the folder is the user's own and may not exist yet; a failure shows in the save.
    char dir[900];
    if (plat_home_dir(kPlatHomeConfig, dir, sizeof dir) == kPlatOk && !plat_dir_exists(dir)) plat_mkdirs(dir, 0);
    return config_save_file(cfg, path);
}

bool json_find_int(const char* text, const char* key, int32_t* out) {
    const char* p = find_member(text, key);
    if (!p) return false;
    // Reads the leading number only. A value that does not start with one, such as true, gives 0
    // and still counts as found.
    long v = strtol(p, nullptr, 10);
    // Matters where long has 64 bits: 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = (int32_t)v;
    return true;
}

bool json_find_string(const char* text, const char* key, char* out, int capacity) {
    const char* p = find_member(text, key);
    // A member whose value is not a string counts as absent, and `out` is left untouched.
    if (!p || *p != '"' || capacity <= 0) return false;
    ++p;
    // Escapes read back: \n, \r and \t, and a backslash before any other character gives it.
    int n = 0;
    for (; *p && *p != '"'; ++p) {
        char c = *p;
        if (c == '\\' && p[1]) {
            c = *++p;
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        // Text beyond the capacity is dropped while the scan goes on to the closing quote; the
        // result is still true.
        if (n < capacity - 1) out[n++] = c;
    }
    out[n] = 0;
    return true;
}

void config_publish(const AppConfig* cfg) { g_published.store(cfg); }

const AppConfig* config_current() { return g_published.load(); }

bool model_disabled(const char* group) {
    const AppConfig* cfg = config_current();
    if (!cfg || !group || !*group) return false;
    size_t glen = strlen(group);
    const char* p = cfg->model_disabled;
    while (*p) {
        const char* end = strchr(p, ',');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // Whole items are compared, length first, so "base" does not match an item "base-en".
        // Spaces are not trimmed: "a, b" holds the items "a" and " b".
        if (len == glen && memcmp(p, group, len) == 0) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}
