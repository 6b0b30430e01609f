/*
 * Keeps the interface language of the process and turns text ids into strings of that language.
 * ui_text reads the language and leaves the table lookup to ui_text_in. ui_why stores a reason as
 * an id with its arguments, so that ui_why_format can word it later in the language then asked
 * for.
 */
#include "base/ui_text.h"

#include <atomic>
#include <cstdio>

#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
// Atomic so that threads may read it while another sets it; relaxed order suffices because no
// other data is published with it.
std::atomic<int> g_lang{kUiLangZh};

// The texts that name a count, each beside its singular form.
struct Plural {
    UiText many;
    UiText one;
};
constexpr Plural kPlurals[] = {
    {kUiSetMoreModels, kUiSetMoreModelsOne},           {kUiGuideFilesComplete, kUiGuideFilesCompleteOne},
    {kUiGuideFilesPartial, kUiGuideFilesPartialOne},   {kUiGuideLocalComplete, kUiGuideLocalCompleteOne},
    {kUiGuideLocalPartial, kUiGuideLocalPartialOne},   {kUiGuideSummaryTitle, kUiGuideSummaryTitleOne},
    {kUiGuideDetailPending, kUiGuideDetailPendingOne}, {kUiStatusLastFailedProgram, kUiStatusLastFailedProgramOne},
    {kUiStatusProgram, kUiStatusProgramOne},           {kUiStatusUpdates, kUiStatusUpdatesOne},
    {kUiStatusPublicCount, kUiStatusPublicCountOne},
};
}  // namespace

int ui_lang() { return g_lang.load(std::memory_order_relaxed); }

void ui_set_lang(int lang) { g_lang.store(lang == kUiLangEn ? kUiLangEn : kUiLangZh, std::memory_order_relaxed); }

const char* ui_text_in(int lang, UiText id) {
    if (id < 0 || id >= kUiTextCount) return "";
    // A table out of step with the enum reads "" rather than another text (UiText.* finds it).
    const UiTextRow& row = (lang == kUiLangEn ? kUiTextEn : kUiTextZh)[id];
    return row.id == id && row.text ? row.text : "";
}

const char* ui_text(UiText id) { return ui_text_in(ui_lang(), id); }

// Only exactly 1 selects the singular; 0 and an id without a row in kPlurals come back unchanged.
UiText ui_plural(UiText id, long long n) {
    if (n != 1) return id;
    for (const Plural& p : kPlurals)
        if (p.many == id) return p.one;
    return id;
}

// The result is always false, so a failing function can record its reason and return in one
// statement.
bool ui_why(UiWhy* why, const char* subject, UiText id, const char* a, const char* b) {
    why->id = id;
    text_copy_whole(why->subject, sizeof why->subject, subject);
    text_copy_whole(why->args[0], sizeof why->args[0], a);
    text_copy_whole(why->args[1], sizeof why->args[1], b);
    return false;
}

void ui_why_format(const UiWhy* why, int lang, char* out, size_t cap) {
    if (!cap) return;
    out[0] = 0;
    if (why->id == kUiNone) return;
    char text[3 * kUiWhyCap];
    // The table text is the format here, so it may hold at most two conversions, both %s.
    snprintf(text, sizeof text, ui_text_in(lang, why->id), why->args[0], why->args[1]);
    if (why->subject[0])
        snprintf(out, cap, "%s: %s", why->subject, text);
    else
        snprintf(out, cap, "%s", text);
}

// percent must point at the '%'. For "%-5lld" the first loop stops at the first l and the second
// moves on to d.
const char* ui_conversion_end(const char* percent) {
    const char* p = percent + 1;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (*p && !letter(*p)) ++p;                    // flags, width, precision
    while (*p == 'l' || *p == 'h' || *p == 'z') ++p;  // length
    return p;
}

int ui_lang_of_system() { return plat_prefers_english() ? kUiLangEn : kUiLangZh; }
