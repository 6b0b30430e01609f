#include "base/ui_text.h"

#include <atomic>

#include "platform/platform.h"

namespace {
std::atomic<int> g_lang{kUiLangZh};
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

const char* ui_conversion_end(const char* percent) {
    const char* p = percent + 1;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (*p && !letter(*p)) ++p;                    // flags, width, precision
    while (*p == 'l' || *p == 'h' || *p == 'z') ++p;  // length
    return p;
}

int ui_lang_of_system() { return plat_prefers_english() ? kUiLangEn : kUiLangZh; }
