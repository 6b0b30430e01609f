// What a press on the settings view does: each action changes the settings, saves them, says so in
// the notice line and hands them to the application.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "base/app_log.h"
#include "base/config.h"
#include "base/text_utf8.h"
#include "base/theme.h"
#include "base/ui_text.h"
#include "dialogs/settings_internal.h"
#include "pipeline/pipeline_transcript.h"
#include "pipeline/pipeline_transcript_export.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_usage.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_restart.h"
#include "update/update_state.h"

namespace {
// The order in which presses visit the themes; the entries are theme numbers, and
// settings_theme_position finds the place of a number in it.
constexpr int kThemeCycle[kThemeCycleLength] = {0, 2, 1, 5, 3, 6, 4, 7};
constexpr UiText kThemeNames[kThemeCount] = {kUiTheme0, kUiTheme1, kUiTheme2, kUiTheme3,
                                             kUiTheme4, kUiTheme5, kUiTheme6, kUiTheme7};
constexpr int kFontCandidateCount = 10;
constexpr const char* kFontCandidates[kFontCandidateCount] = {
    "Microsoft YaHei UI",  "Microsoft YaHei", "SimSun",      "Noto Sans CJK SC", "PingFang SC",
    "WenQuanYi Micro Hei", "Arial",           "DejaVu Sans", "Consolas",         "Menlo"};

// Subtitle colours that go with a dark and with a light theme.
struct SubtitleColors {
    uint32_t orig, trans;
};
// These pairs also serve as a test: cycle_theme replaces the subtitle colours only while they
// still equal the pair of the old theme.
constexpr SubtitleColors kDarkColors{0xB9BEC6, 0xFFFFFF};
constexpr SubtitleColors kLightColors{0x4A5158, 0x16191D};

// A setting that takes one value per button.
struct Choice {
    // settings_act looks for the pressed id in the table and writes value through the member
    // pointer, so a new button of this sort needs a table line and no new case.
    int32_t id;
    int32_t AppConfig::*field;
    int32_t value;
    UiText notice;
};
constexpr Choice kChoices[] = {
    {kSetAsrAuto, &AppConfig::asr_lang, kAsrAuto, kUiSetNoticeAsrAuto},
    {kSetAsrZh, &AppConfig::asr_lang, kAsrZh, kUiSetNoticeAsrZh},
    {kSetAsrEn, &AppConfig::asr_lang, kAsrEn, kUiSetNoticeAsrEn},
    {kSetAsrBilingual, &AppConfig::asr_lang, kAsrBilingual, kUiSetNoticeAsrBilingual},
    {kSetTransAuto, &AppConfig::trans_lang, kTransAuto, kUiSetNoticeTransAuto},
    {kSetTransZh, &AppConfig::trans_lang, kTransZh, kUiSetNoticeTransZh},
    {kSetTransEn, &AppConfig::trans_lang, kTransEn, kUiSetNoticeTransEn},
    {kSetSrcSystem, &AppConfig::src_mode, kSourceSystem, kUiSetNoticeSrcSystem},
    {kSetSrcMic, &AppConfig::src_mode, kSourceSystemMic, kUiSetNoticeSrcMic},
    // The interface language says so in the language chosen.
    {kSetUiZh, &AppConfig::ui_lang, kUiLangZh, kUiSetLangNoticeZh},
    {kSetUiEn, &AppConfig::ui_lang, kUiLangEn, kUiSetLangNoticeEn},
};

// A setting one button turns on and off.
struct Toggle {
    // A press turns any non-zero value into 0 and 0 into 1, then picks the notice by the new
    // value.
    int32_t id;
    int32_t AppConfig::*field;
    UiText on;
    UiText off;
};
constexpr Toggle kToggles[] = {
    {kSetTranslate, &AppConfig::translate, kUiSetNoticeTranslateOn, kUiSetNoticeTranslateOff},
    {kSetPunct, &AppConfig::punct, kUiSetNoticePunctOn, kUiSetNoticePunctOff},
};

// The three settings of one subtitle font, the sizes it may take and what the notice says.
struct FontTarget {
    // Both family fields are 64-byte arrays, which is why choose_font can use the size of
    // AppConfig's family for either font.
    char (AppConfig::*family)[64];
    float AppConfig::*size;
    uint32_t AppConfig::*color;
    float min, max;
    int bold;
    UiText updated;
    UiText updated_colour;  // with the new colour
};
constexpr FontTarget kOrigFont{.family = &AppConfig::family,
                               .size = &AppConfig::orig_size,
                               .color = &AppConfig::orig_color,
                               .min = 11,
                               .max = 28,
                               .bold = 0,
                               .updated = kUiSetNoticeOrigFont,
                               .updated_colour = kUiSetNoticeOrigFontColour};
constexpr FontTarget kTransFont{.family = &AppConfig::trans_family,
                                .size = &AppConfig::trans_size,
                                .color = &AppConfig::trans_color,
                                .min = 16,
                                .max = 40,
                                .bold = 1,
                                .updated = kUiSetNoticeTransFont,
                                .updated_colour = kUiSetNoticeTransFontColour};

// Sets the notice only; the caller has to ask for the redraw.
void notify(tq_settings_t* dlg, const char* text, int ticks) {
    dialog_notice(dlg->notice, sizeof dlg->notice, &dlg->notice_ticks, ticks, text);
}

// Save, notice, apply: what most actions end with.
void commit(tq_settings_t* dlg, const char* text) {
    // The caller changes the config first. It is saved before on_change runs, so the file already
    // holds the new values when the application applies them.
    config_save(dlg->config);
    notify(dlg, text, kSettingsNoticeTicks);
    kit_view_redraw(dlg->view);
    if (dlg->hooks.on_change) dlg->hooks.on_change(dlg->hooks.app);
}

// Any number outside the known themes becomes 0, so the result can index the name table.
int valid_theme(int theme) { return theme >= 0 && theme < kThemeCount ? theme : 0; }

SubtitleColors colours_of(int theme) {
    // The background's brightness picks the pair, so a theme needs no colour entry of its own
    // here.
    return theme_is_light(theme_color(theme, kThemeBackground)) ? kLightColors : kDarkColors;
}

void cycle_theme(AppConfig* c) {
    int old = valid_theme(c->theme);
    // Theme 1 stands at position 2, so the next is position 3, theme 5. The remainder leads from
    // theme 7 back to theme 0.
    int next = kThemeCycle[(settings_theme_position(old) + 1) % kThemeCycleLength];
    SubtitleColors from = colours_of(old), to = colours_of(next);
    // Both colours must match the old theme's pair. If the user changed even one, both are left as
    // they are.
    if (c->orig_color == from.orig && c->trans_color == from.trans) c->orig_color = to.orig, c->trans_color = to.trans;
    c->theme = next;
}

// Puts back fonts, sizes, colours, theme and opacity. Languages, audio source, models and the
// transcript folder keep their values, and saving is left to the caller.
void reset_appearance(AppConfig* c) {
    AppConfig d;
    config_defaults(&d);
    memcpy(c->family, d.family, sizeof c->family);
    memcpy(c->trans_family, d.trans_family, sizeof c->trans_family);
    c->theme = d.theme;
    c->orig_size = d.orig_size;
    c->trans_size = d.trans_size;
    c->orig_color = d.orig_color;
    c->trans_color = d.trans_color;
    c->opacity = d.opacity;
}

// The system font chooser, then the colour chooser. A cancelled font chooser changes nothing and
// a cancelled colour chooser keeps the colour; only where no chooser can open (no display) does a
// press step to the next installed candidate font.
void choose_font(tq_settings_t* dlg, int id) {
    const FontTarget& t = id == kSetOrigFont ? kOrigFont : kTransFont;
    char* face = dlg->config->*t.family;
    float& size = dlg->config->*t.size;
    uint32_t& color = dlg->config->*t.color;
    // A size that is zero, negative or absurdly large would be a poor start for the chooser, so 16
    // stands in. This does not change the stored size.
    float start = size > 0 && size < 1000 ? size : 16;
    char family[64] = "";
    float chosen = 0;
    if (dlg->window &&
        kit_font_choose(dlg->window, face, std::floor(start + 0.5f), t.bold, family, sizeof family, &chosen)) {
        uint32_t colour = color & 0xFFFFFF;
        // On cancel the stored value is taken back whole, including bits above the lower 24, so
        // the comparison below finds no change.
        if (!kit_color_choose(dlg->window, color & 0xFFFFFF, &colour)) colour = color;
        // An empty name from the chooser keeps the present family.
        if (family[0]) text_copy_whole(face, sizeof AppConfig{}.family, family);
        // The sign is dropped and the size rounded, so -14 becomes 14. A result of 0 means no
        // usable size and keeps the old one. The font's limits apply last: 9 for the original text
        // becomes 11.
        float picked = std::fabs(std::round(chosen));
        if (picked == 0) picked = size;
        size = picked < t.min ? t.min : picked > t.max ? t.max : picked;
        bool recoloured = colour != color;
        color = colour;
        char text[128];
        if (recoloured)
            snprintf(text, sizeof text, ui_text(t.updated_colour), colour);
        else
            text_copy(text, sizeof text, ui_text(t.updated));
        commit(dlg, text);
        return;
    }
    // With a window, getting here means the font chooser gave no font. Nothing was changed, so
    // there is nothing to save or apply.
    if (dlg->window) {
        notify(dlg, ui_text(kUiSetNoticeNoFont), kSettingsNoticeTicks);
        kit_view_redraw(dlg->view);
        return;
    }
    // Finds the present font among the candidates; kFontCandidateCount marks one that is not
    // listed.
    int p = kFontCandidateCount;
    for (int i = 0; i < kFontCandidateCount; ++i)
        if (strcmp(face, kFontCandidates[i]) == 0) p = i;
    for (int i = 1; i <= kFontCandidateCount; ++i) {
        // The search goes round the list once, starting after the present font. From SimSun at
        // index 2 it tries index 3 first and comes back to SimSun last.
        const char* candidate = kFontCandidates[(p + i) % kFontCandidateCount];
        if (!kit_font_installed(candidate)) continue;
        text_copy(face, sizeof AppConfig{}.family, candidate);
        commit(dlg, ui_text(kUiSetNoticeNextFont));
        return;
    }
    commit(dlg, ui_text(kUiSetNoticeNoFont));
}

// Steps through the applications playing sound, one per press.
void choose_app(tq_settings_t* dlg) {
    AppConfig* c = dlg->config;
    SoundingApp apps[kAudioMaxApps];
    int n = audio_list_sounding_apps(apps, kAudioMaxApps);
    if (n <= 0) {
        notify(dlg, ui_text(kUiSetNoticeNoApps), kSettingsLongNoticeTicks);
        kit_view_redraw(dlg->view);
        return;
    }
    // The application is remembered by name, so it is found again even if its place in the list
    // has changed.
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (strcmp(apps[i].name, c->src_app) == 0) found = i;
    // A press moves on only when an application is already the source. With A, B and C sounding
    // and B remembered, it gives C in that mode, but B when coming from another source. A
    // remembered name that is not sounding gives the first in the list.
    int pick = found < 0 ? 0 : c->src_mode == kSourceApp ? (found + 1) % n : found;
    text_copy(c->src_app, sizeof c->src_app, apps[pick].name);
    // The mode is set after the pick, because the pick depends on the old mode.
    c->src_mode = kSourceApp;
    char text[128];
    snprintf(text, sizeof text, ui_text(kUiSetNoticeSrcOnly), c->src_app);
    commit(dlg, text);
}

// The folder chooser opens on the folder in use. A folder that takes no file is refused and the
// one in use stays; the default chosen again is kept as the default, which follows the data folder.
void choose_transcripts(tq_settings_t* dlg) {
    AppConfig* c = dlg->config;
    // The three buffers have the size of the config field, so a path that fits one of them also
    // fits the setting.
    char start[sizeof c->transcript_dir], chosen[sizeof c->transcript_dir], fallback[sizeof c->transcript_dir];
    settings_transcript_folder(c, start, sizeof start);
    // Without a window no chooser can open, and that is treated like a cancelled choice.
    if (!dlg->window ||
        !kit_folder_choose(dlg->window, ui_text(kUiSetTranscriptsChooser), start, chosen, sizeof chosen)) {
        notify(dlg, ui_text(kUiSetNoticeTranscriptsUnchosen), kSettingsNoticeTicks);
        kit_view_redraw(dlg->view);
        return;
    }
    // Tested before the config is touched, so a refusal leaves nothing to undo.
    if (!transcript_folder_writable(chosen)) {
        app_log("[tr] 所选转写文件夹写不进：%s", chosen);
        notify(dlg, ui_text(kUiSetNoticeTranscriptsUnwritable), kSettingsLongNoticeTicks);
        kit_view_redraw(dlg->view);
        return;
    }
    // If the default folder cannot be determined, the chosen path is stored as it is, even if it
    // happens to be the default.
    bool is_default = transcript_default_folder(fallback, sizeof fallback) && strcmp(fallback, chosen) == 0;
    text_copy(c->transcript_dir, sizeof c->transcript_dir, is_default ? "" : chosen);
    commit(dlg, ui_text(kUiSetNoticeTranscriptsChanged));
}

// A check that cannot start says what holds it up.
const char* check_refused() {
    const UpdateState* s = update_state();
    // A running check is looked for first, because it has a more exact message than the general
    // busy one.
    if (s->phase == kPhaseChecking && !s->stop) return ui_text(kUiCheckingWait);
    return ui_text(s->busy ? kUiUpdateBusy : kUiSetNoticeNoServer);
}

void update_action(tq_settings_t* dlg) {
    const UpdateState* s = update_state();
    const char* text = nullptr;
    // One button serves four steps, and the order matters: finish a staged update by restarting,
    // then fetch a pending program update, then check when nothing is needed, and otherwise
    // download all that is. Each press takes the first step that applies.
    if (settings_restart_ready()) {
        if (!restart_to_update())
            text = ui_text(kUiRestartFailed);
        else if (dlg->hooks.on_quit)
            dlg->hooks.on_quit(dlg->hooks.app);
    } else if (program_update_pending()) {
        // start_download is not even called while another job is busy; a refusal by either gives
        // the same message.
        text = ui_text(!s->busy && start_download(kJobProgram) ? kUiSetNoticeRuntime : kUiUpdateBusy);
    } else if (!catalogue_any_needed()) {
        text = start_update_check() ? ui_text(kUiSetNoticeChecking) : check_refused();
    } else {
        text = ui_text(start_download(kJobAll) ? kUiSetNoticeUpdating : kUiUpdateBusy);
    }
    if (text) notify(dlg, text, kSettingsLongNoticeTicks);
    kit_view_redraw(dlg->view);
}

// Rebuilds the comma-separated list without `group`, then with it at the end when `add`; words
// that would take the list to 1024 bytes or more are left out.
void rebuild_disabled(char* list, size_t cap, const char* group, bool add) {
    // The result is built apart from list, because the words are still being read from it. From
    // "a,b,c" without b comes "a,c"; with add set, "a,c,b".
    char out[sizeof AppConfig{}.model_disabled] = "";
    size_t len = 0, group_len = strlen(group);
    int kept = 0;
    for (const char* word = list;;) {
        const char* comma = strchr(word, ',');
        size_t n = comma ? (size_t)(comma - word) : strlen(word);
        // The lengths are compared first, so a group whose name merely begins with this one is not
        // removed.
        bool is_group = n == group_len && memcmp(word, group, n) == 0;
        size_t sep = kept ? 1 : 0;
        // The strict comparison keeps a byte for the terminating zero. A word is added whole or
        // left out, so no cut name gets into the list.
        if (!is_group && len + sep + n < sizeof out) {
            if (sep) out[len++] = ',';
            memcpy(out + len, word, n);
            len += n;
            out[len] = 0;
            ++kept;
        }
        if (!comma) break;
        word = comma + 1;
    }
    // This tests len and not kept: an empty list counts as one kept empty word, and going by kept
    // would put a comma before the first group.
    size_t sep = len ? 1 : 0;
    if (add && len + sep + group_len < sizeof out) snprintf(out + len, sizeof out - len, "%s%s", sep ? "," : "", group);
    text_copy(list, cap, out);
}

void switch_model(tq_settings_t* dlg, int row) {
    // The row is turned into a catalogue index, and that into a model ordinal. Each is checked,
    // since the catalogue may have changed after the row was drawn.
    int c = installed_group_at(row);
    if (c < 0 || c >= update_state()->item_count) return;
    int m = model_ordinal_of(c);
    const ResourceItem* item = model_item_at(m);
    if (m < 0 || !item) return;
    bool was_enabled = model_enabled(m);
    char group[sizeof item->group];
    // Copied out first, since a check can rewrite the item's group while the list is rebuilt.
    update_copy_text(item->group, group, sizeof group);
    // The list names what is switched off, so a model that was enabled is added and one that was
    // disabled is taken out. A model without a group name leaves the list as it is.
    if (group[0]) rebuild_disabled(dlg->config->model_disabled, sizeof dlg->config->model_disabled, group, was_enabled);
    config_save(dlg->config);
    char text[128];
    {
        UpdateGuard guard;  // the name may be the item's label, which a check rewrites
        snprintf(text, sizeof text, ui_text(kUiSetNoticeModelSwitch), model_group_name(item),
                 ui_text(model_enabled(m) ? kUiEnabled : kUiDisabled));
    }
    notify(dlg, text, kSettingsLongNoticeTicks);
    kit_view_redraw(dlg->view);
}
}  // namespace

int settings_theme_position(int theme) {
    // An unknown theme number is looked up as theme 0.
    theme = valid_theme(theme);
    for (int i = 0; i < kThemeCycleLength; ++i)
        if (kThemeCycle[i] == theme) return i;
    return 0;
}

const char* settings_theme_name(int theme) { return ui_text(kThemeNames[valid_theme(theme)]); }

void settings_opacity_from(tq_settings_t* dlg, float x) {
    // The slider's track runs from x = 128 over 200 px. At x = 228 the opacity is 50; positions
    // beyond either end give 0 or 100.
    float v = (x - 128) / 200;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    int opacity = (int)std::floor(v * 100 + 0.5f);
    // A drag sends many moves that round to the same percentage; stopping here spares a save and
    // an on_change for each.
    if (opacity == dlg->config->opacity) return;
    dlg->config->opacity = opacity;
    // Saves and applies as commit does, but sets no notice.
    config_save(dlg->config);
    kit_view_redraw(dlg->view);
    if (dlg->hooks.on_change) dlg->hooks.on_change(dlg->hooks.app);
}

namespace {
// The session, then the hours of the transcript folder from the newest back, then the session again.
void next_export_hour(tq_settings_t* dlg) {
    constexpr int kHoursShown = 48;
    char keys[kHoursShown][kTranscriptKeyCap];
    int n = transcript_hours(keys, kHoursShown), next = 0;
    // From the session, next stays 0 and the newest hour follows.
    if (dlg->export_hour[0]) {
        next = n;  // an hour no longer there: back to the session
        for (int i = 0; i < n; ++i)
            if (strcmp(keys[i], dlg->export_hour) < 0) {
                next = i;
                break;
            }
    }
    // The empty key stands for the session; it is also what an empty folder gives.
    text_copy(dlg->export_hour, sizeof dlg->export_hour, next < n ? keys[next] : "");
    if (n == 0) notify(dlg, ui_text(kUiSetNoticeNoTranscripts), kSettingsNoticeTicks);
    kit_view_redraw(dlg->view);
}

void export_subtitles(tq_settings_t* dlg) {
    if (!dlg->hooks.on_export) return;
    // The hook is given null for the session, not the empty key. It may return null when it has
    // nothing to say.
    const char* said = dlg->hooks.on_export(dlg->hooks.app, dlg->export_hour[0] ? dlg->export_hour : nullptr);
    if (said) notify(dlg, said, kSettingsLongNoticeTicks);
    kit_view_redraw(dlg->view);
}
}  // namespace

void settings_act(tq_settings_t* dlg, int id, float x) {
    AppConfig* c = dlg->config;
    // The two tables are searched before the switch, so an id listed in them never reaches it.
    for (const Choice& choice : kChoices)
        if (choice.id == id) {
            c->*choice.field = choice.value;
            // Must come before the notice text is fetched, or that would still be read in the old
            // language.
            if (choice.field == &AppConfig::ui_lang) ui_set_lang(choice.value);  // this window reads it at once
            commit(dlg, ui_text(choice.notice));
            return;
        }
    for (const Toggle& toggle : kToggles)
        if (toggle.id == id) {
            c->*toggle.field = c->*toggle.field ? 0 : 1;
            commit(dlg, ui_text(c->*toggle.field ? toggle.on : toggle.off));
            return;
        }
    switch (id) {
    case kSetTheme:
        cycle_theme(c);
        commit(dlg, ui_text(kUiSetNoticeTheme));
        break;
    case kSetOrigFont:
    case kSetTransFont: choose_font(dlg, id); break;
    case kSetDefaults:
        reset_appearance(c);
        commit(dlg, ui_text(kUiSetNoticeDefaults));
        break;
    case kSetOpacity:
        // The press sets the value at once and starts the drag; settings_move then goes on until
        // settings_release clears the flag.
        dlg->slider_drag = 1;
        settings_opacity_from(dlg, x);
        break;
    case kSetSrcApp: choose_app(dlg); break;
    case kSetAutostart: {
        // The entry in the user's autostart folder is the setting: nothing of it is in the file.
        bool on = !plat_autostart_enabled();
        // On failure the notice names the direction that failed, writing or removing the entry.
        if (plat_autostart_set(on) != kPlatOk)
            notify(dlg, ui_text(on ? kUiSetNoticeAutostartWriteFailed : kUiSetNoticeAutostartRemoveFailed),
                   kSettingsNoticeTicks);
        else
            notify(dlg, ui_text(on ? kUiSetNoticeAutostartOn : kUiSetNoticeAutostartOff), kSettingsNoticeTicks);
        kit_view_redraw(dlg->view);
        break;
    }
    case kSetTranscripts: choose_transcripts(dlg); break;
    case kSetTranscriptsDefault:
        // An empty folder setting means the default, the same form choose_transcripts stores.
        c->transcript_dir[0] = 0;
        commit(dlg, ui_text(kUiSetNoticeTranscriptsDefault));
        break;
    case kSetExportHour: next_export_hour(dlg); break;
    case kSetExport: export_subtitles(dlg); break;
    case kSetUpdate: update_action(dlg); break;
    case kSetClose: settings_hide(dlg); break;
    default:
        // Id 1003 is row 3. The press handler lets through ids of visible rows only, and
        // switch_model ignores a row that has no installed group.
        if (id >= kSetModelSwitch) switch_model(dlg, id - kSetModelSwitch);
        break;
    }
}
