// The interface's texts: both tables hold every id in its place, the two languages of a text take
// the same printf arguments, the switch between them, and Chinese texts as the program words them.
#include <gtest/gtest.h>

#include <string>

#include "base/ui_text.h"

namespace {

// The conversions of a printf format in order ("%s", "%.0f", "%02lld", ...), "%%" left out.
std::string conversions(const char* format) {
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* letter = ui_conversion_end(p);
        out += std::string(p, *letter ? letter + 1 : letter) + ' ';
        if (!*letter) break;
        p = letter;
    }
    return out;
}

struct LangReset {
    ~LangReset() { ui_set_lang(kUiLangZh); }
};

TEST(UiText, EveryIdHasARowInBothTablesInItsPlace) {
    for (const UiTextRow* table : {kUiTextZh, kUiTextEn}) {
        const char* lang = table == kUiTextZh ? "zh" : "en";
        for (int i = 0; i < kUiTextCount; ++i) {
            EXPECT_EQ(table[i].id, i) << lang << ": the row at " << i << " is out of place (or missing before it)";
            ASSERT_NE(table[i].text, nullptr) << lang << ": no row for id " << i;
            EXPECT_NE(table[i].text[0], 0) << lang << ": id " << i << " is empty";
        }
    }
}

TEST(UiText, BothLanguagesTakeTheSameArguments) {
    for (int i = 0; i < kUiTextCount; ++i)
        EXPECT_EQ(conversions(kUiTextEn[i].text), conversions(kUiTextZh[i].text))
            << "\"" << kUiTextZh[i].text << "\" and \"" << kUiTextEn[i].text << "\"";
}

TEST(UiText, TheSwitchChoosesTheTable) {
    LangReset reset;
    EXPECT_EQ(ui_lang(), kUiLangZh);  // the default
    EXPECT_STREQ(ui_text(kUiMenuQuit), "退出");
    ui_set_lang(kUiLangEn);
    EXPECT_EQ(ui_lang(), kUiLangEn);
    EXPECT_STREQ(ui_text(kUiMenuQuit), "Quit");
    EXPECT_STREQ(ui_text_in(kUiLangZh, kUiMenuQuit), "退出");
    for (int odd : {-1, 2, 99}) {
        ui_set_lang(odd);  // anything but English is Chinese
        EXPECT_EQ(ui_lang(), kUiLangZh) << odd;
        EXPECT_STREQ(ui_text_in(odd, kUiMenuQuit), "退出") << odd;
    }
    EXPECT_STREQ(ui_text(kUiNone), "");
    EXPECT_STREQ(ui_text((UiText)kUiTextCount), "");
}

// The Chinese words stay those the program has always shown.
TEST(UiText, ChineseTextsAreTheProgramsOwn) {
    struct Case {
        UiText id;
        const char* zh;
    } cases[] = {
        {kUiMenuGuide, "资源与运行库…"},
        {kUiMenuSettings, "外观设置…"},
        {kUiGuideStart, "开始使用"},
        {kUiNotChecked, "未检查更新"},
        {kUiStatusBadSignature, "签名无效，已拒绝：%s"},
        {kUiStatusServerRetry, "更新服务器无法连接，稍后自动重试"},
        {kUiHintWaiting, "等待声音…"},
        {kUiModelPunct, "标点 中英 CT-Transformer"},
        {kUiSetAutostartOn, "随桌面启动：开"},
    };
    for (const Case& c : cases) EXPECT_STREQ(ui_text_in(kUiLangZh, c.id), c.zh);
}

}  // namespace
