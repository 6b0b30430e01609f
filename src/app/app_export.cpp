// The subtitle export: a save chooser, then the session's sentences or one hour's transcript
// written as SubRip or WebVTT.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "base/app_log.h"
#include "base/engine_error.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "kit/kit.h"
#include "pipeline/pipeline_transcript.h"
#include "pipeline/pipeline_transcript_export.h"
#include "platform/platform.h"

namespace {
constexpr float kExportNoticeS = 4.0f;
constexpr int kExtensionCap = 5;  // ".srt" and its NUL
// Indexed by kSubtitleSrt and kSubtitleVtt, so the order must match those constants.
const char* const kExtensions[] = {".srt", ".vtt"};

// `tail` must be lower case: the 0x20 bit lowers ASCII letters and leaves the dot as it is, so
// "A.SRT" ends with ".srt".
bool ends_with(const char* s, const char* tail) {
    size_t n = strlen(s), k = strlen(tail);
    if (n < k) return false;
    for (size_t i = 0; i < k; ++i)
        if ((s[n - k + i] | 0x20) != tail[i]) return false;
    return true;
}

// The name the chooser offers: "Tarnquil 字幕 2025-03-01 14-05.srt" for a session begun then,
// "Tarnquil 字幕 2025-03-01-14.srt" for an hour.
void offered_name(const App* app, const char* hour_key, char* out, size_t cap) {
    char when[24];
    text_copy(when, sizeof when, hour_key ? hour_key : app->session_stamp);
    if (!hour_key) {
        // "2025-03-01 14:05:09" is cut to "2025-03-01 14:05", then becomes "2025-03-01 14-05", as
        // Windows allows no colon in a file name.
        when[16] = 0;  // to the minute
        for (char* p = when; *p; ++p)
            if (*p == ':') *p = '-';
    }
    // The translated text is the format string, so in every language it must take exactly one
    // string argument.
    snprintf(out, cap, ui_text(kUiExportName), when);
}

const char* outcome(int rc, const TranscriptExportSummary& sum) {
    switch (rc) {
    case kOk: return ui_text(sum.untimed_cues > 0 ? kUiExportDoneUntimed : kUiExportDone);
    case kErrNothingNew: return ui_text(kUiExportNothing);
    case kErrBadFile: return ui_text(kUiExportBadFile);
    default: return ui_text(kUiExportWriteFailed);
    }
}

// The later of the two separators ends the folder: "C:/a\b.srt" gives "C:/a". A bare name leaves
// "", which lets the chooser pick the folder next time.
void remember_folder(App* app, const char* path) {
    text_copy(app->export_folder, sizeof app->export_folder, path);
    char* slash = strrchr(app->export_folder, '/');
    char* back = strrchr(app->export_folder, '\\');  // Windows paths
    if (back && (!slash || back > slash)) slash = back;
    if (slash)
        *slash = 0;
    else
        app->export_folder[0] = 0;
}
}  // namespace

const char* app_export_subtitles(App* app, const char* hour_key) {
    char name[128], path[1024];
    offered_name(app, hour_key, name, sizeof name);
    int type = 0;
    const KitFileType types[] = {{ui_text(kUiExportTypeSrt), "*.srt"}, {ui_text(kUiExportTypeVtt), "*.vtt"}};
    // The chooser gets 1019 of the 1024 bytes, which keeps room for an extension appended below.
    if (!kit_save_choose(app->window, ui_text(hour_key ? kUiExportTitleHour : kUiExportTitleSession),
                         app->export_folder[0] ? app->export_folder : nullptr, name, types, 2, path,
                         sizeof path - kExtensionCap, &type))
        return nullptr;
    // `type` is an index into `types`. It decides only when the name has neither extension:
    // "a.srt" is written as SubRip even with WebVTT chosen.
    int format = type == 1 ? kSubtitleVtt : kSubtitleSrt;
    if (ends_with(path, kExtensions[kSubtitleSrt]))
        format = kSubtitleSrt;
    else if (ends_with(path, kExtensions[kSubtitleVtt]))
        format = kSubtitleVtt;
    else {
        // The chooser asked before replacing the name as typed, not the one with the extension.
        size_t n = strlen(path);
        // "talk" becomes "talk.srt", but if that file exists the path is cut back to "talk", in
        // the same format.
        text_copy(path + n, sizeof path - n, kExtensions[format]);
        if (plat_file_exists(path)) path[n] = 0;
    }
    TranscriptExportSummary sum{};
    // Stays the result when no path can be made for the hour, so nothing is written and the user
    // is told of a bad file.
    int rc = kErrBadFile;
    if (!hour_key) {
        rc = transcript_export_session(app->session_stamp, format, path, &sum);
    } else {
        char file[1200];
        const char* files[] = {file};
        if (transcript_hour_path(hour_key, file, sizeof file))
            rc = transcript_export_write(files, 1, nullptr, format, path, &sum);
    }
    // Done whatever the result, so a retry after a failed write opens in the same folder.
    remember_folder(app, path);
    app_log("[ui] 导出字幕 %s：%d 条（%d 条按转写时刻）结果 %s", path, sum.cues, sum.untimed_cues, result_name(rc));
    return outcome(rc, sum);
}

void app_open_export(Overlay* overlay) {
    App* app = static_cast<App*>(overlay);
    const char* said = app_export_subtitles(app, nullptr);
    if (!said) return;
    // Only the pointer is kept, so the text must outlive the notice. A new export replaces a
    // notice still showing and starts its four seconds again, while a cancelled one leaves it
    // alone.
    app->export_notice = said;
    app->export_notice_s = kExportNoticeS;
    app->redraw_needed = 1;
}

void app_step_export(App* app, float dt) {
    if (!app->export_notice) return;
    app->export_notice_s -= dt;
    if (app->export_notice_s > 0) return;
    app->export_notice = nullptr;
    // Without this redraw the expired notice could stay on screen until something else changed.
    app->redraw_needed = 1;
}
