// User settings, persisted as "tarnquil.json" beside the executable.
#pragma once
#include <cstdint>

#include "base/config_token.h"

// The settings' modes. "tarnquil.json" stores them as these numbers; everything above the
// settings reader and writer names them.
enum SourceMode : int32_t {  // src_mode: where the sound comes from
    kSourceSystem = 0,       // what the default output plays
    kSourceSystemMic = 1,    // that and the default input
    kSourceApp = 2,          // one application (src_app)
    kSourceModeCount = 3,
};
enum AsrLang : int32_t {  // asr_lang: the language the recogniser listens for
    kAsrAuto = 0,
    kAsrZh = 1,
    kAsrEn = 2,
    kAsrBilingual = 3,  // the one bilingual model
    kAsrLangCount = 4,
};
enum TransLang : int32_t {  // trans_lang: the translation target
    kTransAuto = 0,
    kTransZh = 1,
    kTransEn = 2,
    kTransLangCount = 3,
};
// The words the engines take for a mode ("auto", "zh", "en", "bilingual"); a value out of range
// reads as auto.
const char* config_asr_lang_word(int lang);
const char* config_trans_lang_word(int target);
// The AsrLang a word names, or -1 for any other word.
int config_asr_lang_from_word(const char* word);

struct AppConfig {
    char family[64];
    char trans_family[64];
    float orig_size;
    float trans_size;
    uint32_t orig_color;
    uint32_t trans_color;
    int32_t x, y, w, h;
    int32_t translate;
    int32_t trans_lang;  // a TransLang
    int32_t asr_lang;    // an AsrLang
    int32_t src_mode;    // a SourceMode
    char src_app[64];
    int32_t opacity;
    int32_t theme;
    int32_t onboard_done;
    char update_url[256];
    char update_token[128];
    // Replaces the publishers' scheme and host in the public models' addresses (a mirror that keeps
    // their paths); empty: the publishers themselves.
    char models_mirror[256];
    int32_t auto_update;
    int32_t punct;
    int32_t punct_skip;
    char model_disabled[1024];
    // The folder the transcripts go to; empty: "transcripts" in the data folder.
    char transcript_dir[1024];
    // The interface language (UiLang); -1 until chosen: a first start takes the system's.
    int32_t ui_lang;
    // The token as the file stored it. Written back as it stands while the stored token cannot be
    // opened here (`token_unreadable`: the key unreadable, another machine's seal) and whenever the
    // token cannot be sealed now, so a run without its key never wipes the token of the next run.
    char token_stored[kTokenStoredCap];
    int32_t token_unreadable;
};

constexpr const char* kConfigFileName = "tarnquil.json";
constexpr long kConfigMaxBytes = 65536;

void config_defaults(AppConfig* cfg);
// Reads "tarnquil.json" beside the executable (defaults and environment overrides first).
void config_load(AppConfig* cfg);
// Rewrites "tarnquil.json" whole. kOk, or kErrUnavailable when it cannot be written.
int config_save(const AppConfig* cfg);
// True while the last save failed (the settings then live only in memory). UI thread.
bool config_save_failing();
// The same, on an explicit path.
void config_load_file(AppConfig* cfg, const char* path);
int config_save_file(const AppConfig* cfg, const char* path);
// Path of the settings file, in the settings folder (plat_home_dir); false when there is none.
bool config_path(char* out, unsigned cap);

// Looks every key up in `text` (NUL-terminated); keys missing or out of range leave fields as they are.
void config_parse(AppConfig* cfg, const char* text);

// True when `key` is a member of `text` (its value then in `out`).
bool json_find_int(const char* text, const char* key, int32_t* out);
bool json_find_string(const char* text, const char* key, char* out, int capacity);

// The process-wide settings that engines read `model_disabled` from (null before start-up).
void config_publish(const AppConfig* cfg);
const AppConfig* config_current();
// True when the comma-separated `model_disabled` of the published settings names `group`.
bool model_disabled(const char* group);
